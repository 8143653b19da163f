import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { isUnread, loadReadState, type ReadState } from './read-state'

const key = 'corvantis-read'
const now = new Date('2025-03-10T12:00:00.000Z')

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] })
  vi.setSystemTime(now)
})
afterEach(() => {
  vi.useRealTimers()
  localStorage.clear()
})

async function freshStore(stored?: string) {
  if (stored !== undefined) localStorage.setItem(key, stored)
  vi.resetModules()
  return import('./read-state')
}

describe('loadReadState', () => {
  it('reads stored marks, dropping marks that are not texts', () => {
    localStorage.setItem(
      key,
      JSON.stringify({ since: '2025-01-01T00:00:00.000Z', seen: { '+4071': '2025-02-01T00:00:00.000Z', '+4072': 5 } }),
    )
    expect(loadReadState()).toEqual({ since: '2025-01-01T00:00:00.000Z', seen: { '+4071': '2025-02-01T00:00:00.000Z' } })
  })

  it.each([
    ['nothing stored', null],
    ['unreadable JSON', '{"since":'],
    ['an empty since', '{"since":"","seen":{}}'],
    ['a since that is not text', '{"since":12,"seen":{}}'],
    ['an array', '["2025-01-01"]'],
    ['null', 'null'],
    ['a since that is not a time', '{"since":"yesterday","seen":{"+4071":"2025-03-01T00:00:00.000Z"}}'],
    ['a since of an impossible day', '{"since":"2025-02-30T00:00:00.000Z","seen":{}}'],
  ])('starts afresh, without a since until the texts give one, for %s', (_name, stored) => {
    if (stored !== null) localStorage.setItem(key, stored)
    expect(loadReadState()).toEqual({ since: null, seen: {} })
  })

  it('drops marks that are not readable times and keeps the others as instants', () => {
    localStorage.setItem(
      key,
      JSON.stringify({
        since: '2025-01-01T02:00:00+02:00',
        seen: { '+4071': 'zzz', '+4072': '', '+4073': '2025-03-01T10:00:00+02:00', '+4074': '2025-03-01T10:00:00Z' },
      }),
    )
    expect(loadReadState()).toEqual({
      since: '2025-01-01T00:00:00.000Z',
      seen: { '+4073': '2025-03-01T08:00:00.000Z', '+4074': '2025-03-01T10:00:00.000Z' },
    })
  })

  it('lets a conversation whose stored mark was unreadable be marked again', async () => {
    const store = await freshStore('{"since":"2025-01-01T00:00:00.000Z","seen":{"+4071":"zzz"}}')
    store.markSeen('+4071', '2025-03-10T11:00:00.000Z')
    expect(store.getReadState().seen['+4071']).toBe('2025-03-10T11:00:00.000Z')
    expect(isUnread(store.getReadState(), '+4071', '2025-03-10T11:00:00.000Z')).toBe(false)
  })

  it('takes seen of a wrong shape as no marks', () => {
    localStorage.setItem(key, '{"since":"2025-01-01T00:00:00.000Z","seen":["a"]}')
    expect(loadReadState().seen).toEqual({})
  })
})

