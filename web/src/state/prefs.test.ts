import { act, renderHook } from '@testing-library/react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { defaultPrefs, loadPrefs } from './prefs'

const key = 'corvantis-prefs'

afterEach(() => localStorage.clear())

describe('loadPrefs', () => {
  it.each([
    ['nothing stored', null, {}],
    ['only notify false', '{"notify":false}', { notify: false }],
    ['every field', '{"notify":false,"notifyShowsText":false,"closeToTray":false,"lastEmail":"ana@example.com"}',
      { notify: false, notifyShowsText: false, closeToTray: false, lastEmail: 'ana@example.com' }],
    ['unreadable JSON', '{"notify":fal', {}],
    ['empty text', '', {}],
    ['a JSON array', '[false,false]', {}],
    ['JSON null', 'null', {}],
    ['a JSON text', '"notify"', {}],
    ['a JSON number', '12', {}],
    ['wrong types', '{"notify":"no","closeToTray":0,"lastEmail":42,"notifyShowsText":null}', {}],
    ['a huge address', JSON.stringify({ lastEmail: 'a'.repeat(200000) }), { lastEmail: 'a'.repeat(200000) }],
  ])('%s', (_name, stored, expected) => {
    if (stored !== null) localStorage.setItem(key, stored)
    expect(loadPrefs()).toEqual({ ...defaultPrefs, ...expected })
  })

  it('carries along keys it does not know', () => {
    localStorage.setItem(key, '{"notify":false,"phonesWidth":280,"later":{"a":1}}')
    expect(loadPrefs()).toEqual({ ...defaultPrefs, notify: false, phonesWidth: 280, later: { a: 1 } })
  })

  it('keeps a stored "__proto__" key as plain data', () => {
    localStorage.setItem(key, '{"__proto__":{"notify":false},"closeToTray":false}')
    const prefs = loadPrefs()
    expect(prefs.notify).toBe(true)
    expect(prefs.closeToTray).toBe(false)
    expect(Object.getPrototypeOf(prefs)).toBe(Object.prototype)
  })

  it('gives the defaults when storage throws', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError')
    })
    expect(loadPrefs()).toEqual(defaultPrefs)
  })
})

describe('updatePrefs', () => {
  // The store reads storage once, when its module loads.
  async function freshStore(stored?: string) {
    if (stored !== undefined) localStorage.setItem(key, stored)
    vi.resetModules()
    return import('./prefs')
  }

  it('merges, stores and tells every follower', async () => {
    const store = await freshStore('{"notify":false,"extra":1}')
    const { result } = renderHook(() => store.usePrefs())
    expect(result.current.notify).toBe(false)
    act(() => store.updatePrefs({ lastEmail: 'ana@example.com' }))
    expect(result.current).toEqual({ ...defaultPrefs, notify: false, extra: 1, lastEmail: 'ana@example.com' })
    expect(store.getPrefs()).toBe(result.current)
    expect(JSON.parse(localStorage.getItem(key)!)).toEqual(result.current)
  })

  it('keeps the change in memory when storage refuses the write', async () => {
    const store = await freshStore()
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError')
    })
    store.updatePrefs({ closeToTray: false })
    expect(store.getPrefs().closeToTray).toBe(false)
    expect(localStorage.getItem(key)).toBeNull()
  })
})
