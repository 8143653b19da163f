// Times as the screens show them, in the interface language and the computer's time zone.

import type { Language } from '../shell/language'

type Time = string | number | Date

function toDate(time: Time): Date | null {
  const date = time instanceof Date ? time : new Date(time)
  return Number.isNaN(date.getTime()) ? null : date
}

// Building a formatter is far dearer than using one (in the web view, a new one per call cost
// 60-280 ms for 100 rows of the conversation list), so each is built once per language and
// style and kept. The styles below are the only ones used; the formatters take the computer's
// time zone when they are built.
const clockStyle: Intl.DateTimeFormatOptions = { hour: '2-digit', minute: '2-digit' }
const weekdayStyle: Intl.DateTimeFormatOptions = { weekday: 'short' }
const dayMonthStyle: Intl.DateTimeFormatOptions = { day: 'numeric', month: 'short' }
const dayHeadingStyle: Intl.DateTimeFormatOptions = { weekday: 'long', day: 'numeric', month: 'long' }
const fullTimeStyle: Intl.DateTimeFormatOptions = {
  day: 'numeric',
  month: 'short',
  hour: '2-digit',
  minute: '2-digit',
}

const dateFormatters = new Map<Intl.DateTimeFormatOptions, Map<string, Intl.DateTimeFormat>>()
const relativeFormatters = new Map<string, Intl.RelativeTimeFormat>()

function dateFormatter(language: Language, style: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  let byLanguage = dateFormatters.get(style)
  if (!byLanguage) {
    byLanguage = new Map()
    dateFormatters.set(style, byLanguage)
  }
  let formatter = byLanguage.get(language)
  if (!formatter) {
    formatter = new Intl.DateTimeFormat(language, style)
    byLanguage.set(language, formatter)
  }
  return formatter
}

function relativeFormatter(language: Language): Intl.RelativeTimeFormat {
  let formatter = relativeFormatters.get(language)
  if (!formatter) {
    formatter = new Intl.RelativeTimeFormat(language, { numeric: 'auto' })
    relativeFormatters.set(language, formatter)
  }
  return formatter
}

function format(time: Time, language: Language, style: Intl.DateTimeFormatOptions): string {
  const date = toDate(time)
  return date ? dateFormatter(language, style).format(date) : ''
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
  const formatter = relativeFormatter(language)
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
    return format(date, language, weekdayStyle)
  }
  return format(date, language, dayMonthStyle)
}

/** Long weekday, day and long month, for the day separators of a conversation. */
export function formatDayHeading(time: Time, language: Language): string {
  return format(time, language, dayHeadingStyle)
}

/** Hour and minute, two digits each. */
export function formatClock(time: Time, language: Language): string {
  return format(time, language, clockStyle)
}

/** Day, short month, hour and minute, for the tooltip of a text. */
export function formatFullTime(time: Time, language: Language): string {
  return format(time, language, fullTimeStyle)
}