describe('markSeen', () => {
  it('writes nothing until the first mark, then the whole state', async () => {
    const store = await freshStore()
    store.startReadMarksAt('2025-03-10T11:00:00.000Z')
    expect(localStorage.getItem(key)).toBeNull()
    store.markSeen('+40711111111', '2025-03-10T11:00:00.000Z')
    expect(JSON.parse(localStorage.getItem(key)!)).toEqual({
      since: '2025-03-10T11:00:00.000Z',
      seen: { '+40711111111': '2025-03-10T11:00:00.000Z' },
    })
  })

  it('keeps a mark made before the texts gave a since, and stores it once they have', async () => {
    const store = await freshStore()
    store.markSeen('+4071', '2025-03-10T11:00:00.000Z')
    expect(store.getReadState()).toEqual({ since: null, seen: { '+4071': '2025-03-10T11:00:00.000Z' } })
    expect(localStorage.getItem(key)).toBeNull()
    store.startReadMarksAt('2025-03-10T11:30:00.000Z')
    expect(JSON.parse(localStorage.getItem(key)!)).toEqual({
      since: '2025-03-10T11:30:00.000Z',
      seen: { '+4071': '2025-03-10T11:00:00.000Z' },
    })
  })

  it('only moves a mark forward, and tells followers only then', async () => {
    const store = await freshStore('{"since":"2025-01-01T00:00:00.000Z","seen":{"+4071":"2025-03-12T10:00:00.000Z"}}')
    const follower = vi.fn()
    const { renderHook } = await import('@testing-library/react')
    const { result } = renderHook(() => {
      follower()
      return store.useReadState()
    })
    const renders = follower.mock.calls.length
    const setItem = vi.spyOn(Storage.prototype, 'setItem')

    store.markSeen('+4071', null)
    store.markSeen('+4071', '2025-02-01T00:00:00.000Z')
    store.markSeen('+4071', '2025-03-12T10:00:00.000Z')
    store.markSeen('+4071', '2025-03-12T12:00:00+02:00')
    expect(setItem).not.toHaveBeenCalled()
    expect(follower.mock.calls.length).toBe(renders)

    const { act } = await import('@testing-library/react')
    act(() => store.markSeen('+4071', '2025-03-13T00:00:00.000Z'))
    expect(result.current.seen['+4071']).toBe('2025-03-13T00:00:00.000Z')
    expect(setItem).toHaveBeenCalledOnce()
  })

  it.each([
    ['no incoming text', undefined, undefined],
    ['no incoming text (null)', null, undefined],
    ['an incoming time that does not parse', 'soon', undefined],
    ['an incoming time before now', '2025-03-10T11:00:00.000Z', '2025-03-10T11:00:00.000Z'],
    ['an incoming time after now (phone clock ahead)', '2025-03-10T12:05:00.000Z', '2025-03-10T12:05:00.000Z'],
    ['an incoming time with an offset', '2025-03-10T14:05:00+02:00', '2025-03-10T12:05:00.000Z'],
  ])('marks at the newest incoming text, never at the computer\'s time, given %s', async (_name, newestIncomingAt, mark) => {
    const store = await freshStore('{"since":"2025-01-01T00:00:00.000Z","seen":{}}')
    store.markSeen('+4071', newestIncomingAt)
    expect(store.getReadState().seen['+4071']).toBe(mark)
  })

  it.each([
    ['90 s', 90_000],
    ['2 h', 2 * 3600_000],
  ])('shows a reply after the look as unread while the computer\'s clock runs %s ahead', async (_name, ahead) => {
    // The texts' clock reads 12:00 when the user looks; the computer's clock reads later.
    vi.setSystemTime(now.getTime() + ahead)
    const store = await freshStore('{"since":"2025-01-01T00:00:00.000Z","seen":{}}')
    store.markSeen('+4071', '2025-03-10T11:59:30.000Z')
    expect(isUnread(store.getReadState(), '+4071', '2025-03-10T11:59:30.000Z')).toBe(false)
    // The reply, thirty seconds after the look in the texts' clock.
    expect(isUnread(store.getReadState(), '+4071', '2025-03-10T12:00:30.000Z')).toBe(true)
  })

  it('never replaces a later stored mark by an earlier one, whatever its form', async () => {
    // 11:30 at UTC-1 is 12:30 UTC: later than 12:00, though earlier as a text.
    const store = await freshStore('{"since":"2025-01-01T00:00:00.000Z","seen":{"+4071":"2025-03-10T11:30:00-01:00"}}')
    store.markSeen('+4071', '2025-03-10T12:00:00.000Z')
    expect(isUnread(store.getReadState(), '+4071', '2025-03-10T12:15:00.000Z')).toBe(false)
  })

  it('keeps a mark for a number named like an object property', async () => {
    const store = await freshStore()
    store.markSeen('__proto__', '2025-03-01T00:00:00.000Z')
    store.markSeen('constructor', '2025-03-01T00:00:00.000Z')
    store.startReadMarksAt('2025-03-01T00:00:00.000Z')
    expect(Object.keys(store.getReadState().seen).sort()).toEqual(['__proto__', 'constructor'])
    const reloaded = await freshStore()
    expect(Object.keys(reloaded.getReadState().seen).sort()).toEqual(['__proto__', 'constructor'])
  })
})

describe('startReadMarksAt', () => {
  it.each([
    ['the newest incoming text', '2025-03-10T09:00:00+02:00', '2025-03-10T07:00:00.000Z'],
    ['no incoming text at all', null, '1970-01-01T00:00:00.000Z'],
  ])('begins a fresh start at %s, and only the first time', async (_name, newest, since) => {
    const store = await freshStore()
    store.startReadMarksAt(newest)
    store.startReadMarksAt('2025-03-10T12:00:00.000Z')
    expect(store.getReadState()).toEqual({ since, seen: {} })
  })

  it('leaves a stored since as it is', async () => {
    const store = await freshStore('{"since":"2025-01-01T00:00:00.000Z","seen":{}}')
    store.startReadMarksAt('2025-03-10T12:00:00.000Z')
    expect(store.getReadState().since).toBe('2025-01-01T00:00:00.000Z')
  })
})

