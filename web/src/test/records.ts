// Records as the service sends them, for tests: each builder fills what a test does not care
// about, and the test names the facts it is about.

import type { Message, Phone } from '../data/types'

/** A phone of the account, named as its id: online, open to sending, able to take sealed texts. */
export function phone(id: string, facts: Partial<Phone> = {}): Phone {
  return {
    id,
    clientId: 'client-' + id,
    name: id,
    isOnline: true,
    lastSeenAt: null,
    isDefault: false,
    isOwner: true,
    dashboardAccess: true,
    sealedOnly: false,
    hasPublicKey: true,
    e2eVersion: 2,
    ...facts,
  }
}

let nextText = 1

/** A text of the conversation with +40722000111, received at noon on 17 December 2026 (UTC). */
export function text(facts: Partial<Message> = {}): Message {
  const id = `m${nextText++}`
  return {
    id,
    phoneNumber: '+40722000111',
    type: 'incoming',
    message: 'text ' + id,
    status: 'received',
    createdAt: '2026-12-17T12:00:00.000Z',
    isE2EEncrypted: false,
    deviceId: 'pixel',
    deviceName: 'Pixel 8',
    ...facts,
  }
}

/** `count` texts a minute apart, oldest first, ending at `last`. */
export function texts(count: number, last = Date.parse('2026-12-17T12:00:00.000Z')): Message[] {
  return Array.from({ length: count }, (_, index) =>
    text({ createdAt: new Date(last - (count - 1 - index) * 60000).toISOString() }),
  )
}
