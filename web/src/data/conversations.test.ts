import { describe, expect, it } from 'vitest'
import { isUnread, type ReadState } from '../state/read-state'
import { nth } from '../test/nth'
import { groupConversations, isHiddenNumber, messageTime, newestMessageTime } from './conversations'
import type { Message, MessagePage } from './types'

let nextId = 0
function text(phoneNumber: string, type: 'incoming' | 'outgoing', createdAt: string, receivedAt?: string): Message {
  return {
    id: `m${++nextId}`,
    phoneNumber,
    type,
    message: 'x',
    status: type === 'incoming' ? 'received' : 'sent',
    createdAt,
    ...(receivedAt ? { receivedAt } : {}),
    isE2EEncrypted: false,
    deviceId: 'd1',
    deviceName: 'Pixel',
  }
}

describe('newestMessageTime', () => {
  // An outgoing text in the service's clock, newer than an incoming one in a phone's clock.
  const page = [
    text('+1', 'outgoing', '2025-03-01T12:00:00.000Z'),
    text('+2', 'incoming', '2025-03-01T11:59:00.000Z', '2025-03-01T11:49:00+00:00'),
    text('+3', 'incoming', '2025-03-01T11:30:00.000Z'),
  ]
  it.each([
    ['every text', page, false, '2025-03-01T12:00:00.000Z'],
    ['the incoming texts', page, true, '2025-03-01T11:49:00+00:00'],
    ['the incoming texts of a page without any', page.slice(0, 1), true, null],
    ['no text', [], false, null],
  ])('of %s', (_name, messages, incomingOnly, expected) => {
    expect(newestMessageTime(messages, incomingOnly)).toBe(expected)
  })
})

describe('messageTime', () => {
  it('uses the receipt time of incoming texts and the creation time otherwise', () => {
    expect(messageTime(text('+1', 'incoming', '2025-03-01T10:00:05.000Z', '2025-03-01T10:00:00.000Z'))).toBe(
      '2025-03-01T10:00:00.000Z',
    )
    expect(messageTime(text('+1', 'incoming', '2025-03-01T10:00:05.000Z'))).toBe('2025-03-01T10:00:05.000Z')
    expect(messageTime({ ...text('+1', 'incoming', '2025-03-01T10:00:05.000Z'), receivedAt: null })).toBe(
      '2025-03-01T10:00:05.000Z',
    )
    expect(messageTime(text('+1', 'outgoing', '2025-03-01T10:00:05.000Z', '2025-03-01T09:00:00.000Z'))).toBe(
      '2025-03-01T10:00:05.000Z',
    )
  })
})

describe('groupConversations', () => {
  it('makes one conversation of texts on different pages, its last the one met first', () => {
    const newest = text('+4071', 'outgoing', '2025-03-05T10:00:00.000Z')
    const pages: MessagePage[] = [
      { data: [newest, text('+4072', 'incoming', '2025-03-04T10:00:00.000Z')], page: 1, hasMore: true },
      { data: [text('+4071', 'incoming', '2025-03-01T10:00:00.000Z', '2025-03-01T09:59:00.000Z')], page: 2, hasMore: false },
    ]
    const conversations = groupConversations(pages.flatMap((page) => page.data))
    expect(conversations.map((c) => c.number)).toEqual(['+4071', '+4072'])
    expect(nth(conversations, 0).last).toBe(newest)
    expect(nth(conversations, 0).lastIncomingAt).toBe('2025-03-01T09:59:00.000Z')
  })

  it('takes the latest incoming time, whatever the order of the texts', () => {
    const conversations = groupConversations([
      text('+4071', 'incoming', '2025-03-02T00:00:00.000Z', '2025-03-01T00:00:00.000Z'),
      text('+4071', 'incoming', '2025-03-03T00:00:00.000Z', '2025-03-03T00:00:00.000Z'),
      text('+4071', 'incoming', '2025-03-01T00:00:00.000Z'),
    ])
    expect(nth(conversations, 0).lastIncomingAt).toBe('2025-03-03T00:00:00.000Z')
  })

  it('sorts by the time of the last text, newest first', () => {
    // The list order is the service's (by creation); a late receipt moves a conversation up.
    const conversations = groupConversations([
      text('+A', 'outgoing', '2025-03-05T00:00:00.000Z'),
      text('+B', 'incoming', '2025-03-04T00:00:00.000Z', '2025-03-06T00:00:00.000Z'),
      text('+C', 'outgoing', '2025-03-03T00:00:00.000Z'),
    ])
    expect(conversations.map((c) => c.number)).toEqual(['+B', '+A', '+C'])
  })

  it('compares times as instants, whatever form the service wrote them in', () => {
    const conversations = groupConversations([
      // 10:00 at UTC+2 is 08:00 UTC: older than +B's last text, though later as a text.
      text('+A', 'outgoing', '2025-03-05T10:00:00+02:00'),
      text('+B', 'incoming', '2025-03-05T09:00:00.000Z'),
      text('+B', 'incoming', '2025-03-05T08:00:00.500Z'),
      text('+B', 'incoming', '2025-03-05T08:00:00Z'),
      text('+B', 'incoming', '2025-03-05T09:00:00Z'),
    ])
    expect(conversations.map((c) => c.number)).toEqual(['+B', '+A'])
    // The same instant written without milliseconds is not later.
    expect(nth(conversations, 0).lastIncomingAt).toBe('2025-03-05T09:00:00.000Z')
  })

  it('marks hidden numbers and leaves conversations without incoming texts never unread', () => {
    const conversations = groupConversations([
      text('[hidden]', 'incoming', '2025-03-05T00:00:00.000Z'),
      text('+4073', 'outgoing', '2025-03-04T00:00:00.000Z'),
    ])
    expect(conversations.map((c) => [c.number, c.hidden])).toEqual([
      ['[hidden]', true],
      ['+4073', false],
    ])
    const state: ReadState = { since: '2000-01-01T00:00:00.000Z', seen: {} }
    const plain = nth(conversations, 1)
    expect(plain.lastIncomingAt).toBeUndefined()
    expect(isUnread(state, '+4073', plain.lastIncomingAt)).toBe(false)
  })

  it('shows nothing unread on a fresh start: every text is older than since', () => {
    const state: ReadState = { since: new Date().toISOString(), seen: {} }
    const conversations = groupConversations([text('+4071', 'incoming', '2025-03-05T00:00:00.000Z')])
    expect(conversations.some((c) => isUnread(state, c.number, c.lastIncomingAt))).toBe(false)
  })

  it('gives an empty list for no texts and survives malformed entries', () => {
    expect(groupConversations([])).toEqual([])
    const broken = [null, { phoneNumber: '+1', type: 'incoming' }] as unknown as Message[]
    expect(groupConversations(broken).map((c) => c.number)).toEqual(['+1'])
  })
})

describe('isHiddenNumber', () => {
  it.each([
    ['[hidden]', true],
    ['[', true],
    ['+40712', false],
    ['', false],
    [' [x', false],
  ])('%j: %s', (number, hidden) => {
    expect(isHiddenNumber(number)).toBe(hidden)
  })
})
