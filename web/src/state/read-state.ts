import { useSyncExternalStore } from 'react'
import { canonicalInstant, parseInstant } from '../data/instant'
import { readStored, writeStored } from '../shell/storage'

/**
 * Read marks. Times are ISO 8601 texts, written by the page in UTC with milliseconds, and are
 * compared as instants: the service may write its times without milliseconds or with an offset.
 *
 * Every time here is a time of the texts, never of this computer: the texts are stamped by the
 * service and the phones, whose clock may run minutes or hours apart from this one, and a mark
 * taken from this computer's clock would hide replies stamped before it, or show old texts as
 * new.
 */
export interface ReadState {
  /**
   * A conversation without a mark of its own counts as read up to this moment. Null on a start
   * without stored marks, until the first page of recent texts has arrived.
   */
  since: string | null
  /** Per conversation number, the time up to which it was seen. */
  seen: Record<string, string>
}

const readKey = 'corvantis-read'

/** The beginning of the read marks of an account that had no texts yet: every text is new. */
const beforeEveryText = new Date(0).toISOString()

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

function ownMark(state: ReadState, number: string): string | undefined {
  return Object.hasOwn(state.seen, number) ? state.seen[number] : undefined
}

/**
 * The stored marks when they parse and have a readable `since`; otherwise a fresh start, whose
 * `since` comes from the first page of recent texts (`startReadMarksAt`). A mark that is not a
 * readable time is dropped: kept, it could neither be compared nor be moved forward, and its
 * conversation would stay as it is for good.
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
  return { since: null, seen: {} }
}

let current: ReadState = loadReadState()
const followers = new Set<() => void>()

export function getReadState(): ReadState {
  return current
}

/**
 * Replaces the marks and tells the followers. They are stored once they have a `since`: stored
 * marks always have one, and until a mark is made every start of the page begins afresh.
 */
function change(next: ReadState, store: boolean): void {
  current = next
  if (store && next.since !== null) writeStored(readKey, JSON.stringify(next))
  for (const follower of [...followers]) follower()
}

/**
 * Begins the read marks of a fresh start at `newestIncomingAt`, the newest time of the incoming
 * texts of the first page of recent texts: everything the service holds at that moment counts as
 * read. The marks are compared with the incoming texts' times, which the phones stamp; the
 * service's own times (those of outgoing texts) may run minutes ahead of a phone's, and a start
 * taken from them would hide a reply that arrives just after it. None: no incoming text to go by,
 * and every incoming text counts as new. Only the first call of a fresh start counts.
 */
export function startReadMarksAt(newestIncomingAt: string | null): void {
  if (current.since !== null) return
  const since = canonicalInstant(newestIncomingAt) ?? beforeEveryText
  // Marks made before the texts arrived are stored now that they can be.
  change({ since, seen: current.seen }, Object.keys(current.seen).length > 0)
}

/**
 * Brings every mark, and `since`, that lies later than `newestAt` back to it. Called with the
 * newest time of the first page of recent texts, that of its incoming texts when it has any
 * (none: the service holds no text). A mark is a time of a text the service holds, so one later
 * than every such text can only come from a clock that ran ahead (earlier builds took marks from
 * the computer's clock); left as it is, it would hide every reply until the texts' clock caught
 * up with it. The texts held now stay read.
 */
export function bringMarksBackTo(newestAt: string | null): void {
  const limit = parseInstant(newestAt) ?? 0
  const limitText = new Date(limit).toISOString()
  const ahead = (time: string | null) => time !== null && (parseInstant(time) ?? 0) > limit
  const sinceAhead = ahead(current.since)
  const marksAhead = Object.keys(current.seen).filter((number) => ahead(current.seen[number] ?? null))
  if (!sinceAhead && marksAhead.length === 0) return
  const seen = { ...current.seen }
  for (const number of marksAhead) seen[number] = limitText
  // Stored when there are marks to keep, as a fresh start's `since` is not stored before them.
  change({ since: sinceAhead ? limitText : current.since, seen }, Object.keys(seen).length > 0)
}

/**
 * Marks a conversation seen up to its newest incoming text that the view shows (none: no mark).
 * A mark only moves forward.
 */
export function markSeen(number: string, newestIncomingAt: string | null | undefined): void {
  const time = parseInstant(newestIncomingAt)
  if (time === null) return
  const mark = parseInstant(ownMark(current, number))
  if (mark !== null && mark >= time) return
  change({ since: current.since, seen: { ...current.seen, [number]: new Date(time).toISOString() } }, true)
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
