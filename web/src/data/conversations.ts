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

/**
 * Groups the texts of the recent list (newest first, pages in order) into conversations,
 * newest conversation first.
 */
export function groupConversations(messages: readonly Message[]): Conversation[] {
  const byNumber = new Map<string, Conversation>()
  for (const message of messages) {
    if (typeof message !== 'object' || message === null) continue
    const number = message.phoneNumber
    let conversation = byNumber.get(number)
    if (!conversation) {
      conversation = { number, last: message, hidden: isHiddenNumber(number) }
      byNumber.set(number, conversation)
    }
    if (message.type === 'incoming') {
      const time = messageTime(message)
      if (conversation.lastIncomingAt === undefined || time > conversation.lastIncomingAt) {
        conversation.lastIncomingAt = time
      }
    }
  }
  return [...byNumber.values()].sort((a, b) =>
    messageTime(b.last).localeCompare(messageTime(a.last)),
  )
}
