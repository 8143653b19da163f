import assert from 'node:assert/strict';
import { constants, createCipheriv, publicEncrypt, randomBytes } from 'node:crypto';
import { once } from 'node:events';
import { after, afterEach, before, describe, test } from 'node:test';
import { io } from 'socket.io-client';
import { DEMO_EMAIL, DEMO_PASSWORD, DEMO_PHONES, startService } from '../server.js';

/**
 * Seals a text for a phone the way the desktop page does: RSA-OAEP (SHA-1) wraps a fresh
 * AES-256-GCM key; the content is {to, message, pad} padded to a multiple of 256 bytes.
 */
function seal(publicKeyBase64, to, message) {
  const bare = Buffer.byteLength(JSON.stringify({ to, message }), 'utf8');
  const pad = ' '.repeat(256 - (bare % 256));
  const key = randomBytes(32);
  const iv = randomBytes(12);
  const cipher = createCipheriv('aes-256-gcm', key, iv, { authTagLength: 16 });
  const ct = Buffer.concat([cipher.update(JSON.stringify({ to, message, pad }), 'utf8'), cipher.final()]);
  const k = publicEncrypt(
    { key: Buffer.from(publicKeyBase64, 'base64'), format: 'der', type: 'spki', padding: constants.RSA_PKCS1_OAEP_PADDING, oaepHash: 'sha1' },
    key,
  );
  const envelope = { v: 2, k: k.toString('base64'), iv: iv.toString('base64'), ct: ct.toString('base64'), t: cipher.getAuthTag().toString('base64') };
  return Buffer.from(JSON.stringify(envelope)).toString('base64');
}

async function signIn(service) {
  const res = await fetch(`${service.apiBase}/auth/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email: DEMO_EMAIL, password: DEMO_PASSWORD }),
  });
  return (await res.json()).accessToken;
}

async function getJson(service, path, token) {
  const res = await fetch(service.apiBase + path, { headers: { Authorization: `Bearer ${token}` } });
  return res.json();
}

/** Resolves with the next payload of `event`, or rejects after a while. */
function next(socket, event, ms = 3000) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no ${event} within ${ms} ms`)), ms);
    socket.once(event, (payload) => {
      clearTimeout(timer);
      resolve(payload);
    });
  });
}

