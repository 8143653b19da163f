// Times as the screens show them, in the interface language and the computer's time zone.

import type { Language } from '../shell/language'

type Time = string | number | Date

function toDate(time: Time): Date | null {
  const date = time instanceof Date ? time : new Date(time)
  return Number.isNaN(date.getTime()) ? null : date
}

function format(time: Time, language: Language, options: Intl.DateTimeFormatOptions): string {
  const date = toDate(time)
  return date ? new Intl.DateTimeFormat(language, options).format(date) : ''
}

const relativeUnits: ReadonlyArray<[Intl.RelativeTimeFormatUnit, number]> = [
  ['year', 31536000],
  ['month', 2592000],
  ['day', 86400],
  ['hour', 3600],
  ['minute', 60],
]

/** "last seen" phrases: "5 minutes ago", "yesterday", "this minute". */
export function formatRelative(time: Time, language: Language): string {
  const date = toDate(time)
  if (!date) return ''
  const seconds = Math.round((date.getTime() - Date.now()) / 1000)
  const formatter = new Intl.RelativeTimeFormat(language, { numeric: 'auto' })
  for (const [unit, length] of relativeUnits) {
    if (Math.abs(seconds) >= length) return formatter.format(Math.trunc(seconds / length), unit)
  }
  return formatter.format(0, 'minute')
}

function sameLocalDay(a: Date, b: Date): boolean {
  return (
    a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate()
  )
}

/** A conversation row's time: the clock today, the weekday within 6 days, else day and month. */
export function formatListTime(time: Time, language: Language): string {
  const date = toDate(time)
  if (!date) return ''
  const now = new Date()
  if (sameLocalDay(date, now)) return formatClock(date, language)
  if (Math.abs(now.getTime() - date.getTime()) < 6 * 86400000) {
    return format(date, language, { weekday: 'short' })
  }
  return format(date, language, { day: 'numeric', month: 'short' })
}

/** Long weekday, day and long month, for the day separators of a conversation. */
export function formatDayHeading(time: Time, language: Language): string {
  return format(time, language, { weekday: 'long', day: 'numeric', month: 'long' })
}

/** Hour and minute, two digits each. */
export function formatClock(time: Time, language: Language): string {
  return format(time, language, { hour: '2-digit', minute: '2-digit' })
}

/** Day, short month, hour and minute, for the tooltip of a text. */
export function formatFullTime(time: Time, language: Language): string {
  return format(time, language, { day: 'numeric', month: 'short', hour: '2-digit', minute: '2-digit' })
}
