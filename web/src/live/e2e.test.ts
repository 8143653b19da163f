// @vitest-environment node
// The sealed envelope opened by an independent implementation: Node's own crypto.

import { describe, expect, it } from 'vitest'
import type { Phone } from '../data/types'
import { toApiError } from '../shell/api-error'
import { encryptForPhone, encryptionState, fromBase64, supportsE2e, toBase64 } from './e2e'
import { loadTestService } from './test-service'

// The page is type-checked without Node's types; the little of node:crypto used here is
// declared by hand, and the module is loaded by a name the compiler does not resolve.
interface NodeKey {
  export(options: { type: 'spki'; format: 'der' }): Uint8Array
}
interface NodeCrypto {
  generateKeyPairSync(type: string, options: object): { publicKey: NodeKey; privateKey: NodeKey }
  privateDecrypt(key: { key: NodeKey; padding: number; oaepHash: string }, data: Uint8Array): Uint8Array
  createDecipheriv(
    algorithm: string,
    key: Uint8Array,
    iv: Uint8Array,
    options: { authTagLength: number },
  ): { setAuthTag(tag: Uint8Array): void; update(data: Uint8Array): Uint8Array; final(): Uint8Array }
  constants: { RSA_PKCS1_OAEP_PADDING: number }
}
const nodeCryptoName = 'node:crypto'
const nodeCrypto = (await import(/* @vite-ignore */ nodeCryptoName)) as NodeCrypto

const utf8 = new TextEncoder()
const bytesOf = (base64: string) => Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))
const base64Of = (bytes: Uint8Array) => btoa(String.fromCharCode(...bytes))
const textOf = (bytes: Uint8Array) => new TextDecoder().decode(bytes)

const standardBase64 = /^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/

const phoneKeys = nodeCrypto.generateKeyPairSync('rsa', { modulusLength: 2048, publicExponent: 0x10001 })
const publicKey = base64Of(phoneKeys.publicKey.export({ type: 'spki', format: 'der' }))

/** Opens an envelope with node:crypto and checks its form on the way. */
function open(sealed: string, privateKey: NodeKey) {
  expect(sealed).toMatch(standardBase64)
  const envelopeText = textOf(bytesOf(sealed))
  const envelope = JSON.parse(envelopeText) as Record<string, unknown>
  expect(Object.keys(envelope)).toEqual(['v', 'k', 'iv', 'ct', 't'])
  expect(envelope.v).toBe(2)
  for (const field of ['k', 'iv', 'ct', 't'] as const) expect(envelope[field]).toMatch(standardBase64)
  // Compact JSON: no whitespace between the members.
  expect(envelopeText).toBe(JSON.stringify(envelope))

  const bytes = (field: string) => bytesOf(envelope[field] as string)
  const iv = bytes('iv')
  const tag = bytes('t')
  expect(iv).toHaveLength(12)
  expect(tag).toHaveLength(16)
  const key = nodeCrypto.privateDecrypt(
    { key: privateKey, padding: nodeCrypto.constants.RSA_PKCS1_OAEP_PADDING, oaepHash: 'sha1' },
    bytes('k'),
  )
  expect(key).toHaveLength(32)
  const decipher = nodeCrypto.createDecipheriv('aes-256-gcm', key, iv, { authTagLength: 16 })
  decipher.setAuthTag(tag)
  const plaintext = textOf(new Uint8Array([...decipher.update(bytes('ct')), ...decipher.final()]))
  const inner = JSON.parse(plaintext) as { to: string; message: string; pad: string }
  return { plaintext, inner }
}

const bareLength = (to: string, message: string) => utf8.encode(JSON.stringify({ to, message })).length

/** A message that makes the JSON text of {to, message} exactly `bytes` long. */
function messageOfLength(to: string, bytes: number) {
  return 'x'.repeat(bytes - bareLength(to, ''))
}

