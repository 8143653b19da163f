// The service's HTTP API under /_api.

import { HttpError, pathSegments, readJson, sendJson } from './http.js';
import { publicMessage, publicPhone } from './store.js';

const UNAUTHORIZED = () => new HttpError(401, 'Unauthorized', 'UNAUTHORIZED');

/**
 * @param {object} ctx
 * @param {ReturnType<typeof import('./store.js').createStore>} ctx.store
 * @param {ReturnType<typeof import('./tokens.js').createTokenAuthority>} ctx.tokens
 * @param {object} ctx.state      the instance's observable state (counters and records)
 * @param {object} ctx.options    resolved service options
 * @param {() => number} ctx.now
 */
export function createApi({ store, tokens, state, options, now }) {
  /** e-mail (lower case) → {count, since} of failed sign-ins in the current window */
  const failures = new Map();

  function authenticate(req) {
    const header = req.headers.authorization;
    const match = typeof header === 'string' ? /^Bearer ([^\s]+)$/i.exec(header.trim()) : null;
    if (!match) throw UNAUTHORIZED();
    const check = tokens.verifyAccess(match[1]);
    if (!check.ok) {
      state.counters.refused401 += 1;
      if (check.reason === 'expired') throw new HttpError(401, 'Access token expired', 'TOKEN_EXPIRED');
      throw UNAUTHORIZED();
    }
    return check;
  }

  function throttle(email) {
    const key = email.toLowerCase();
    const entry = failures.get(key);
    if (!entry) return;
    const windowMs = options.loginFailureWindowSec * 1000;
    if (now() - entry.since >= windowMs) {
      failures.delete(key);
      return;
    }
    if (entry.count >= options.loginFailureLimit) {
      const err = new HttpError(429, 'Too many sign-in attempts. Try again later.', 'TOO_MANY_ATTEMPTS');
      err.retryAfterSec = Math.max(1, Math.ceil((entry.since + windowMs - now()) / 1000));
      throw err;
    }
  }

  function noteFailure(email) {
    const key = email.toLowerCase();
    const entry = failures.get(key) ?? { count: 0, since: now() };
    entry.count += 1;
    failures.set(key, entry);
  }

  async function login(req) {
    state.counters.login += 1;
    const body = await readJson(req);
    const problems = [];
    if (!body || typeof body !== 'object' || Array.isArray(body)) {
      problems.push('email must be an email', 'password should not be empty');
    } else {
      if (typeof body.email !== 'string' || !/^[^\s@]+@[^\s@]+$/.test(body.email)) problems.push('email must be an email');
      if (typeof body.password !== 'string' || body.password.length === 0) problems.push('password should not be empty');
    }
    if (problems.length) throw new HttpError(400, problems, 'VALIDATION_FAILED');

    throttle(body.email);
    const user = store.checkCredentials(body.email, body.password);
    if (!user) {
      noteFailure(body.email);
      throw new HttpError(401, 'Invalid email or password.', 'INVALID_CREDENTIALS');
    }
    failures.delete(body.email.toLowerCase());
    const pair = tokens.signIn(user.id);
    return [200, { accessToken: pair.accessToken, refreshToken: pair.refreshToken, user: account(user) }];
  }

  async function refresh(req) {
    state.counters.refresh += 1;
    const body = await readJson(req);
    const token = body && typeof body === 'object' ? body.refreshToken : undefined;
    if (typeof token !== 'string' || token.length === 0) {
      throw new HttpError(400, ['refreshToken should not be empty'], 'VALIDATION_FAILED');
    }
    const result = tokens.refresh(token);
    if (!result.ok) {
      state.counters.refreshRefused += 1;
      if (result.reason === 'reused') {
        throw new HttpError(403, 'This refresh token was already used; the session has been ended.', 'REFRESH_TOKEN_REUSED');
      }
      throw new HttpError(401, 'Refresh token is invalid or expired.', 'INVALID_REFRESH_TOKEN');
    }
    return [200, { accessToken: result.accessToken, refreshToken: result.refreshToken }];
  }

  async function logout(req) {
    state.counters.logout += 1;
    const body = await readJson(req);
    let auth = null;
    let refusal = null;
    try {
      auth = authenticate(req);
    } catch (err) {
      refusal = err;
    }
    // Holding the refresh token is enough to end its session, even when the access token that
    // came with it has expired meanwhile.
    if (body && typeof body === 'object') tokens.revokeByRefreshToken(body.refreshToken);
    if (refusal) throw refusal;
    tokens.revokeSession(auth.sessionId);
    return [204, undefined];
  }

  function account(user) {
    return { id: user.id, email: user.email, firstName: user.firstName, lastName: user.lastName, plan: user.plan };
  }

  function positiveInt(value, name, fallback, max) {
    if (value === null) return fallback;
    if (!/^[1-9][0-9]{0,8}$/.test(value)) throw new HttpError(400, [`${name} must be a positive integer`], 'VALIDATION_FAILED');
    const n = Number(value);
    if (max !== undefined && n > max) throw new HttpError(400, [`${name} must not be greater than ${max}`], 'VALIDATION_FAILED');
    return n;
  }

  function listMessages(userId, query) {
    const page = positiveInt(query.get('page'), 'page', 1);
    const limit = positiveInt(query.get('limit'), 'limit', 20, options.maxPageSize);
    const filter = {};
    const phoneNumber = query.get('phoneNumber');
    if (phoneNumber) filter.phoneNumber = phoneNumber;
    const deviceId = query.get('deviceId');
    if (deviceId) filter.deviceId = deviceId;
    const all = store.messagesOf(userId, filter);
    const data = all.slice((page - 1) * limit, page * limit).map(publicMessage);
    return { data, page, limit, total: all.length, hasMore: page * limit < all.length };
  }

  /**
   * Answers a request whose path begins with /_api.
   * @param {import('node:http').IncomingMessage} req
   * @param {import('node:http').ServerResponse} res
   * @param {URL} url
   */
  return async function handleApi(req, res, url) {
    const segments = pathSegments(url.pathname).slice(1); // drop "_api"
    const route = `${req.method} /${segments.join('/')}`;
    let result;
    if (route === 'POST /auth/login') result = await login(req);
    else if (route === 'POST /auth/refresh') result = await refresh(req);
    else if (route === 'POST /auth/logout') result = await logout(req);
    else {
      const auth = authenticate(req);
      const [first, second, ...rest] = segments;
      const method = req.method;
      if (method === 'GET' && first === 'auth' && second === 'me' && !rest.length) {
        const user = store.findUser(auth.userId);
        if (!user) throw UNAUTHORIZED();
        result = [200, account(user)];
      } else if (method === 'GET' && first === 'devices' && second === undefined) {
        result = [200, { devices: store.phonesOf(auth.userId).map(publicPhone) }];
      } else if (method === 'GET' && first === 'devices' && second !== undefined && !rest.length) {
        const phone = store.findPhone(second, auth.userId);
        if (!phone) throw new HttpError(404, 'Device not found', 'DEVICE_NOT_FOUND');
        result = [200, { ...publicPhone(phone), publicKey: phone.keys ? phone.keys.publicKey : null }];
      } else if (method === 'GET' && first === 'messages' && second === undefined) {
        result = [200, listMessages(auth.userId, url.searchParams)];
      } else if (method === 'DELETE' && first === 'messages' && second !== undefined && !rest.length) {
        if (!store.deleteMessage(second, auth.userId)) throw new HttpError(404, 'Message not found', 'MESSAGE_NOT_FOUND');
        state.counters.deleted += 1;
        result = [204, undefined];
      } else {
        throw new HttpError(404, `Cannot ${method} ${url.pathname}`, 'NOT_FOUND');
      }
    }
    sendJson(res, result[0], result[1]);
  };
}
