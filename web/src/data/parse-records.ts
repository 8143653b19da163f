// The service's answers, read once as they arrive. Every record that leaves the data layer has
// the shape of data/types.ts: a record that cannot be shown sensibly is dropped, a field that is
// missing or of another kind gets a safe value, so the screens never check the service's data.

import { canonicalInstant } from './instant'
import type { Message, MessagePage, Phone } from './types'

type Fields = Record<string, unknown>

function isRecord(value: unknown): value is Fields {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

function text(value: unknown): string {
  return typeof value === 'string' ? value : ''
}

/** A name to show: a text as it is, a number written out (a phone named "4711"), else ''. */
function displayName(value: unknown): string {
  if (typeof value === 'number' && Number.isFinite(value)) return String(value)
  return text(value)
}

/** A text that says something: not absent, not empty, not only spaces. */
function filledText(value: unknown): string | null {
  return typeof value === 'string' && value.trim() !== '' ? value : null
}

/**
 * A phone of the `devices` list, or null when it has no id (it could neither be chosen as a
 * sender nor matched by the live connection).
 *
 * The flags keep their meaning for a missing value: only `true` turns one on (online, default,
 * dashboard access, sealed only, key published), so a phone without `dashboardAccess` counts as
 * not linked. `isOwner` is the exception: a phone counts as shared only when the service says
 * `false`, so a missing or odd value is left out rather than guessed.
 */
export function parsePhone(value: unknown): Phone | null {
  if (!isRecord(value)) return null
  const id = filledText(value.id)
  if (id === null) return null
  const phone: Phone = {
    id,
    clientId: text(value.clientId),
    name: displayName(value.name),
    isOnline: value.isOnline === true,
    lastSeenAt: canonicalInstant(value.lastSeenAt),
    isDefault: value.isDefault === true,
    dashboardAccess: value.dashboardAccess === true,
    sealedOnly: value.sealedOnly === true,
    hasPublicKey: value.hasPublicKey === true,
  }
  if (typeof value.isOwner === 'boolean') phone.isOwner = value.isOwner
  if (typeof value.e2eVersion === 'number' && Number.isFinite(value.e2eVersion)) {
    phone.e2eVersion = value.e2eVersion
  }
  return phone
}

/** The phones of an answer of GET /devices; null when the answer holds no list. */
export function parsePhones(answer: unknown): Phone[] | null {
  if (!isRecord(answer) || !Array.isArray(answer.devices)) return null
  const phones: Phone[] = []
  for (const entry of answer.devices) {
    const phone = parsePhone(entry)
    if (phone) phones.push(phone)
  }
  return phones
}

/**
 * A text of a message list, or null when it cannot be placed: no id (it could not be deleted
 * or told apart), no number (it belongs to no conversation; an empty number would even ask for
 * every text), a direction other than incoming or outgoing, or no time at all.
 *
 * Times are given in the page's own form (UTC with milliseconds), so two times of the data layer
 * compare the same as texts and as instants. A status the page has no word for is kept as it
 * comes; the thread shows it raw.
 */
export function parseMessage(value: unknown): Message | null {
  if (!isRecord(value)) return null
  const id = filledText(value.id)
  const phoneNumber = filledText(value.phoneNumber)
  const type = value.type
  if (id === null || phoneNumber === null || (type !== 'incoming' && type !== 'outgoing')) return null
  const receivedAt = canonicalInstant(value.receivedAt)
  // An incoming text whose creation time is unreadable is still placed by its receipt.
  const createdAt = canonicalInstant(value.createdAt) ?? (type === 'incoming' ? receivedAt : null)
  if (createdAt === null) return null
  const message: Message = {
    id,
    phoneNumber,
    type,
    message: text(value.message),
    status: filledText(value.status) ?? (type === 'incoming' ? 'received' : 'unconfirmed'),
    createdAt,
    isE2EEncrypted: value.isE2EEncrypted === true,
    deviceId: text(value.deviceId),
    deviceName: displayName(value.deviceName),
  }
  if (receivedAt !== null) message.receivedAt = receivedAt
  if (typeof value.subscriptionId === 'number' && Number.isInteger(value.subscriptionId)) {
    message.subscriptionId = value.subscriptionId
  }
  if (typeof value.errorMessage === 'string') message.errorMessage = value.errorMessage
  return message
}

/**
 * A page of GET /messages, or null when the answer holds no list of texts. The page number is
 * the one asked for: the next page is always the one after it, whatever number the answer gives,
 * so a service that repeats a page number cannot make "load older" fetch the same page forever.
 * Without a clear `hasMore` true there is no further page.
 */
export function parseMessagePage(answer: unknown, requestedPage: number): MessagePage | null {
  if (!isRecord(answer) || !Array.isArray(answer.data)) return null
  const data: Message[] = []
  for (const entry of answer.data) {
    const message = parseMessage(entry)
    if (message) data.push(message)
  }
  return { data, page: requestedPage, hasMore: answer.hasMore === true }
}