describe('encryptForPhone', () => {
  const to = '+40722555019'
  const cases: Array<[string, string, number]> = [
    ['a short text', 'Hi', 256 - bareLength(to, 'Hi')],
    ['exactly 256 bytes of JSON', messageOfLength(to, 256), 256],
    ['255 bytes of JSON', messageOfLength(to, 255), 1],
    ['257 bytes of JSON', messageOfLength(to, 257), 255],
    ['exactly 512 bytes of JSON', messageOfLength(to, 512), 256],
    // UTF-8 bytes, not UTF-16 units: 34 of frame + Ș (2), € (3), 😀 (4) and 18 others.
    ['multi-byte characters', 'Șoseaua € 20, ora 7 😀', 256 - 61],
    // 34 bytes of frame + 26 of text: `say \"hi\"` (10), \\ \n \t (6), \u0001 (6), DEL as itself
    // (1) and U+2028 as itself (3 bytes of UTF-8).
    ['quotes, backslashes and control characters', 'say "hi"\\\n\t\u0001\u007f\u2028', 256 - 60],
  ]
  it.each(cases)('pads %s to a multiple of 256 bytes and keeps to and message', async (_, message, pad) => {
    const { plaintext, inner } = open(await encryptForPhone(publicKey, to, message), phoneKeys.privateKey)
    expect(inner.to).toBe(to)
    expect(inner.message).toBe(message)
    expect(inner.pad).toMatch(/^ +$/)
    expect(inner.pad.length).toBeGreaterThanOrEqual(1)
    expect(inner.pad.length).toBeLessThanOrEqual(256)
    expect((bareLength(to, message) + inner.pad.length) % 256).toBe(0)
    expect(inner.pad).toHaveLength(pad)
    // The content is the compact JSON text of {to, message, pad}, in that order.
    expect(plaintext).toBe(JSON.stringify({ to, message, pad: inner.pad }))
  })

  it('draws a new key and IV for every text', async () => {
    const envelope = async () =>
      JSON.parse(textOf(bytesOf(await encryptForPhone(publicKey, to, 'Same')))) as {
        k: string
        iv: string
      }
    const [first, second] = await Promise.all([envelope(), envelope()])
    expect(first.k).not.toBe(second.k)
    expect(first.iv).not.toBe(second.iv)
  })

  it("is opened by the test service's phone", async () => {
    const service = await loadTestService()
    const keys = await service.demoPhoneKeys()
    const message = messageOfLength('+14155550123', 256)
    const sealed = await encryptForPhone(keys.publicKey, '+14155550123', message)
    expect(service.openEnvelope(sealed, keys.privateKey)).toEqual({
      to: '+14155550123',
      message,
      pad: ' '.repeat(256),
    })
  })

  it('fails, as a local failure, with a key that cannot be imported', async () => {
    const broken = [
      'not base64 at all!',
      toBase64(new Uint8Array([1, 2, 3, 4])),
      // An EC key is no RSA key.
      base64Of(
        nodeCrypto.generateKeyPairSync('ec', { namedCurve: 'P-256' }).publicKey.export({ type: 'spki', format: 'der' }),
      ),
    ]
    for (const key of broken) {
      const failure = await encryptForPhone(key, to, 'Hi').then(
        () => null,
        (error: unknown) => error,
      )
      expect(failure).not.toBeNull()
      // The send flow shows it as a network failure.
      expect(toApiError(failure).status).toBe(0)
    }
  })
})

describe('base64', () => {
  it('writes the standard alphabet with padding and reads it back', () => {
    // RFC 4648's test vectors, and the two characters where the alphabets differ.
    const vectors: Array<[string, string]> = [
      ['', ''],
      ['f', 'Zg=='],
      ['fo', 'Zm8='],
      ['foo', 'Zm9v'],
      ['foob', 'Zm9vYg=='],
      ['fooba', 'Zm9vYmE='],
      ['foobar', 'Zm9vYmFy'],
    ]
    for (const [plain, encoded] of vectors) {
      expect(toBase64(utf8.encode(plain))).toBe(encoded)
      expect(textOf(fromBase64(encoded))).toBe(plain)
    }
    expect(toBase64(new Uint8Array([0xfb, 0xff]))).toBe('+/8=')

    // Longer than one chunk of the encoder.
    const large = new Uint8Array(100_000).map((_, i) => (i * 7) & 0xff)
    expect(Array.from(fromBase64(toBase64(large)))).toEqual(Array.from(large))
  })
})

describe('encryptionState', () => {
  const phone = (fields: Partial<Phone>): Phone =>
    ({ id: 'p', clientId: 'c', name: 'P', isOnline: true, isDefault: true, dashboardAccess: true, sealedOnly: false, ...fields }) as Phone

  type Case = [string, Phone | null, 'unsupported' | 'shared' | 'ready', boolean | null]
  const cases: Case[] = [
    ['no phone', null, 'unsupported', null],
    ['own phone with key and version 2', phone({ isOwner: true, hasPublicKey: true, e2eVersion: 2 }), 'ready', true],
    ['owner flag absent', phone({ hasPublicKey: true, e2eVersion: 3 }), 'ready', true],
    ['shared phone, even with a key', phone({ isOwner: false, hasPublicKey: true, e2eVersion: 2 }), 'shared', true],
    ['version absent counts as 1', phone({ isOwner: true, hasPublicKey: true }), 'unsupported', false],
    ['version 1', phone({ isOwner: true, hasPublicKey: true, e2eVersion: 1 }), 'unsupported', false],
    ['no key', phone({ isOwner: true, hasPublicKey: false, e2eVersion: 2 }), 'unsupported', false],
    ['key flag not exactly true', phone({ hasPublicKey: 'yes' as never, e2eVersion: 2 }), 'unsupported', false],
  ]
  it.each(cases)('%s', (_, given, state, supported) => {
    expect(encryptionState(given)).toBe(state)
    if (given) expect(supportsE2e(given)).toBe(supported)
  })
})
