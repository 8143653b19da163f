import { describe, expect, it } from 'vitest'
import { countSms, isWrittenNumber, normalizeNumber } from './sms'

const basicTable =
  '@£$¥èéùìòÇ\nØø\rÅåΔ_ΦΓΛΩΠΨΣΘΞÆæßÉ !"#¤%&\'()*+,-./0123456789:;<=>?' +
  '¡ABCDEFGHIJKLMNOPQRSTUVWXYZÄÖÑÜ§¿abcdefghijklmnopqrstuvwxyzäöñüà'

describe('countSms', () => {
  const a = (n: number) => 'a'.repeat(n)
  const cases: Array<[string, string, { units: number; isBasic: boolean; parts: number }]> = [
    ['the empty text', '', { units: 0, isBasic: true, parts: 0 }],
    ['160 basic characters', a(160), { units: 160, isBasic: true, parts: 1 }],
    ['161 basic characters', a(161), { units: 161, isBasic: true, parts: 2 }],
    ['306 basic characters', a(306), { units: 306, isBasic: true, parts: 2 }],
    ['307 basic characters', a(307), { units: 307, isBasic: true, parts: 3 }],
    ['80 characters with one €', a(79) + '€', { units: 81, isBasic: true, parts: 1 }],
    ['€ on the 160-unit edge', a(159) + '€', { units: 161, isBasic: true, parts: 2 }],
    ['the nine extension characters', '^{}\\[~]|€', { units: 18, isBasic: true, parts: 1 }],
    ['the whole basic table', basicTable, { units: 127, isBasic: true, parts: 1 }],
    ['one emoji and 69 others', '😀' + a(69), { units: 70, isBasic: false, parts: 1 }],
    ['one emoji and 70 others', '😀' + a(70), { units: 71, isBasic: false, parts: 2 }],
    ['134 units, not basic', 'ă' + a(133), { units: 134, isBasic: false, parts: 2 }],
    ['135 units, not basic', 'ă' + a(134), { units: 135, isBasic: false, parts: 3 }],
    ['€ in a text that is not basic counts once', '€ă', { units: 2, isBasic: false, parts: 1 }],
    ['capital C cedilla is basic', 'Ç', { units: 1, isBasic: true, parts: 1 }],
    ['small c cedilla is not', 'ç', { units: 1, isBasic: false, parts: 1 }],
    ['form feed is not basic', 'a\f', { units: 2, isBasic: false, parts: 1 }],
    ['a tab is not basic', 'a\tb', { units: 3, isBasic: false, parts: 1 }],
    ['the ohm sign is not omega', '\u2126', { units: 1, isBasic: false, parts: 1 }],
  ]
  it.each(cases)('%s', (_, text, expected) => {
    expect(countSms(text)).toEqual(expected)
  })
})

describe('normalizeNumber', () => {
  const cases: Array<[string, string]> = [
    ['+40 (722) 555-019', '+40722555019'],
    ['  +1 415.555.0123  ', '+14155550123'],
    ['0722 123 456', '0722123456'],
    ['(0722)-123-456', '0722123456'],
    ['40+722', '40722'],
    [' ++40', '+40'],
    ['+', '+'],
    ['', ''],
    ['   ', ''],
    ['call me', ''],
    ['٠٧٢٢', ''],
  ]
  it.each(cases)('%j gives %j', (text, expected) => {
    expect(normalizeNumber(text)).toBe(expected)
  })
})

describe('isWrittenNumber', () => {
  const cases: Array<[string, boolean]> = [
    ['+40 (722) 555-019', true],
    ['  +1 415.555.0123  ', true],
    ['(0722)-123-456', true],
    ['0722\u00a0123\u00a0456', true],
    ['7', true],
    ['+40 7abc 22', false],
    ['call me', false],
    ['40+722', false],
    ['++40', false],
    ['0722/123/456', false],
    ['0722_123', false],
    ['٠٧٢٢', false],
    ['+', false],
    ['+ -', false],
    ['', false],
  ]
  it.each(cases)('%j: %j', (text, expected) => {
    expect(isWrittenNumber(text)).toBe(expected)
  })
})
