// Opening an end-to-end envelope as the phone does.
//
// The envelope is base64 of a JSON object {v, k, iv, ct, t}: `k` is a 32-byte AES-256 key
// wrapped with the phone's RSA key (OAEP, SHA-1), `iv` the 12-byte GCM nonce, `ct` the
// ciphertext and `t` the 16-byte GCM tag, each base64. Inside is the JSON text {to, message, pad}.

import { constants, createDecipheriv, privateDecrypt } from 'node:crypto';

const BASE64 = /^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/;

export class EnvelopeError extends Error {
  constructor(message) {
    super(message);
    this.name = 'EnvelopeError';
  }
}

/** Strict standard base64 (with padding) to bytes; throws EnvelopeError otherwise. */
function fromBase64(text, what) {
  if (typeof text !== 'string' || !BASE64.test(text)) throw new EnvelopeError(`${what} is not base64`);
  return Buffer.from(text, 'base64');
}

/**
 * Decrypts an envelope with the phone's private key.
 * @param {string} encryptedPayload base64 of the envelope's JSON text
 * @param {import('node:crypto').KeyObject} privateKey
 * @returns {{to: string, message: string, pad: string}}
 */
export function openEnvelope(encryptedPayload, privateKey) {
  let envelope;
  try {
    envelope = JSON.parse(fromBase64(encryptedPayload, 'envelope').toString('utf8'));
  } catch (err) {
    if (err instanceof EnvelopeError) throw err;
    throw new EnvelopeError('envelope is not JSON');
  }
  if (envelope === null || typeof envelope !== 'object') throw new EnvelopeError('envelope is not an object');
  if (envelope.v !== 2) throw new EnvelopeError(`unsupported envelope version ${JSON.stringify(envelope.v)}`);

  const wrapped = fromBase64(envelope.k, 'k');
  const iv = fromBase64(envelope.iv, 'iv');
  const ciphertext = fromBase64(envelope.ct, 'ct');
  const tag = fromBase64(envelope.t, 't');
  if (iv.length !== 12) throw new EnvelopeError('iv must be 12 bytes');
  if (tag.length !== 16) throw new EnvelopeError('t must be 16 bytes');

  let key;
  try {
    key = privateDecrypt({ key: privateKey, padding: constants.RSA_PKCS1_OAEP_PADDING, oaepHash: 'sha1' }, wrapped);
  } catch {
    throw new EnvelopeError('the key could not be unwrapped');
  }
  if (key.length !== 32) throw new EnvelopeError('the wrapped key is not an AES-256 key');

  let plaintext;
  try {
    const decipher = createDecipheriv('aes-256-gcm', key, iv, { authTagLength: 16 });
    decipher.setAuthTag(tag);
    plaintext = Buffer.concat([decipher.update(ciphertext), decipher.final()]);
  } catch {
    throw new EnvelopeError('the ciphertext does not authenticate');
  }

  let inner;
  try {
    inner = JSON.parse(plaintext.toString('utf8'));
  } catch {
    throw new EnvelopeError('the content is not JSON');
  }
  if (!inner || typeof inner.to !== 'string' || typeof inner.message !== 'string') {
    throw new EnvelopeError('the content lacks `to` or `message`');
  }
  return { to: inner.to, message: inner.message, pad: typeof inner.pad === 'string' ? inner.pad : '' };
}