describe('bringMarksBackTo', () => {
  const stored = JSON.stringify({
    // Taken from a computer clock two hours ahead of the texts' clock.
    since: '2025-03-10T14:00:00.000Z',
    seen: { '+4071': '2025-03-10T13:30:00.000Z', '+4072': '2025-03-10T09:00:00.000Z', '+4073': '2025-03-10T12:00:00+02:00' },
  })

  it('brings marks and since later than the newest text back to it, and stores them', async () => {
    const store = await freshStore(stored)
    store.bringMarksBackTo('2025-03-10T11:00:00Z')
    const expected = {
      since: '2025-03-10T11:00:00.000Z',
      seen: { '+4071': '2025-03-10T11:00:00.000Z', '+4072': '2025-03-10T09:00:00.000Z', '+4073': '2025-03-10T10:00:00.000Z' },
    }
    expect(store.getReadState()).toEqual(expected)
    expect(JSON.parse(localStorage.getItem(key)!)).toEqual(expected)
    // Every text held stays read; a reply a minute later in the texts' clock shows.
    for (const number of ['+4071', '+4074']) {
      expect(isUnread(store.getReadState(), number, '2025-03-10T11:00:00.000Z')).toBe(false)
      expect(isUnread(store.getReadState(), number, '2025-03-10T11:01:00.000Z')).toBe(true)
    }
  })

  it('leaves marks that are not ahead as they are, and writes nothing', async () => {
    const store = await freshStore(stored)
    const setItem = vi.spyOn(Storage.prototype, 'setItem')
    store.bringMarksBackTo('2025-03-10T14:00:00.000Z')
    expect(setItem).not.toHaveBeenCalled()
    expect(store.getReadState()).toEqual(loadReadState())
  })

  it('with no text held, brings every mark back to the beginning: whatever comes is new', async () => {
    const store = await freshStore(stored)
    store.bringMarksBackTo(null)
    expect(store.getReadState().since).toBe('1970-01-01T00:00:00.000Z')
    expect(isUnread(store.getReadState(), '+4071', '2025-03-10T08:00:00.000Z')).toBe(true)
  })

  it('leaves a fresh start without a since as it is, and stores no since without marks', async () => {
    const store = await freshStore()
    store.bringMarksBackTo('2025-03-10T11:00:00.000Z')
    expect(store.getReadState()).toEqual({ since: null, seen: {} })
    store.startReadMarksAt('2025-03-10T12:00:00.000Z')
    store.bringMarksBackTo('2025-03-10T11:00:00.000Z')
    expect(store.getReadState()).toEqual({ since: '2025-03-10T11:00:00.000Z', seen: {} })
    expect(localStorage.getItem(key)).toBeNull()
  })
})

describe('isUnread', () => {
  const state: ReadState = { since: '2025-03-01T00:00:00.000Z', seen: { '+4071': '2025-03-05T00:00:00.000Z' } }

  it.each([
    ['no incoming text', '+4071', undefined, false],
    ['an incoming text after the mark', '+4071', '2025-03-06T00:00:00.000Z', true],
    ['an incoming text at the mark', '+4071', '2025-03-05T00:00:00.000Z', false],
    ['an incoming text before the mark but after since', '+4071', '2025-03-04T00:00:00.000Z', false],
    ['no mark, an incoming text after since', '+4072', '2025-03-02T00:00:00.000Z', true],
    ['no mark, an incoming text before since', '+4072', '2025-02-28T00:00:00.000Z', false],
    ['a number named like an object property', 'toString', '2025-03-02T00:00:00.000Z', true],
    ['an incoming time without milliseconds, at the mark', '+4071', '2025-03-05T00:00:00Z', false],
    ['an incoming time with an offset, before the mark', '+4071', '2025-03-05T01:00:00+02:00', false],
    ['an incoming time with an offset, after the mark', '+4071', '2025-03-04T23:30:00-01:00', true],
    ['an incoming time that does not parse', '+4071', 'soon', false],
  ])('%s', (_name, number, lastIncomingAt, expected) => {
    expect(isUnread(state, number, lastIncomingAt)).toBe(expected)
  })

  it('shows nothing unread before the texts gave a fresh start its since', () => {
    expect(isUnread({ since: null, seen: {} }, '+4071', '2025-03-06T00:00:00.000Z')).toBe(false)
  })
})
