import assert from 'node:assert/strict';
import { createPublicKey } from 'node:crypto';
import { after, before, describe, test } from 'node:test';
import { DEMO_EMAIL, DEMO_PASSWORD, DEMO_PHONES, FILLER_NUMBER, startService } from '../server.js';

/** Calls the API of an instance; returns status, JSON body (or null) and headers. */
async function call(service, method, path, { token, body, headers = {} } = {}) {
  const res = await fetch(service.apiBase + path, {
    method,
    headers: {
      ...(body !== undefined ? { 'Content-Type': 'application/json' } : {}),
      ...(token ? { Authorization: `Bearer ${token}` } : {}),
      ...headers,
    },
    body: body === undefined ? undefined : typeof body === 'string' ? body : JSON.stringify(body),
  });
  const text = await res.text();
  return { status: res.status, body: text ? JSON.parse(text) : null, headers: res.headers };
}

async function signIn(service) {
  const res = await call(service, 'POST', '/auth/login', { body: { email: DEMO_EMAIL, password: DEMO_PASSWORD } });
  assert.equal(res.status, 200);
  return res.body;
}

function jwtPayload(token) {
  return JSON.parse(Buffer.from(token.split('.')[1], 'base64url').toString('utf8'));
}

describe('sign-in, renewal and sign-out', () => {
  let service;
  before(async () => {
    service = await startService();
  });
  after(() => service.close());

  test('sign-in answers', async () => {
    const cases = [
      { body: { email: DEMO_EMAIL, password: DEMO_PASSWORD }, status: 200 },
      { body: { email: 'Demo@Corvantis.TEST', password: DEMO_PASSWORD }, status: 200 },
      { body: { email: DEMO_EMAIL, password: 'wrong' }, status: 401, code: 'INVALID_CREDENTIALS' },
      { body: { email: 'nobody@corvantis.test', password: DEMO_PASSWORD }, status: 401, code: 'INVALID_CREDENTIALS' },
      { body: { email: ` ${DEMO_EMAIL}`, password: DEMO_PASSWORD }, status: 400, code: 'VALIDATION_FAILED' },
      { body: {}, status: 400, code: 'VALIDATION_FAILED' },
      { body: '{"email":', status: 400, code: 'BAD_JSON' },
    ];
    for (const c of cases) {
      const res = await call(service, 'POST', '/auth/login', { body: c.body });
      assert.equal(res.status, c.status, JSON.stringify(c.body));
      if (c.status === 200) {
        assert.equal(typeof res.body.accessToken, 'string');
        assert.equal(typeof res.body.refreshToken, 'string');
        assert.deepEqual(Object.keys(res.body.user).sort(), ['email', 'firstName', 'id', 'lastName', 'plan']);
      } else {
        assert.equal(res.body.code, c.code);
        assert.ok(typeof res.body.message === 'string' || Array.isArray(res.body.message));
      }
    }
    const plainText = await call(service, 'POST', '/auth/login', {
      body: JSON.stringify({ email: DEMO_EMAIL, password: DEMO_PASSWORD }),
      headers: { 'Content-Type': 'text/plain' },
    });
    assert.equal(plainText.status, 415);
  });

  test('too many failed sign-ins give 429, even with the right password', async () => {
    const limited = await startService({ loginFailureLimit: 3 });
    try {
      const email = 'DEMO@corvantis.test';
      for (let i = 0; i < 3; i++) {
        assert.equal((await call(limited, 'POST', '/auth/login', { body: { email, password: 'nope' } })).status, 401);
      }
      const res = await call(limited, 'POST', '/auth/login', { body: { email: DEMO_EMAIL, password: DEMO_PASSWORD } });
      assert.equal(res.status, 429);
      assert.equal(res.body.code, 'TOO_MANY_ATTEMPTS');
      assert.ok(Number(res.headers.get('retry-after')) > 0);
    } finally {
      await limited.close();
    }
  });

  test('an access token is a short-lived HS256 JWT with exp', async () => {
    const short = await startService({ accessTokenTtlSec: 30 });
    try {
      const { accessToken } = await signIn(short);
      const header = JSON.parse(Buffer.from(accessToken.split('.')[0], 'base64url').toString());
      assert.equal(header.alg, 'HS256');
      const payload = jwtPayload(accessToken);
      assert.equal(payload.exp - payload.iat, 30);
    } finally {
      await short.close();
    }
  });

  test('refresh tokens rotate and are single use; reuse ends the session', async () => {
    const first = await signIn(service);
    const before = service.state.counters.refresh;

    const second = await call(service, 'POST', '/auth/refresh', { body: { refreshToken: first.refreshToken } });
    assert.equal(second.status, 200);
    assert.notEqual(second.body.refreshToken, first.refreshToken);
    assert.notEqual(second.body.accessToken, first.accessToken);
    assert.equal((await call(service, 'GET', '/auth/me', { token: second.body.accessToken })).status, 200);

    const reused = await call(service, 'POST', '/auth/refresh', { body: { refreshToken: first.refreshToken } });
    assert.equal(reused.status, 403);
    assert.equal(reused.body.code, 'REFRESH_TOKEN_REUSED');
    // The reuse ended the whole session: the newer refresh and access tokens are refused too.
    const after = await call(service, 'POST', '/auth/refresh', { body: { refreshToken: second.body.refreshToken } });
    assert.equal(after.status, 401);
    assert.equal((await call(service, 'GET', '/auth/me', { token: second.body.accessToken })).status, 401);

    const unknown = await call(service, 'POST', '/auth/refresh', { body: { refreshToken: 'not-a-token' } });
    assert.equal(unknown.status, 401);
    assert.equal(service.state.counters.refresh - before, 4);
  });

  test('refused access tokens', async () => {
    const { accessToken } = await signIn(service);
    const expired = service.state.issueAccessToken({ ttlSec: -10 });
    const [h, p, s] = accessToken.split('.');
    const forged = `${h}.${Buffer.from(JSON.stringify({ ...jwtPayload(accessToken), sub: 'someone' })).toString('base64url')}.${s}`;
    const cases = [
      { name: 'none', token: undefined, code: 'UNAUTHORIZED' },
      { name: 'expired', token: expired, code: 'TOKEN_EXPIRED' },
      { name: 'forged payload', token: forged, code: 'UNAUTHORIZED' },
      { name: 'bad signature', token: `${h}.${p}.${s.slice(0, -2)}AA`, code: 'UNAUTHORIZED' },
      { name: 'garbage', token: 'abc', code: 'UNAUTHORIZED' },
    ];
    for (const c of cases) {
      for (const path of ['/auth/me', '/devices', '/messages?page=1&limit=5']) {
        const res = await call(service, 'GET', path, { token: c.token });
        assert.equal(res.status, 401, `${c.name} ${path}`);
        assert.equal(res.body.code, c.code, `${c.name} ${path}`);
        assert.equal(res.headers.get('www-authenticate'), 'Bearer');
      }
    }
  });

  test('an access token expires by the instance clock', async () => {
    let clock = Date.now();
    const timed = await startService({ now: () => clock, accessTokenTtlSec: 60 });
    try {
      const pair = await signIn(timed);
      assert.equal((await call(timed, 'GET', '/devices', { token: pair.accessToken })).status, 200);
      clock += 61_000;
      const res = await call(timed, 'GET', '/devices', { token: pair.accessToken });
      assert.equal(res.status, 401);
      assert.equal(res.body.code, 'TOKEN_EXPIRED');
      const renewed = await call(timed, 'POST', '/auth/refresh', { body: { refreshToken: pair.refreshToken } });
      assert.equal((await call(timed, 'GET', '/devices', { token: renewed.body.accessToken })).status, 200);
    } finally {
      await timed.close();
    }
  });

  test('invalidated access tokens are refused while the refresh token still renews', async () => {
    const pair = await signIn(service);
    service.state.invalidateAccessTokens();
    assert.equal((await call(service, 'GET', '/devices', { token: pair.accessToken })).status, 401);
    const renewed = await call(service, 'POST', '/auth/refresh', { body: { refreshToken: pair.refreshToken } });
    assert.equal(renewed.status, 200);
    assert.equal((await call(service, 'GET', '/devices', { token: renewed.body.accessToken })).status, 200);
  });

  test('sign-out ends the session', async () => {
    const pair = await signIn(service);
    const out = await call(service, 'POST', '/auth/logout', { token: pair.accessToken, body: { refreshToken: pair.refreshToken } });
    assert.equal(out.status, 204);
    assert.equal((await call(service, 'POST', '/auth/refresh', { body: { refreshToken: pair.refreshToken } })).status, 401);
    assert.equal((await call(service, 'GET', '/auth/me', { token: pair.accessToken })).status, 401);
    // Without a valid access token the request is refused, but the refresh token it carried is
    // still ended.
    const other = await signIn(service);
    const refused = await call(service, 'POST', '/auth/logout', { body: { refreshToken: other.refreshToken } });
    assert.equal(refused.status, 401);
    assert.equal((await call(service, 'POST', '/auth/refresh', { body: { refreshToken: other.refreshToken } })).status, 401);
  });

  test('Accept-Language and the user agent are recorded', async () => {
    const { accessToken } = await signIn(service);
    await call(service, 'GET', '/auth/me', { token: accessToken, headers: { 'Accept-Language': 'ro', 'User-Agent': 'Corvantis-Desktop/1.0.0 (linux)' } });
    assert.equal(service.state.lastAcceptLanguage, 'ro');
    assert.equal(service.state.lastUserAgent, 'Corvantis-Desktop/1.0.0 (linux)');
    assert.equal(service.state.requests.at(-1).authorization, true);
  });
});

