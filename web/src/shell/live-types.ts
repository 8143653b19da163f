// The contract between the backend adapter and the live connection.
//
// The live connection is handed to the backend adapter (./backend.ts) when the adapter is built,
// and both load together in one chunk on demand, so the live code and its Socket.IO client never
// load outside the shell.

export type LiveState = 'offline' | 'connecting' | 'online'

/** The `device_status` payload as the page reads it. */
export interface PhoneStatusEvent {
  clientId: string
  isOnline: boolean
  lastSeenAt?: string | null
}

export interface IncomingText {
  /** The sender's number; may be empty. */
  from: string
  text: string
  encrypted: boolean
}

export interface LiveCallbacks {
  onState(state: LiveState): void
  onPhoneStatus(status: PhoneStatusEvent): void
  onPhonesChanged(): void
  onMessagesChanged(): void
  onIncoming(text: IncomingText): void
  /** The shell reported the sign-in lost while a token was fetched. */
  onSignedOut(): void
}

/** The `send_sms` payload, keys in the order they are sent. */
export interface SendSmsPayload {
  deviceId: string
  phoneNumber: string
  message: string
  isE2EEncrypted?: true
  encryptedPayload?: string
  subscriptionId?: number
}

export interface SendResult {
  outcome: 'sent' | 'queued' | 'no-answer'
}

export interface LiveConnection {
  send(payload: SendSmsPayload): Promise<SendResult>
  close(): void
}

/** Resolves with an access token from the shell; `force` asks for a renewed one. */
export type TokenGetter = (force: boolean) => Promise<string>

export type OpenLiveConnection = (
  address: string,
  getToken: TokenGetter,
  callbacks: LiveCallbacks,
) => LiveConnection
