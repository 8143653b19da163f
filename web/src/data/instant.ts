// Times as instants. The service and the page write ISO 8601 times; they are compared as
// milliseconds since the epoch, never as texts: "…T10:00:00Z", "…T10:00:00.000Z" and
// "…T12:00:00+02:00" are one and the same instant.

// Date, then optionally the time of day (seconds and fraction optional) and a zone.
const isoTime =
  /^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?(Z|z|[+-]\d{2}(?::?\d{2})?)?)?$/

/** The number written by `count` digits at `from`, or -1 when one of them is not a digit. */
function digitsAt(time: string, from: number, count: number): number {
  let value = 0
  for (let i = from; i < from + count; i++) {
    const digit = time.charCodeAt(i) - 48
    if (digit < 0 || digit > 9) return -1
    value = value * 10 + digit
  }
  return value
}

function daysInMonth(year: number, month: number): number {
  if (month === 2) return year % 4 === 0 && (year % 100 !== 0 || year % 400 === 0) ? 29 : 28
  return month === 4 || month === 6 || month === 9 || month === 11 ? 30 : 31
}

/**
 * "YYYY-MM-DDTHH:MM:SS.sssZ": its instant, null when it names no real moment, undefined when
 * the text has another form (left to the general parse).
 */
function canonicalParse(time: string): number | null | undefined {
  if (
    time.charCodeAt(4) !== 45 || // -
    time.charCodeAt(7) !== 45 ||
    time.charCodeAt(10) !== 84 || // T
    time.charCodeAt(13) !== 58 || // :
    time.charCodeAt(16) !== 58 ||
    time.charCodeAt(19) !== 46 || // .
    time.charCodeAt(23) !== 90 // Z
  ) {
    return undefined
  }
  const year = digitsAt(time, 0, 4)
  const month = digitsAt(time, 5, 2)
  const day = digitsAt(time, 8, 2)
  const hour = digitsAt(time, 11, 2)
  const minute = digitsAt(time, 14, 2)
  const second = digitsAt(time, 17, 2)
  const ms = digitsAt(time, 20, 3)
  // Years below 100 are left to the general parse: Date.UTC reads them as 19xx.
  if (year < 100 || month < 1 || day < 1 || hour < 0 || minute < 0 || second < 0 || ms < 0) {
    return year < 100 && year >= 0 ? undefined : null
  }
  if (month > 12 || day > daysInMonth(year, month) || hour > 23 || minute > 59 || second > 59) return null
  return Date.UTC(year, month - 1, day, hour, minute, second, ms)
}

function field(value: string | undefined): number {
  return value === undefined ? 0 : Number(value)
}

/**
 * The instant of an ISO 8601 time text in milliseconds, or null when it is not such a text or
 * names no real moment (month 13, 31 February, 25 o'clock). A time without a zone counts as UTC,
 * which is how the service writes its times. The parse is done here rather than by `Date.parse`,
 * whose handling of forms outside the one the language fixes differs between engines.
 */
export function parseInstant(time: unknown): number | null {
  if (typeof time !== 'string') return null
  // The form the data layer keeps its times in is read without a regular expression: grouping
  // reads thousands of them at a time.
  if (time.length === 24) {
    const instant = canonicalParse(time)
    if (instant !== undefined) return instant
  }
  const parts = isoTime.exec(time.trim())
  if (!parts) return null
  const [, year, month, day, hour, minute, second, fraction, zone] = parts
  const y = Number(year)
  const mo = Number(month)
  const d = Number(day)
  const h = field(hour)
  const mi = field(minute)
  const s = field(second)
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) return null
  const ms = fraction === undefined ? 0 : Math.floor(Number(`0.${fraction}`) * 1000)
  let offsetMinutes = 0
  if (zone !== undefined && zone !== 'Z' && zone !== 'z') {
    const digits = zone.slice(1).replace(':', '')
    const offsetHours = Number(digits.slice(0, 2))
    const offsetRest = digits.length > 2 ? Number(digits.slice(2)) : 0
    if (offsetHours > 23 || offsetRest > 59) return null
    offsetMinutes = (zone.startsWith('-') ? -1 : 1) * (offsetHours * 60 + offsetRest)
  }
  const date = new Date(0)
  date.setUTCFullYear(y, mo - 1, d)
  date.setUTCHours(h, mi, s, ms)
  // A day the month does not have rolls over into the next month: not a real date.
  if (date.getUTCDate() !== d) return null
  const instant = date.getTime() - offsetMinutes * 60000
  return Number.isFinite(instant) ? instant : null
}

/** The time in the page's own form (UTC, milliseconds, "Z"), or null when it does not parse. */
export function canonicalInstant(time: unknown): string | null {
  const instant = parseInstant(time)
  return instant === null ? null : new Date(instant).toISOString()
}