describe('live endpoint', () => {
  let service;
  let token;
  const sockets = [];

  async function connectAuthed() {
    const socket = io(service.socketUrl, { transports: ['websocket'], reconnection: false });
    sockets.push(socket);
    await once(socket, 'connect');
    const authed = next(socket, 'authenticated');
    socket.emit('dashboard_auth', { token });
    await authed;
    return socket;
  }

  before(async () => {
    service = await startService({ deliveryDelayMs: 20, testHooks: true });
    token = await signIn(service);
  });
  afterEach(() => {
    while (sockets.length) sockets.pop().disconnect();
    service.state.reset();
  });
  after(() => service.close());

  test('authentication is refused without ending the connection, then accepted', async () => {
    const socket = io(service.socketUrl, { transports: ['websocket'], reconnection: false });
    sockets.push(socket);
    await once(socket, 'connect');
    for (const bad of ['nonsense', service.state.issueAccessToken({ ttlSec: -5 })]) {
      const refused = next(socket, 'auth_error');
      socket.emit('dashboard_auth', { token: bad });
      assert.ok((await refused).code);
      assert.equal(socket.connected, true);
    }
    const accepted = next(socket, 'authenticated');
    socket.emit('dashboard_auth', { token });
    await accepted;
    assert.deepEqual(service.state.liveClients(), { connected: 1, authenticated: 1 });
  });

  test('a send before authentication is refused', async () => {
    const socket = io(service.socketUrl, { transports: ['websocket'], reconnection: false });
    sockets.push(socket);
    await once(socket, 'connect');
    const answer = await socket.timeout(2000).emitWithAck('send_sms', { deviceId: DEMO_PHONES.pixel, phoneNumber: '+1', message: 'x' });
    assert.equal(answer.success, false);
    assert.equal(service.state.sent.length, 0);
  });

  test('an encrypted text is opened by the phone and stored as encrypted', async () => {
    const socket = await connectAuthed();
    const phone = await getJson(service, `/devices/${DEMO_PHONES.pixel}`, token);
    const text = 'Meet at 7 — gate B, code 4711 ✓';
    const statuses = [];
    socket.on('message_status', (p) => statuses.push(p.status));
    const newMessage = next(socket, 'new_message');
    const delivered = new Promise((resolve) => socket.on('message_status', (p) => p.status === 'delivered' && resolve(p)));

    const answer = await socket.timeout(3000).emitWithAck('send_sms', {
      deviceId: DEMO_PHONES.pixel,
      phoneNumber: '+14155550123',
      message: '[E2E encrypted]',
      isE2EEncrypted: true,
      encryptedPayload: seal(phone.publicKey, '+14155550123', text),
      subscriptionId: 2,
    });
    assert.equal(answer.success, true);
    assert.equal(answer.status, 'sent');
    assert.equal(service.state.lastDecrypted.message, text);
    assert.equal(service.state.lastDecrypted.to, '+14155550123');
    assert.equal((Buffer.byteLength(JSON.stringify({ to: '+14155550123', message: text })) + service.state.lastDecrypted.padLength) % 256, 0);
    assert.deepEqual(service.state.sent.at(-1), {
      id: answer.messageId,
      deviceId: DEMO_PHONES.pixel,
      phoneNumber: '+14155550123',
      text,
      encrypted: true,
      subscriptionId: 2,
      queued: false,
    });

    const announced = await newMessage;
    assert.equal(announced.direction, 'outgoing');
    assert.equal((await delivered).messageId, answer.messageId);
    assert.deepEqual(statuses, ['sent', 'delivered']);

    const page = await getJson(service, '/messages?phoneNumber=%2B14155550123&page=1&limit=50', token);
    const stored = page.data[0];
    assert.equal(stored.id, answer.messageId);
    assert.equal(stored.type, 'outgoing');
    assert.equal(stored.isE2EEncrypted, true);
    assert.equal(stored.message, '[E2E encrypted]');
    assert.equal(stored.status, 'delivered');

    // A test outside the service's process reads the opened words through the control route.
    const snapshot = await (await fetch(`${service.url}/_test/state`)).json();
    assert.deepEqual([snapshot.lastDecrypted.message, snapshot.sent.at(-1).text], [text, text]);
  });

  test('encrypted sends that the phone cannot accept', async () => {
    const socket = await connectAuthed();
    const { publicKey } = await getJson(service, `/devices/${DEMO_PHONES.pixel}`, token);
    const good = seal(publicKey, '+40722555019', 'hello');
    const envelope = JSON.parse(Buffer.from(good, 'base64').toString());
    const tampered = Buffer.from(JSON.stringify({ ...envelope, t: Buffer.alloc(16).toString('base64') })).toString('base64');
    const cases = [
      { name: 'tampered tag', phoneNumber: '+40722555019', payload: tampered, code: 'E2E_INVALID' },
      { name: 'not base64', phoneNumber: '+40722555019', payload: '%%%', code: 'E2E_INVALID' },
      { name: 'other recipient', phoneNumber: '+40722555000', payload: good, code: 'E2E_RECIPIENT_MISMATCH' },
      { name: 'phone without key', deviceId: DEMO_PHONES.galaxy, phoneNumber: '+40722555019', payload: good, code: 'E2E_UNAVAILABLE' },
    ];
    for (const c of cases) {
      const answer = await socket.timeout(3000).emitWithAck('send_sms', {
        deviceId: c.deviceId ?? DEMO_PHONES.pixel,
        phoneNumber: c.phoneNumber,
        message: '[E2E encrypted]',
        isE2EEncrypted: true,
        encryptedPayload: c.payload,
      });
      assert.equal(answer.success, false, c.name);
      assert.equal(answer.code, c.code, c.name);
    }
    assert.equal(service.state.sent.length, 0);
  });

  test('a text to an offline phone is queued until the phone is back', async () => {
    const socket = await connectAuthed();
    const queued = next(socket, 'sms_queued');
    const answer = await socket.timeout(3000).emitWithAck('send_sms', { deviceId: DEMO_PHONES.galaxy, phoneNumber: '0722123456', message: 'Ajung la 8.' });
    assert.equal(answer.success, true);
    assert.equal(answer.status, 'pending');
    assert.equal((await queued).status, 'pending');
    assert.equal(service.state.messages().find((m) => m.id === answer.messageId).status, 'pending');

    const status = next(socket, 'device_status');
    const sent = new Promise((resolve) => socket.on('message_status', (p) => p.messageId === answer.messageId && p.status === 'sent' && resolve()));
    service.state.setPhoneOnline(DEMO_PHONES.galaxy, true);
    const change = await status;
    assert.equal(change.clientId, 'client-galaxy-a54');
    assert.equal(change.isOnline, true);
    assert.equal(typeof change.lastSeenAt, 'string');
    await sent;
  });

  test('a phone without dashboard access refuses with DASHBOARD_UNLINKED', async () => {
    const socket = await connectAuthed();
    const changed = next(socket, 'dashboard_access_changed');
    service.state.setDashboardAccess(DEMO_PHONES.pixel, false);
    assert.equal((await changed).deviceId, DEMO_PHONES.pixel);
    for (const deviceId of [DEMO_PHONES.work, DEMO_PHONES.pixel]) {
      const error = next(socket, 'error');
      const answer = await socket.timeout(3000).emitWithAck('send_sms', { deviceId, phoneNumber: '+14155550123', message: 'hi' });
      assert.equal(answer.success, false);
      assert.equal((await error).code, 'DASHBOARD_UNLINKED');
    }
    assert.equal(service.state.sent.length, 0);
  });

  test('send behaviours chosen by tests', async () => {
    const socket = await connectAuthed();
    service.state.setSendBehaviour('refuse', 'Phone storage full');
    const refused = await socket.timeout(3000).emitWithAck('send_sms', { deviceId: DEMO_PHONES.pixel, phoneNumber: '+1555', message: 'a' });
    assert.deepEqual([refused.success, refused.message], [false, 'Phone storage full']);

    service.state.setSendBehaviour('no-answer');
    await assert.rejects(socket.timeout(300).emitWithAck('send_sms', { deviceId: DEMO_PHONES.pixel, phoneNumber: '+1555', message: 'b' }));

    service.state.setSendBehaviour('fail-delivery', 'No service');
    const failed = new Promise((resolve) => socket.on('message_status', (p) => p.status === 'failed' && resolve(p)));
    const ok = await socket.timeout(3000).emitWithAck('send_sms', { deviceId: DEMO_PHONES.pixel, phoneNumber: '+1555', message: 'c' });
    assert.equal(ok.success, true);
    assert.equal((await failed).errorMessage, 'No service');
    assert.equal(service.state.messages().find((m) => m.id === ok.messageId).errorMessage, 'No service');
  });

  test('incoming texts reach authenticated dashboards and the message list', async () => {
    const socket = await connectAuthed();
    const stranger = io(service.socketUrl, { transports: ['websocket'], reconnection: false });
    sockets.push(stranger);
    await once(stranger, 'connect');
    let strangerHeard = false;
    stranger.on('new_message', () => {
      strangerHeard = true;
    });

    const incoming = next(socket, 'new_message');
    const record = service.state.simulateIncoming(DEMO_PHONES.pixel, '+40722555019', 'Salut!', { subscriptionId: 1 });
    const event = await incoming;
    assert.equal(event.direction, 'incoming');
    assert.equal(event.message.sender, '+40722555019');
    assert.equal(event.message.message, 'Salut!');
    assert.equal(event.message.isE2EEncrypted, false);
    assert.equal((await getJson(service, '/messages?page=1&limit=1', token)).data[0].id, record.id);

    // The same through the control route, as an end-to-end test would do it.
    const again = next(socket, 'new_message');
    const res = await fetch(`${service.url}/_test/incoming`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ from: '+447700900461', text: 'From outside' }),
    });
    assert.equal(res.status, 201);
    assert.equal((await again).message.message, 'From outside');
    assert.equal(strangerHeard, false);
  });

  test('the server ends connections', async () => {
    const socket = await connectAuthed();
    const gone = next(socket, 'disconnect');
    service.state.disconnectAll();
    assert.equal(await gone, 'io server disconnect');

    const other = await connectAuthed();
    const dropped = next(other, 'disconnect');
    service.state.dropConnections();
    assert.equal(await dropped, 'transport close');
  });

  test('the server refuses connections, then takes them again', async () => {
    service.state.refuseLiveConnections(1);
    const socket = io(service.socketUrl, { transports: ['websocket'], reconnection: false });
    sockets.push(socket);
    const refusal = await next(socket, 'connect_error');
    assert.equal(refusal.message, 'Service unavailable');
    assert.deepEqual(refusal.data, { code: 'SERVICE_UNAVAILABLE' });
    assert.equal(socket.active, false);
    assert.equal(service.state.counters.liveRefused, 1);
    socket.connect();
    await next(socket, 'connect');
  });

  test('the server ends each connection as soon as it has authenticated it', async () => {
    service.state.setEndLiveSessions(true);
    const socket = io(service.socketUrl, { transports: ['websocket'], reconnection: false });
    sockets.push(socket);
    await once(socket, 'connect');
    const authed = next(socket, 'authenticated');
    const gone = next(socket, 'disconnect');
    socket.emit('dashboard_auth', { token });
    await authed;
    assert.equal(await gone, 'io server disconnect');
    service.state.reset();
    assert.equal(service.state.endLiveSessions, false);
    assert.equal((await connectAuthed()).connected, true);
  });
});
