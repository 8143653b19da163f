// Times as instants. The service and the page write ISO 8601 times; they are compared as
// milliseconds since the epoch, never as texts: "…T10:00:00Z", "…T10:00:00.000Z" and
// "…T12:00:00+02:00" are one and the same instant.

// Date, then optionally the time of day (seconds and fraction optional) and a zone.
const isoTime =
  /^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?(Z|z|[+-]\d{2}(?::?\d{2})?)?)?$/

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
