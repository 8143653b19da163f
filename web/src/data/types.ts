// The service's records as the page reads them. Fields not listed are ignored. The records that
// the queries hand out have been read by parse-records.ts: they have exactly these shapes, and
// their times are ISO 8601 texts in UTC with milliseconds.

export interface Phone {
  id: string
  clientId: string
  name: string
  isOnline: boolean
  lastSeenAt?: string | null
  isDefault: boolean
  /** False when the phone is linked through another account; absent when the service did not say. */
  isOwner?: boolean
  /** The phone allows access for the dashboard; needed for sending. */
  dashboardAccess: boolean
  sealedOnly: boolean
  hasPublicKey: boolean
  /** Absent counts as 1. */
  e2eVersion?: number
}

export type MessageType = 'incoming' | 'outgoing'

export interface Message {
  id: string
  /** Begins with "[" when the phone keeps the number hidden. */
  phoneNumber: string
  type: MessageType
  message: string
  status: string
  createdAt: string
  receivedAt?: string | null
  isE2EEncrypted: boolean
  deviceId: string
  deviceName: string
  subscriptionId?: number
  errorMessage?: string
}

export interface MessagePage {
  /** Newest first. */
  data: Message[]
  page: number
  hasMore: boolean
}

export interface Account {
  firstName: string
  lastName: string
  email: string
  plan: string
}

export interface Conversation {
  number: string
  /** The newest text of the conversation. */
  last: Message
  hidden: boolean
  lastIncomingAt?: string
}