describe('phones and texts', () => {
  let service;
  let token;
  before(async () => {
    service = await startService({ fillerMessages: 120 });
    token = (await signIn(service)).accessToken;
  });
  after(() => service.close());

  test('the account and its phones', async () => {
    const me = await call(service, 'GET', '/auth/me', { token });
    assert.equal(me.body.email, DEMO_EMAIL);
    assert.equal(typeof me.body.plan, 'string');

    const list = await call(service, 'GET', '/devices', { token });
    assert.equal(list.status, 200);
    const byId = Object.fromEntries(list.body.devices.map((d) => [d.id, d]));
    assert.deepEqual(Object.keys(byId).sort(), Object.values(DEMO_PHONES).sort());
    assert.equal(byId[DEMO_PHONES.pixel].isOnline, true);
    assert.equal(byId[DEMO_PHONES.pixel].hasPublicKey, true);
    assert.equal(byId[DEMO_PHONES.galaxy].isOnline, false);
    assert.equal(byId[DEMO_PHONES.work].dashboardAccess, false);
    assert.equal(byId[DEMO_PHONES.work].isOwner, false);
    assert.equal(byId[DEMO_PHONES.work].lastSeenAt, null);
    assert.equal(list.body.devices.filter((d) => d.isDefault).length, 1);
    // A trailing slash names the same list.
    assert.equal((await call(service, 'GET', '/devices/', { token })).body.devices.length, 3);
  });

  test('a phone by id carries its public key when it has one', async () => {
    const pixel = await call(service, 'GET', `/devices/${DEMO_PHONES.pixel}`, { token });
    const key = createPublicKey({ key: Buffer.from(pixel.body.publicKey, 'base64'), format: 'der', type: 'spki' });
    assert.equal(key.asymmetricKeyType, 'rsa');
    assert.equal(key.asymmetricKeyDetails.modulusLength, 2048);
    assert.equal((await call(service, 'GET', `/devices/${DEMO_PHONES.galaxy}`, { token })).body.publicKey, null);
    const missing = await call(service, 'GET', '/devices/no-such-phone', { token });
    assert.equal(missing.status, 404);
    assert.equal(missing.body.code, 'DEVICE_NOT_FOUND');
  });

  test('texts come newest first in pages', async () => {
    const total = service.state.messages().length;
    const first = await call(service, 'GET', '/messages?page=1&limit=100', { token });
    assert.equal(first.status, 200);
    assert.equal(first.body.page, 1);
    assert.equal(first.body.data.length, 100);
    assert.equal(first.body.hasMore, true);
    const second = await call(service, 'GET', '/messages?page=2&limit=100', { token });
    assert.equal(second.body.page, 2);
    assert.equal(second.body.data.length, total - 100);
    assert.equal(second.body.hasMore, false);

    const all = [...first.body.data, ...second.body.data];
    assert.equal(new Set(all.map((m) => m.id)).size, total);
    for (let i = 1; i < all.length; i++) assert.ok(all[i - 1].createdAt >= all[i].createdAt);
    assert.equal((await call(service, 'GET', '/messages?page=9&limit=100', { token })).body.data.length, 0);
  });

  test('filters by number and by phone', async () => {
    const plus = await call(service, 'GET', '/messages?phoneNumber=%2B14155550123&page=1&limit=50', { token });
    assert.ok(plus.body.data.length > 0);
    assert.ok(plus.body.data.every((m) => m.phoneNumber === '+14155550123'));
    assert.ok(plus.body.data.some((m) => m.type === 'incoming') && plus.body.data.some((m) => m.type === 'outgoing'));
    // In a query string a bare "+" stands for a space, so it names no stored number.
    assert.equal((await call(service, 'GET', '/messages?phoneNumber=+14155550123', { token })).body.data.length, 0);

    const filler = await call(service, 'GET', `/messages?phoneNumber=${encodeURIComponent(FILLER_NUMBER)}&page=3&limit=50`, { token });
    assert.equal(filler.body.data.length, 20);
    assert.equal(filler.body.hasMore, false);

    const galaxy = await call(service, 'GET', `/messages?deviceId=${DEMO_PHONES.galaxy}&limit=100`, { token });
    assert.ok(galaxy.body.data.length > 0);
    assert.ok(galaxy.body.data.every((m) => m.deviceId === DEMO_PHONES.galaxy && m.deviceName === 'Galaxy A54'));
  });

  test('bad paging parameters are refused', async () => {
    for (const query of ['page=0', 'page=-1', 'page=x', 'limit=0', 'limit=101', 'limit=2.5']) {
      const res = await call(service, 'GET', `/messages?${query}`, { token });
      assert.equal(res.status, 400, query);
      assert.ok(Array.isArray(res.body.message));
    }
  });

  test('deleting a text', async () => {
    const odd = service.state.addMessage({ id: 'id/with space', deviceId: DEMO_PHONES.pixel, phoneNumber: '+40700000001', message: 'x' });
    const path = `/messages/${encodeURIComponent(odd.id)}`;
    assert.equal((await call(service, 'DELETE', path, { token })).status, 204);
    assert.equal((await call(service, 'DELETE', path, { token })).status, 404);
    assert.equal(service.state.messages().some((m) => m.id === odd.id), false);
    assert.equal((await call(service, 'DELETE', path)).status, 401);
  });

  test('unknown addresses', async () => {
    assert.equal((await call(service, 'GET', '/nothing', { token })).status, 404);
    assert.equal((await call(service, 'GET', '/nothing')).status, 401);
    assert.equal((await fetch(`${service.url}/downloads/desktop/latest.json`)).status, 404);
    assert.equal((await fetch(`${service.url}/_test/state`)).status, 404);
  });
});

test('an instance without demo data has the account but no phones or texts', async () => {
  const empty = await startService({ demoData: false });
  try {
    const { accessToken: token } = await signIn(empty);
    assert.deepEqual((await call(empty, 'GET', '/devices', { token })).body, { devices: [] });
    const page = await call(empty, 'GET', '/messages?page=1&limit=100', { token });
    assert.deepEqual(page.body.data, []);
    assert.equal(page.body.hasMore, false);
  } finally {
    await empty.close();
  }
});
