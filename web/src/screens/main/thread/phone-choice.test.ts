import { describe, expect, it } from 'vitest'
import type { Message, Phone } from '../../../data/types'
import { phone, text } from '../../../test/records'
import {
  composerDefaultPhone,
  dialogDefaultPhone,
  effectiveEncryption,
  phoneCandidates,
  phoneInUse,
  replySim,
} from './phone-choice'

const pixel = phone('pixel', { isDefault: true })
const galaxy = phone('galaxy')
const moto = phone('moto')

describe('phone candidates', () => {
  it.each<[string, { data?: Phone[] | null; isError?: boolean }, string[], boolean]>([
    ['never loaded', {}, [], false],
    ['never loaded, failed', { isError: true }, [], false],
    ['loaded', { data: [pixel, galaxy] }, ['pixel', 'galaxy'], true],
    // A failed background reload keeps the list it had: sending stays on.
    ['loaded, reload failed', { data: [pixel, galaxy], isError: true }, ['pixel', 'galaxy'], true],
    [
      'loaded, none can send',
      {
        data: [
          phone('off', { dashboardAccess: false }),
          phone('sealed', { sealedOnly: true }),
        ],
      },
      [],
      true,
    ],
    ['loaded empty', { data: [] }, [], true],
  ])('%s', (_name, query, ids, listLoaded) => {
    const found = phoneCandidates(query)
    expect(found.candidates.map((candidate) => candidate.id)).toEqual(ids)
    expect(found.listLoaded).toBe(listLoaded)
  })
})

describe('default phones', () => {
  const newestThrough = (deviceId: string): Message[] => [
    text({ deviceId: 'galaxy' }),
    text({ deviceId, type: 'outgoing' }),
  ]

  it.each<[string, Phone[], Message[], string | null]>([
    ['the newest text\'s phone', [pixel, galaxy], newestThrough('galaxy'), 'galaxy'],
    ['the newest text decides, not the newest incoming one', [pixel, galaxy, moto], newestThrough('moto'), 'moto'],
    ['newest text\'s phone gone: the main phone', [galaxy, pixel], newestThrough('gone'), 'pixel'],
    ['no main phone: the first', [galaxy, moto], newestThrough('gone'), 'galaxy'],
    ['no texts yet: the main phone', [galaxy, pixel], [], 'pixel'],
    ['no candidates', [], newestThrough('pixel'), null],
  ])('composer: %s', (_name, candidates, history, expected) => {
    expect(composerDefaultPhone(candidates, history)?.id ?? null).toBe(expected)
  })

  it.each<[string, Phone[], string | null]>([
    ['the main phone', [galaxy, pixel], 'pixel'],
    ['no main phone: the first', [galaxy, moto], 'galaxy'],
    ['none', [], null],
  ])('dialog: %s', (_name, candidates, expected) => {
    expect(dialogDefaultPhone(candidates)?.id ?? null).toBe(expected)
  })

  it.each<[string, string | null, string]>([
    ['nothing chosen', null, 'pixel'],
    ['a candidate chosen', 'galaxy', 'galaxy'],
    ['a phone chosen that can no longer send', 'gone', 'pixel'],
  ])('phone in use, %s', (_name, chosen, expected) => {
    expect(phoneInUse([pixel, galaxy], chosen, pixel)?.id).toBe(expected)
  })
})

describe('SIM of a reply', () => {
  it.each<[string, Message[], Phone | null, number | undefined]>([
    ['newest incoming through the phone in use', [text({ deviceId: 'galaxy', subscriptionId: 2 })], galaxy, 2],
    ['SIM 0 is a SIM', [text({ deviceId: 'galaxy', subscriptionId: 0 })], galaxy, 0],
    ['through another phone', [text({ deviceId: 'galaxy', subscriptionId: 2 })], pixel, undefined],
    ['without a SIM', [text({ deviceId: 'galaxy' })], galaxy, undefined],
    [
      'the newest incoming text counts, not an older one',
      [
        text({ deviceId: 'galaxy', subscriptionId: 1 }),
        text({ deviceId: 'galaxy', subscriptionId: 2 }),
        text({ deviceId: 'galaxy', type: 'outgoing', subscriptionId: 3 }),
      ],
      galaxy,
      2,
    ],
    [
      'an outgoing text\'s SIM never counts',
      [text({ deviceId: 'galaxy', type: 'outgoing', subscriptionId: 3 })],
      galaxy,
      undefined,
    ],
    [
      'the newest incoming came through another phone',
      [text({ deviceId: 'galaxy', subscriptionId: 1 }), text({ deviceId: 'pixel', subscriptionId: 2 })],
      galaxy,
      undefined,
    ],
    ['no phone in use', [text({ deviceId: 'galaxy', subscriptionId: 2 })], null, undefined],
  ])('%s', (_name, history, inUse, expected) => {
    expect(replySim(history, inUse)).toBe(expected)
  })
})

describe('effective encryption', () => {
  it.each<[string, boolean, Phone | null, boolean]>([
    ['switch on, phone ready', true, pixel, true],
    ['switch off', false, pixel, false],
    ['phone linked through another account', true, phone('shared', { isOwner: false }), false],
    ['phone without a key', true, phone('old', { hasPublicKey: false }), false],
    ['phone with the first envelope only', true, phone('old', { e2eVersion: 1 }), false],
    ['no phone', true, null, false],
  ])('%s', (_name, on, inUse, expected) => {
    expect(effectiveEncryption(on, inUse)).toBe(expected)
  })
})
