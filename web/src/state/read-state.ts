import { useSyncExternalStore } from 'react'
import { readStored, writeStored } from '../shell/storage'

/** Read marks. Times are ISO 8601 texts in UTC and are compared as texts. */
export interface ReadState {
  /** A conversation without a mark of its own counts as read up to this moment. */
  since: string
  /** Per conversation number, the time up to which it was seen. */
  seen: Record<string, string>
}

const readKey = 'corvantis-read'

function nowText(): string {
  return new Date().toISOString()
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

function ownMark(state: ReadState, number: string): string | undefined {
  return Object.hasOwn(state.seen, number) ? state.seen[number] : undefined
}

/** The stored marks when they parse and have a `since`; otherwise a fresh start from now. */
export function loadReadState(): ReadState {
  const raw = readStored(readKey)
  if (raw !== null) {
    try {
      const stored: unknown = JSON.parse(raw)
      if (isPlainObject(stored) && typeof stored.since === 'string' && stored.since !== '') {
        const marks = isPlainObject(stored.seen) ? Object.entries(stored.seen) : []
        const seen = Object.fromEntries(marks.filter(([, time]) => typeof time === 'string'))
        return { since: stored.since, seen: seen as Record<string, string> }
      }
    } catch {
      // Unreadable marks: start afresh.
    }
  }
  return { since: nowText(), seen: {} }
}

let current: ReadState = loadReadState()
const followers = new Set<() => void>()

export function getReadState(): ReadState {
  return current
}

/** Moves a conversation's mark forward to `time` (default now); never backward. */
export function markSeen(number: string, time: string = nowText()): void {
  const mark = ownMark(current, number)
  if (mark !== undefined && mark >= time) return
  current = { since: current.since, seen: { ...current.seen, [number]: time } }
  writeStored(readKey, JSON.stringify(current))
  for (const follower of [...followers]) follower()
}

/** Whether the newest incoming text is later than the conversation's mark (or `since`). */
export function isUnread(state: ReadState, number: string, lastIncomingAt?: string | null): boolean {
  if (!lastIncomingAt) return false
  return lastIncomingAt > (ownMark(state, number) ?? state.since)
}

function subscribe(follower: () => void): () => void {
  followers.add(follower)
  return () => followers.delete(follower)
}

/** The current read marks; renders its caller again after each change. */
export function useReadState(): ReadState {
  return useSyncExternalStore(subscribe, getReadState, getReadState)
}
