import { useSyncExternalStore } from 'react'
import { readStored, writeStored } from '../shell/storage'

/** The page's preferences. Keys beyond these, found in storage, are carried along. */
export interface Prefs {
  notify: boolean
  notifyShowsText: boolean
  closeToTray: boolean
  lastEmail: string
  [other: string]: unknown
}

const prefsKey = 'corvantis-prefs'

export const defaultPrefs: Readonly<Prefs> = Object.freeze({
  notify: true,
  notifyShowsText: true,
  closeToTray: true,
  lastEmail: '',
})

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

/** The stored object merged over the defaults; a field of the wrong type keeps its default. */
export function loadPrefs(): Prefs {
  const raw = readStored(prefsKey)
  if (raw === null) return { ...defaultPrefs }
  let stored: unknown
  try {
    stored = JSON.parse(raw)
  } catch {
    return { ...defaultPrefs }
  }
  if (!isPlainObject(stored)) return { ...defaultPrefs }
  const usable = Object.entries(stored).filter(
    ([key, value]) => !Object.hasOwn(defaultPrefs, key) || typeof value === typeof defaultPrefs[key],
  )
  // fromEntries defines plain own properties, whatever the stored key names.
  return { ...defaultPrefs, ...Object.fromEntries(usable) }
}

let current: Prefs = loadPrefs()
const followers = new Set<() => void>()

/** The preferences at this moment. */
export function getPrefs(): Prefs {
  return current
}

/** Merges the change over the current preferences, stores them and tells every follower. */
export function updatePrefs(change: Partial<Prefs>): void {
  current = { ...current, ...change }
  writeStored(prefsKey, JSON.stringify(current))
  for (const follower of [...followers]) follower()
}

function subscribe(follower: () => void): () => void {
  followers.add(follower)
  return () => followers.delete(follower)
}

/** The current preferences; renders its caller again after each change. */
export function usePrefs(): Prefs {
  return useSyncExternalStore(subscribe, getPrefs, getPrefs)
}
