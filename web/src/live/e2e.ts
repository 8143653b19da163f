// End-to-end sealing of a text for the user's phone, and which phones can take sealed texts.

import type { Phone } from '../data/types'

export type EncryptionState = 'unsupported' | 'shared' | 'ready'

/** Bytes to standard base64 (RFC 4648 alphabet, with padding). */
export function toBase64(bytes: Uint8Array): string {
  let binary = ''
  // Chunks keep the argument list of fromCharCode well below engine limits.
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000))
  }
  return btoa(binary)
}

/** Standard base64 to bytes; throws on text that is not base64. */
export function fromBase64(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text)
  const bytes = new Uint8Array(binary.length)
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i)
  return bytes
}

/** The phone has a published key and speaks version 2 or later of the envelope. */
export function supportsE2e(phone: Pick<Phone, 'hasPublicKey' | 'e2eVersion'>): boolean {
  const version = typeof phone.e2eVersion === 'number' ? phone.e2eVersion : 1
  return phone.hasPublicKey === true && version >= 2
}

/** Whether the page can seal texts for this phone, and if not, why. */
export function encryptionState(phone: Phone | null | undefined): EncryptionState {
  if (!phone) return 'unsupported'
  // Only a phone linked through another account is shared; a missing flag is not.
  if (phone.isOwner === false) return 'shared'
  return supportsE2e(phone) ? 'ready' : 'unsupported'
}

/** The sealed content is padded to whole blocks of this many bytes, hiding the text's length. */
const padBlock = 256

const utf8 = new TextEncoder()

/**
 * Seals a text for the phone whose key is `publicKey` (base64 of an RSA SubjectPublicKeyInfo).
 * A fresh AES-256-GCM key encrypts {to, message, pad}; RSA-OAEP (SHA-1) wraps that key.
 * Resolves with base64 of the envelope {v, k, iv, ct, t}.
 */
export async function encryptForPhone(publicKey: string, to: string, message: string): Promise<string> {
  const rsaKey = await crypto.subtle.importKey(
    'spki',
    fromBase64(publicKey),
    { name: 'RSA-OAEP', hash: 'SHA-1' },
    false,
    ['encrypt'],
  )
  const bare = utf8.encode(JSON.stringify({ to, message })).length
  const pad = ' '.repeat(padBlock - (bare % padBlock))

  const rawKey = crypto.getRandomValues(new Uint8Array(32))
  const iv = crypto.getRandomValues(new Uint8Array(12))
  const aesKey = await crypto.subtle.importKey('raw', rawKey, 'AES-GCM', false, ['encrypt'])
  const sealed = new Uint8Array(
    await crypto.subtle.encrypt(
      { name: 'AES-GCM', iv, tagLength: 128 },
      aesKey,
      utf8.encode(JSON.stringify({ to, message, pad })),
    ),
  )
  const wrapped = new Uint8Array(await crypto.subtle.encrypt({ name: 'RSA-OAEP' }, rsaKey, rawKey))

  const tagStart = sealed.length - 16
  const envelope = {
    v: 2,
    k: toBase64(wrapped),
    iv: toBase64(iv),
    ct: toBase64(sealed.subarray(0, tagStart)),
    t: toBase64(sealed.subarray(tagStart)),
  }
  return toBase64(utf8.encode(JSON.stringify(envelope)))
}
