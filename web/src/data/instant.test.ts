import { describe, expect, it } from 'vitest'
import { canonicalInstant, parseInstant } from './instant'

const tenUtc = Date.UTC(2026, 11, 17, 10, 0, 0)

describe('parseInstant', () => {
  it.each([
    ['2026-12-17T10:00:00.000Z', tenUtc],
    ['2026-12-17T10:00:00Z', tenUtc],
    ['2026-12-17T10:00Z', tenUtc],
    ['2026-12-17T10:00:00', tenUtc], // no zone: UTC, as the service writes
    ['2026-12-17 10:00:00Z', tenUtc],
    ['2026-12-17T12:00:00+02:00', tenUtc],
    ['2026-12-17T12:00:00+0200', tenUtc],
    ['2026-12-17T07:30:00-02:30', tenUtc],
    ['2026-12-17T10:00:00.5Z', tenUtc + 500],
    ['2026-12-17T10:00:00.123456Z', tenUtc + 123],
    ['2026-12-17', Date.UTC(2026, 11, 17)],
    ['2024-02-29T00:00:00Z', Date.UTC(2024, 1, 29)],
    ['2024-02-29T23:59:59.999Z', Date.UTC(2024, 1, 29, 23, 59, 59, 999)],
    ['0050-01-01T00:00:00.000Z', new Date('0050-01-01T00:00:00.000Z').getTime()],
  ])('%s', (time, instant) => {
    expect(parseInstant(time)).toBe(instant)
  })

  it.each([
    [''],
    ['yesterday'],
    ['1'],
    ['17/12/2026'],
    ['Thu Dec 17 2026 10:00:00 GMT+0200'],
    ['2026-13-01T00:00:00Z'],
    ['2026-02-29T00:00:00Z'],
    ['2026-02-31T00:00:00.000Z'],
    ['2026-1a-17T10:00:00.000Z'],
    ['2026-12-17T10:00:00.000+'],
    ['2026-12-17T24:00:00.000Z'],
    ['2026-04-31T00:00:00Z'],
    ['2026-12-17T24:00:00Z'],
    ['2026-12-17T10:60:00Z'],
    ['2026-12-17T10:00:00+25:00'],
    [null],
    [1766000000000],
  ])('does not parse %j', (time) => {
    expect(parseInstant(time)).toBeNull()
  })
})

describe('canonicalInstant', () => {
  it('writes every form of one instant the same way', () => {
    const forms = ['2026-12-17T10:00:00Z', '2026-12-17T12:00:00+02:00', '2026-12-17T10:00:00.000Z']
    expect(forms.map(canonicalInstant)).toEqual(Array(3).fill('2026-12-17T10:00:00.000Z'))
    expect(canonicalInstant('soon')).toBeNull()
  })
})
