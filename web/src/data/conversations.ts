import { parseInstant } from './instant'
import type { Conversation, Message } from './types'

/** True when the phone keeps the number hidden. */
export function isHiddenNumber(number: string): boolean {
  return typeof number === 'string' && number.startsWith('[')
}

/** When a text happened: receipt for incoming texts (else creation), creation for outgoing. */
export function messageTime(message: Message): string {
  const time = message.type === 'incoming' ? (message.receivedAt ?? message.createdAt) : message.createdAt
  return typeof time === 'string' ? time : ''
}

function instantOf(time: string): number {
  return parseInstant(time) ?? Number.NEGATIVE_INFINITY
}

/**
 * The latest `messageTime` among the texts (only the incoming ones when `incomingOnly`), or null
 * when none has a readable time.
 */
export function newestMessageTime(messages: readonly Message[], incomingOnly = false): string | null {
  let newest: string | null = null
  let newestAt = Number.NEGATIVE_INFINITY
  for (const message of messages) {
    if (typeof message !== 'object' || message === null) continue
    if (incomingOnly && message.type !== 'incoming') continue
    const time = messageTime(message)
    const instant = instantOf(time)
    if (instant > newestAt) {
      newest = time
      newestAt = instant
    }
  }
  return newest
}

interface Group {
  conversation: Conversation
  /** Instant of the last text, by which the conversations are sorted. */
  lastAt: number
  /** Instant of `conversation.lastIncomingAt`. */
  lastIncomingAt: number
}

/**
 * Groups the texts of the recent list (newest first, pages in order) into conversations,
 * newest conversation first. Times are compared as instants; each text's time is read once.
 * Conversations whose last texts share a time keep the order in which they were met.
 */
export function groupConversations(messages: readonly Message[]): Conversation[] {
  const byNumber = new Map<string, Group>()
  for (const message of messages) {
    if (typeof message !== 'object' || message === null) continue
    const number = message.phoneNumber
    const incoming = message.type === 'incoming'
    let group = byNumber.get(number)
    if (!group) {
      const time = messageTime(message)
      group = {
        conversation: { number, last: message, hidden: isHiddenNumber(number) },
        lastAt: instantOf(time),
        lastIncomingAt: Number.NEGATIVE_INFINITY,
      }
      byNumber.set(number, group)
      if (incoming) {
        group.conversation.lastIncomingAt = time
        group.lastIncomingAt = group.lastAt
      }
      continue
    }
    if (!incoming) continue
    const time = messageTime(message)
    const instant = instantOf(time)
    if (group.conversation.lastIncomingAt === undefined || instant > group.lastIncomingAt) {
      group.conversation.lastIncomingAt = time
      group.lastIncomingAt = instant
    }
  }
  const groups = [...byNumber.values()]
  groups.sort((a, b) => (a.lastAt === b.lastAt ? 0 : a.lastAt < b.lastAt ? 1 : -1))
  return groups.map((group) => group.conversation)
}
