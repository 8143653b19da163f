import { describe, expect, it } from 'vitest'
import { parseMessage, parseMessagePage, parsePhone, parsePhones } from './parse-records'

const goodText = {
  id: 'm1',
  phoneNumber: '+40712345678',
  type: 'incoming',
  message: 'Hello',
  status: 'received',
  createdAt: '2026-12-17T10:00:05.000Z',
  receivedAt: '2026-12-17T10:00:00.000Z',
  isE2EEncrypted: false,
  deviceId: 'p1',
  deviceName: 'Pixel 8',
  subscriptionId: 2,
  errorMessage: '',
}

const goodPhone = {
  id: 'p1',
  clientId: 'client-p1',
  name: 'Pixel 8',
  isOnline: true,
  lastSeenAt: '2026-12-17T09:00:00.000Z',
  isDefault: true,
  isOwner: true,
  dashboardAccess: true,
  sealedOnly: false,
  hasPublicKey: true,
  e2eVersion: 2,
}

describe('parseMessage', () => {
  it('keeps a well-formed text as it is', () => {
    expect(parseMessage(goodText)).toEqual(goodText)
  })

  it.each([
    ['not an object', null],
    ['a list', [goodText]],
    ['no id', { ...goodText, id: undefined }],
    ['an empty id', { ...goodText, id: '' }],
    ['an id that is a number', { ...goodText, id: 7 }],
    ['no phoneNumber', { ...goodText, phoneNumber: undefined }],
    ['a phoneNumber that is a number', { ...goodText, phoneNumber: 40712345678 }],
    ['an empty phoneNumber', { ...goodText, phoneNumber: '' }],
    ['a phoneNumber of spaces', { ...goodText, phoneNumber: '  ' }],
    ['no type', { ...goodText, type: undefined }],
    ['an unknown type', { ...goodText, type: 'draft' }],
    ['a type in capitals', { ...goodText, type: 'INCOMING' }],
    ['an outgoing text without a readable creation time', { ...goodText, type: 'outgoing', createdAt: 'yesterday' }],
    ['an incoming text without any readable time', { ...goodText, createdAt: 12, receivedAt: 'soon' }],
  ])('drops a text with %s', (_name, record) => {
    expect(parseMessage(record)).toBeNull()
  })

  it.each([
    ['a hidden number', { phoneNumber: '[hidden]' }, { phoneNumber: '[hidden]' }],
    ['an unknown status, kept raw', { status: 'queued-at-carrier' }, { status: 'queued-at-carrier' }],
    ['no status on an incoming text', { status: undefined }, { status: 'received' }],
    ['a status that is a number on an outgoing text', { type: 'outgoing', status: 3 }, { status: 'unconfirmed' }],
    ['an empty message', { message: '' }, { message: '' }],
    ['a message that is not text', { message: { body: 'x' } }, { message: '' }],
    ['no deviceName', { deviceName: undefined }, { deviceName: '' }],
    ['a deviceName that is a number', { deviceName: 8 }, { deviceName: '8' }],
    ['a deviceName that is an object', { deviceName: { name: 'Pixel' } }, { deviceName: '' }],
    ['no deviceId', { deviceId: null }, { deviceId: '' }],
    ['isE2EEncrypted as text', { isE2EEncrypted: 'true' }, { isE2EEncrypted: false }],
    ['a time without milliseconds', { createdAt: '2026-12-17T10:00:05Z' }, { createdAt: '2026-12-17T10:00:05.000Z' }],
    ['a time with an offset', { receivedAt: '2026-12-17T12:00:00+02:00' }, { receivedAt: '2026-12-17T10:00:00.000Z' }],
    ['an incoming text with an unreadable creation time', { createdAt: 'n/a' }, { createdAt: '2026-12-17T10:00:00.000Z' }],
  ])('keeps a text with %s', (_name, change, expected) => {
    expect(parseMessage({ ...goodText, ...change })).toMatchObject(expected)
  })

  it.each([
    ['a receivedAt that does not parse', { receivedAt: '31/12/2026' }, 'receivedAt'],
    ['a receivedAt of null', { receivedAt: null }, 'receivedAt'],
    ['a subscriptionId as text', { subscriptionId: '2' }, 'subscriptionId'],
    ['a fractional subscriptionId', { subscriptionId: 1.5 }, 'subscriptionId'],
    ['an errorMessage that is not text', { errorMessage: { code: 5 } }, 'errorMessage'],
  ])('leaves out %s', (_name, change, field) => {
    const message = parseMessage({ ...goodText, ...change })
    expect(message).not.toBeNull()
    expect(message).not.toHaveProperty(field)
  })
})

