import assert from 'node:assert/strict';
import { once } from 'node:events';
import { after, before, describe, test } from 'node:test';
import { io } from 'socket.io-client';
import {
  DEMO_EMAIL,
  DEMO_PASSWORD,
  DEMO_PHONES,
  LARGE_CONVERSATIONS,
  LARGE_TEXTS,
  LARGE_THREAD_NUMBER,
  LARGE_THREAD_TEXTS,
  ODD_PHONE_ID,
  startService,
} from '../server.js';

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
  assert.equal(res.status, 200, path);
  return res.json();
}

/** Every text of the account through the API, page by page as the desktop loads them. */
async function allPages(service, token, query = '', limit = 100) {
  const texts = [];
  let pages = 0;
  for (let page = 1; ; page++) {
    const answer = await getJson(service, `/messages?${query}page=${page}&limit=${limit}`, token);
    texts.push(...answer.data);
    pages += 1;
    if (!answer.hasMore) break;
  }
  return { texts, pages };
}

const control = (service, route, body) =>
  fetch(`${service.url}/_test/${route}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body ?? {}),
  });

describe('the large account', () => {
  let service;
  let token;
  let texts;
  before(async () => {
    service = await startService({ account: 'large' });
    token = await signIn(service);
    ({ texts } = await allPages(service, token));
  });
  after(() => service.close());

  test('1,000 conversations and 10,000 texts, newest first, one conversation of 500 texts', async () => {
    assert.equal(texts.length, LARGE_TEXTS);
    assert.equal(new Set(texts.map((m) => m.id)).size, LARGE_TEXTS);
    for (let i = 1; i < texts.length; i++) assert.ok(texts[i - 1].createdAt >= texts[i].createdAt, `order at ${i}`);
    const numbers = new Set(texts.filter((m) => typeof m.phoneNumber === 'string').map((m) => m.phoneNumber));
    assert.equal(numbers.size, LARGE_CONVERSATIONS);

    // The long conversation is among the newest, and pages 50 at a time as the thread loads it.
    assert.equal(texts.slice(0, 100).some((m) => m.phoneNumber === LARGE_THREAD_NUMBER), true);
    const thread = await allPages(service, token, `phoneNumber=${encodeURIComponent(LARGE_THREAD_NUMBER)}&`, 50);
    assert.equal(thread.texts.length, LARGE_THREAD_TEXTS);
    assert.equal(thread.pages, LARGE_THREAD_TEXTS / 50);
    assert.ok(thread.texts.every((m) => m.phoneNumber === LARGE_THREAD_NUMBER));
  });

  test('every kind of text and phone is there', async () => {
    const devices = (await getJson(service, '/devices', token)).devices;
    const kinds = [
      ['hidden numbers', (m) => m.phoneNumber?.startsWith('[')],
      ['sealed incoming', (m) => m.isE2EEncrypted && m.type === 'incoming' && m.message === '[E2E encrypted]'],
      ['sealed outgoing', (m) => m.isE2EEncrypted && m.type === 'outgoing'],
      ['failed with a reason', (m) => m.status === 'failed' && typeof m.errorMessage === 'string' && m.errorMessage !== ''],
      ['failed without a reason', (m) => m.status === 'failed' && m.errorMessage === undefined],
      ['pending', (m) => m.status === 'pending' && m.type === 'outgoing'],
      ['sent', (m) => m.status === 'sent'],
      ['delivered', (m) => m.status === 'delivered'],
      ['unconfirmed', (m) => m.status === 'unconfirmed'],
      ['SIM 1 of the Pixel', (m) => m.deviceId === DEMO_PHONES.pixel && m.subscriptionId === 1],
      ['SIM 2 of the Pixel', (m) => m.deviceId === DEMO_PHONES.pixel && m.subscriptionId === 2],
      ['SIM 1 of the Galaxy', (m) => m.deviceId === DEMO_PHONES.galaxy && m.subscriptionId === 1],
      ['SIM 2 of the Galaxy', (m) => m.deviceId === DEMO_PHONES.galaxy && m.subscriptionId === 2],
      ['a text without phoneNumber', (m) => !('phoneNumber' in m)],
      ['an unknown status word', (m) => !['pending', 'sent', 'delivered', 'failed', 'unconfirmed', 'received'].includes(m.status)],
      ['an empty message', (m) => m.message === ''],
      ['a phone name that is not text', (m) => m.deviceId === ODD_PHONE_ID && typeof m.deviceName === 'number'],
    ];
    for (const [name, isKind] of kinds) assert.ok(texts.some(isKind), name);
    // The odd records sit in the first page, where every list meets them.
    const first = texts.slice(0, 100);
    for (const [name, isKind] of kinds.slice(-4)) assert.ok(first.some(isKind), `${name} on the first page`);
    assert.equal(typeof devices.find((d) => d.id === ODD_PHONE_ID).name, 'number');
    assert.equal(devices.filter((d) => d.isDefault).length, 1);
  });

  test('the same seed gives the same account; another seed another one', async () => {
    const shape = (list) => list.map((m) => [m.phoneNumber, m.type, m.message, m.status, m.subscriptionId].join('|'));
    const same = await startService({ account: 'large', seed: 1 });
    const other = await startService({ account: 'large', seed: 2 });
    try {
      assert.deepEqual(shape(same.state.messages()), shape(service.state.messages()));
      assert.notDeepEqual(shape(other.state.messages()), shape(service.state.messages()));
      assert.equal(other.state.messages().length, LARGE_TEXTS);
    } finally {
      await same.close();
      await other.close();
    }
  });
});

describe('seeding through the control route', () => {
  let service;
  let token;
  let socket;
  before(async () => {
    service = await startService({ testHooks: true });
    token = await signIn(service);
    socket = io(service.socketUrl, { transports: ['websocket'], reconnection: false });
    await once(socket, 'connect');
    const authed = once(socket, 'authenticated');
    socket.emit('dashboard_auth', { token });
    await authed;
  });
  after(async () => {
    socket.disconnect();
    await service.close();
  });

  test('the large account replaces the demo texts, dashboards are told, and reset brings the demo back', async () => {
    const demoCount = service.state.messages().length;
    const told = Promise.all([once(socket, 'device_added'), once(socket, 'new_message')]);
    assert.equal((await control(service, 'seed', { account: 'large', seed: 7 })).status, 204);
    await told;
    assert.equal(service.state.messages().length, LARGE_TEXTS);
    assert.equal((await (await fetch(`${service.url}/_test/state`)).json()).account, 'large');

    for (const body of [{ account: 'huge' }, {}, { account: 'large', seed: 'x' }]) {
      assert.equal((await control(service, 'seed', body)).status, 400, JSON.stringify(body));
    }
    assert.equal((await control(service, 'reset')).status, 204);
    assert.equal(service.state.messages().length, demoCount);
    assert.equal((await (await fetch(`${service.url}/_test/state`)).json()).account, 'demo');
  });

  test("a phone's status change reaches the dashboards as device_status", async () => {
    const heard = once(socket, 'device_status');
    const res = await control(service, `phones/${DEMO_PHONES.galaxy}`, { isOnline: true });
    assert.equal(res.status, 200);
    const [payload] = await heard;
    assert.equal(payload.deviceId, DEMO_PHONES.galaxy);
    assert.equal(payload.clientId, 'client-galaxy-a54');
    assert.equal(payload.isOnline, true);
    assert.equal(typeof payload.lastSeenAt, 'string');
    service.state.reset();
  });
});

test('the demo account shows every kind of row in a small set', async () => {
  const service = await startService();
  try {
    const token = await signIn(service);
    const { texts } = await allPages(service, token);
    const phones = (await getJson(service, '/devices', token)).devices;
    const newest = new Map();
    for (const m of texts) if (!newest.has(m.phoneNumber)) newest.set(m.phoneNumber, m);
    const rows = [...newest.values()];
    const checks = [
      ['a hidden number', rows.some((m) => m.phoneNumber.startsWith('['))],
      ['a sealed newest text', rows.some((m) => m.isE2EEncrypted)],
      ['an outgoing failed newest text with a reason', rows.some((m) => m.type === 'outgoing' && m.status === 'failed' && m.errorMessage)],
      ['a failed text without a reason', texts.some((m) => m.status === 'failed' && m.errorMessage === undefined)],
      ['a pending newest text', rows.some((m) => m.status === 'pending')],
      ['a delivered text', texts.some((m) => m.status === 'delivered')],
      ['a newest text with an unknown status', rows.some((m) => m.status === 'scheduled')],
      ['SIM 1 and SIM 2', texts.some((m) => m.subscriptionId === 1) && texts.some((m) => m.subscriptionId === 2)],
      ['texts over several days', new Set(texts.map((m) => m.createdAt.slice(0, 10))).size >= 5],
      ['one default phone', phones.filter((p) => p.isDefault).length === 1],
      ['a shared phone without dashboard access', phones.some((p) => p.isOwner === false && p.dashboardAccess === false)],
      ['an online and an offline phone', phones.some((p) => p.isOnline) && phones.some((p) => !p.isOnline)],
    ];
    for (const [name, holds] of checks) assert.ok(holds, name);
    assert.ok(texts.length < 40);
  } finally {
    await service.close();
  }
});
