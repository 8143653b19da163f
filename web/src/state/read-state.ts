import { useSyncExternalStore } from 'react'
import { canonicalInstant, parseInstant } from '../data/instant'
import { readStored, writeStored } from '../shell/storage'

/**
 * Read marks. Times are ISO 8601 texts, written by the page in UTC with milliseconds, and are
 * compared as instants: the service may write its times without milliseconds or with an offset.
 */
export interface ReadState {
  /** A conversation without a mark of its own counts as read up to this moment. */
  since: string
  /** Per conversation number, the time up to which it was seen. */
  seen: Record<string, string>
}

const readKey = 'corvantis-read'

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

function ownMark(state: ReadState, number: string): string | undefined {
  return Object.hasOwn(state.seen, number) ? state.seen[number] : undefined
}

/**
 * The stored marks when they parse and have a readable `since`; otherwise a fresh start from
 * now. A mark that is not a readable time is dropped: kept, it could neither be compared nor
 * be moved forward, and its conversation would stay as it is for good.
 */
export function loadReadState(): ReadState {
  const raw = readStored(readKey)
  if (raw !== null) {
    try {
      const stored: unknown = JSON.parse(raw)
      const since = isPlainObject(stored) ? canonicalInstant(stored.since) : null
      if (isPlainObject(stored) && since !== null) {
        const marks = isPlainObject(stored.seen) ? Object.entries(stored.seen) : []
        const seen = Object.fromEntries(
          marks.flatMap(([number, time]) => {
            const mark = canonicalInstant(time)
            return mark === null ? [] : [[number, mark] as const]
          }),
        )
        return { since, seen }
      }
    } catch {
      // Unreadable marks: start afresh.
    }
  }
  return { since: new Date().toISOString(), seen: {} }
}

let current: ReadState = loadReadState()
const followers = new Set<() => void>()

export function getReadState(): ReadState {
  return current
}

/**
 * Marks a conversation seen up to now, or up to its newest incoming text when that is later:
 * a phone whose clock runs ahead stamps texts "in the future", and a mark at the computer's
 * time would leave them unread although the user has seen them. A mark only moves forward.
 */
export function markSeen(number: string, newestIncomingAt?: string | null): void {
  const now = Date.now()
  const incoming = parseInstant(newestIncomingAt)
  const time = incoming !== null && incoming > now ? incoming : now
  const mark = ownMark(current, number)
  const markInstant = mark === undefined ? null : parseInstant(mark)
  if (markInstant !== null && markInstant >= time) return
  current = { since: current.since, seen: { ...current.seen, [number]: new Date(time).toISOString() } }
  writeStored(readKey, JSON.stringify(current))
  for (const follower of [...followers]) follower()
}

/** Whether the newest incoming text is later than the conversation's mark (or `since`). */
export function isUnread(state: ReadState, number: string, lastIncomingAt?: string | null): boolean {
  const incoming = parseInstant(lastIncomingAt)
  if (incoming === null) return false
  const mark = parseInstant(ownMark(state, number)) ?? parseInstant(state.since)
  return mark !== null && incoming > mark
}

function subscribe(follower: () => void): () => void {
  followers.add(follower)
  return () => followers.delete(follower)
}

/** The current read marks; renders its caller again after each change. */
export function useReadState(): ReadState {
  return useSyncExternalStore(subscribe, getReadState, getReadState)
}