describe('parseMessagePage', () => {
  it('keeps the good texts of a page in order and drops the others', () => {
    const page = parseMessagePage(
      {
        data: [goodText, null, { ...goodText, id: 'm2', phoneNumber: undefined }, { ...goodText, id: 'm3' }],
        page: 1,
        hasMore: true,
      },
      1,
    )
    expect(page).toEqual({ data: [goodText, { ...goodText, id: 'm3' }], page: 1, hasMore: true })
  })

  it.each([
    ['hasMore missing', { data: [] }, 3, { data: [], page: 3, hasMore: false }],
    ['hasMore as text', { data: [], page: 3, hasMore: 'true' }, 3, { data: [], page: 3, hasMore: false }],
    ['a page number that repeats an earlier page', { data: [], page: 1, hasMore: true }, 2, { data: [], page: 2, hasMore: true }],
    ['no page number', { data: [], hasMore: true }, 2, { data: [], page: 2, hasMore: true }],
  ])('reads a page with %s', (_name, answer, requested, expected) => {
    expect(parseMessagePage(answer, requested)).toEqual(expected)
  })

  it.each([
    ['nothing', undefined],
    ['a list', [goodText]],
    ['data that is not a list', { data: { 0: goodText }, page: 1, hasMore: false }],
    ['no data', { page: 1, hasMore: false }],
  ])('refuses an answer with %s', (_name, answer) => {
    expect(parseMessagePage(answer, 1)).toBeNull()
  })
})

describe('parsePhone', () => {
  it('keeps a well-formed phone as it is', () => {
    expect(parsePhone(goodPhone)).toEqual(goodPhone)
  })

  it.each([
    ['not an object', 'p1'],
    ['no id', { ...goodPhone, id: undefined }],
    ['an empty id', { ...goodPhone, id: '' }],
  ])('drops a phone with %s', (_name, record) => {
    expect(parsePhone(record)).toBeNull()
  })

  it.each([
    ['a name that is a number', { name: 4711 }, { name: '4711' }],
    ['a name that is neither text nor number', { name: ['Pixel'] }, { name: '' }],
    ['no name', { name: null }, { name: '' }],
    ['no clientId', { clientId: undefined }, { clientId: '' }],
    ['isOnline as text', { isOnline: 'yes' }, { isOnline: false }],
    ['isDefault missing', { isDefault: undefined }, { isDefault: false }],
    ['dashboardAccess missing (not linked)', { dashboardAccess: undefined }, { dashboardAccess: false }],
    ['dashboardAccess as 1', { dashboardAccess: 1 }, { dashboardAccess: false }],
    ['sealedOnly missing', { sealedOnly: undefined }, { sealedOnly: false }],
    ['hasPublicKey as text', { hasPublicKey: 'true' }, { hasPublicKey: false }],
    ['a lastSeenAt that does not parse', { lastSeenAt: 'never' }, { lastSeenAt: null }],
    ['a lastSeenAt with an offset', { lastSeenAt: '2026-12-17T11:00:00+02:00' }, { lastSeenAt: '2026-12-17T09:00:00.000Z' }],
    ['isOwner false (shared)', { isOwner: false }, { isOwner: false }],
  ])('reads a phone with %s', (_name, change, expected) => {
    expect(parsePhone({ ...goodPhone, ...change })).toMatchObject(expected)
  })

  it.each([
    ['isOwner missing', { isOwner: undefined }, 'isOwner'],
    ['isOwner as text', { isOwner: 'false' }, 'isOwner'],
    ['e2eVersion as text', { e2eVersion: '2' }, 'e2eVersion'],
    ['e2eVersion not a finite number', { e2eVersion: Number.NaN }, 'e2eVersion'],
  ])('leaves out %s, so the phone is neither shared nor of a guessed version', (_name, change, field) => {
    expect(parsePhone({ ...goodPhone, ...change })).not.toHaveProperty(field)
  })
})

describe('parsePhones', () => {
  it('keeps the phones that can be read, in order', () => {
    const phones = parsePhones({ devices: [goodPhone, null, { name: 'no id' }, { ...goodPhone, id: 'p2' }] })
    expect(phones?.map((phone) => phone.id)).toEqual(['p1', 'p2'])
  })

  it.each([
    ['no devices', { phones: [] }],
    ['devices that are not a list', { devices: 'p1' }],
    ['nothing', null],
  ])('refuses an answer with %s', (_name, answer) => {
    expect(parsePhones(answer)).toBeNull()
  })
})
