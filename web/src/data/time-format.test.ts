import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  formatClock,
  formatDayHeading,
  formatFullTime,
  formatListTime,
  formatRelative,
} from './time-format'

// The test run sets TZ=Europe/Bucharest (UTC+2 in winter, UTC+3 in summer).
const now = new Date('2025-03-12T14:30:00.000Z') // Wednesday, 16:30 in Bucharest

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] })
  vi.setSystemTime(now)
})
afterEach(() => vi.useRealTimers())

it('runs in the fixed time zone', () => {
  expect(new Date('2025-01-01T00:00:00.000Z').getHours()).toBe(2)
})

describe('formatRelative', () => {
  const ago = (seconds: number) => new Date(now.getTime() - seconds * 1000).toISOString()

  it.each([
    [ago(10), 'en', 'this minute'],
    [ago(59.4), 'en', 'this minute'],
    [ago(60), 'en', '1 minute ago'],
    [ago(125), 'en', '2 minutes ago'],
    [ago(3600 * 5 + 50), 'en', '5 hours ago'],
    [ago(86400), 'en', 'yesterday'],
    [ago(86400 * 3), 'en', '3 days ago'],
    [ago(86400 * 45), 'en', 'last month'],
    [ago(86400 * 800), 'en', '2 years ago'],
    [new Date(now.getTime() + 7200 * 1000).toISOString(), 'en', 'in 2 hours'],
    [ago(10), 'ro', 'minutul acesta'],
    [ago(125), 'ro', 'acum 2 minute'],
    [ago(86400), 'ro', 'ieri'],
    [ago(86400 * 3), 'ro', 'acum 3 zile'],
    ['not a time', 'en', ''],
  ] as const)('%s in %s reads %j', (time, language, expected) => {
    expect(formatRelative(time, language)).toBe(expected)
  })
})

describe('formatListTime', () => {
  it.each([
    ['2025-03-12T06:05:00.000Z', 'en', '08:05 AM'],
    ['2025-03-12T06:05:00.000Z', 'ro', '08:05'],
    ['2025-03-11T22:01:00.000Z', 'ro', '00:01'], // still the 11th in UTC, already today here
    ['2025-03-11T21:59:00.000Z', 'ro', 'mar.'], // 23:59 yesterday here
    ['2025-03-07T10:00:00.000Z', 'en', 'Fri'],
    ['2025-03-07T10:00:00.000Z', 'ro', 'vin.'],
    ['2025-03-06T14:31:00.000Z', 'en', 'Thu'],
    ['2025-03-06T14:29:00.000Z', 'en', 'Mar 6'],
    ['2025-01-02T10:00:00.000Z', 'ro', '2 ian.'],
    ['', 'en', ''],
  ] as const)('%s in %s reads %j', (time, language, expected) => {
    expect(formatListTime(time, language)).toBe(expected)
  })
})

describe('the other formats', () => {
  const time = '2025-07-04T06:07:00.000Z' // 09:07 in Bucharest, summer time

  it.each([
    [formatDayHeading, 'en', 'Friday, July 4'],
    [formatDayHeading, 'ro', 'vineri, 4 iulie'],
    [formatClock, 'en', '09:07 AM'],
    [formatClock, 'ro', '09:07'],
    [formatFullTime, 'en', 'Jul 4, 09:07 AM'],
    [formatFullTime, 'ro', '4 iul., 09:07'],
  ] as const)('%o in %s reads %j', (format, language, expected) => {
    expect(format(time, language)).toBe(expected)
  })

  it('gives an empty text for a time that does not parse', () => {
    expect(formatClock('soon', 'en')).toBe('')
    expect(formatDayHeading('soon', 'ro')).toBe('')
    expect(formatFullTime('', 'en')).toBe('')
  })
})
