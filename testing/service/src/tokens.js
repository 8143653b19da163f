// Access and refresh tokens of the test service.
//
// Access tokens are compact JWTs signed with HS256 under a secret drawn when the token authority
// is created, so tokens never outlive the process that issued them. Each carries the session id
// (`sid`) it belongs to: signing out or revoking a session refuses its access tokens at once,
// even before they expire.
//
// Refresh tokens are opaque random texts, single use: every renewal replaces the one presented.
// Presenting a token that was already replaced is treated as theft of the session, so the whole
// session (every token descended from the same sign-in) is revoked.

import { createHmac, randomBytes, randomUUID, timingSafeEqual } from 'node:crypto';

const JWT_HEADER = base64url(JSON.stringify({ alg: 'HS256', typ: 'JWT' }));

/** @param {Buffer|string} data */
function base64url(data) {
  return Buffer.from(data).toString('base64url');
}

/**
 * @typedef {object} Session
 * @property {string} id
 * @property {string} userId
 * @property {boolean} revoked
 * @property {string} currentRefresh   the one refresh token of this session that is still valid
 * @property {number} refreshExpiresAt ms since the epoch
 */

/**
 * @typedef {object} TokenOptions
 * @property {number} [accessTokenTtlSec]  lifetime of access tokens (default 900 s)
 * @property {number} [refreshTokenTtlSec] lifetime of refresh tokens (default 30 days)
 * @property {() => number} [now]          clock in ms since the epoch (default Date.now)
 */

/**
 * Creates the token authority of one service instance.
 * @param {TokenOptions} [options]
 */
export function createTokenAuthority(options = {}) {
  const secret = randomBytes(32);
  const now = options.now ?? Date.now;
  let accessTtlSec = options.accessTokenTtlSec ?? 900;
  const refreshTtlMs = (options.refreshTokenTtlSec ?? 30 * 24 * 3600) * 1000;

  /** @type {Map<string, Session>} */
  const sessions = new Map();
  /** refresh token → session id, for current and already-used tokens alike */
  const refreshIndex = new Map();
  // Access tokens carry the generation they were issued in; tokens of an older generation are
  // refused (see invalidateAccessTokens).
  let generation = 0;

  function sign(payload) {
    const body = `${JWT_HEADER}.${base64url(JSON.stringify(payload))}`;
    const signature = createHmac('sha256', secret).update(body).digest('base64url');
    return `${body}.${signature}`;
  }

  /**
   * @param {Session} session
   * @param {{ttlSec?: number}} [opts]
   */
  function accessTokenFor(session, opts = {}) {
    const iat = Math.floor(now() / 1000);
    const ttl = opts.ttlSec ?? accessTtlSec;
    return sign({
      sub: session.userId,
      sid: session.id,
      gen: generation,
      iat,
      exp: iat + Math.round(ttl),
      jti: randomUUID(),
    });
  }

  function newRefreshToken(session) {
    const token = randomBytes(32).toString('base64url');
    session.currentRefresh = token;
    session.refreshExpiresAt = now() + refreshTtlMs;
    refreshIndex.set(token, session.id);
    return token;
  }

  return {
    /** Starts a session for a user and returns its first token pair. */
    signIn(userId) {
      const session = { id: randomUUID(), userId, revoked: false, currentRefresh: '', refreshExpiresAt: 0 };
      sessions.set(session.id, session);
      return { accessToken: accessTokenFor(session), refreshToken: newRefreshToken(session), sessionId: session.id };
    },

    /**
     * Replaces a refresh token with a new pair.
     * @returns {{ok: true, accessToken: string, refreshToken: string, userId: string}
     *   | {ok: false, reason: 'unknown' | 'expired' | 'revoked' | 'reused'}}
     */
    refresh(refreshToken) {
      const sessionId = typeof refreshToken === 'string' ? refreshIndex.get(refreshToken) : undefined;
      const session = sessionId ? sessions.get(sessionId) : undefined;
      if (!session) return { ok: false, reason: 'unknown' };
      if (session.revoked) return { ok: false, reason: 'revoked' };
      if (session.currentRefresh !== refreshToken) {
        session.revoked = true;
        return { ok: false, reason: 'reused' };
      }
      if (session.refreshExpiresAt <= now()) {
        session.revoked = true;
        return { ok: false, reason: 'expired' };
      }
      return {
        ok: true,
        accessToken: accessTokenFor(session),
        refreshToken: newRefreshToken(session),
        userId: session.userId,
      };
    },

    /** Ends the session that a refresh token belongs to; unknown tokens are ignored. */
    revokeByRefreshToken(refreshToken) {
      const sessionId = typeof refreshToken === 'string' ? refreshIndex.get(refreshToken) : undefined;
      const session = sessionId ? sessions.get(sessionId) : undefined;
      if (session) session.revoked = true;
      return session?.id ?? null;
    },

    revokeSession(sessionId) {
      const session = sessions.get(sessionId);
      if (session) session.revoked = true;
    },

    revokeAll() {
      for (const session of sessions.values()) session.revoked = true;
    },

    /**
     * Checks an access token.
     * @returns {{ok: true, userId: string, sessionId: string, exp: number}
     *   | {ok: false, reason: 'malformed' | 'signature' | 'expired' | 'revoked'}}
     */
    verifyAccess(token) {
      if (typeof token !== 'string') return { ok: false, reason: 'malformed' };
      const parts = token.split('.');
      if (parts.length !== 3 || parts[0] !== JWT_HEADER) return { ok: false, reason: 'malformed' };
      const expected = createHmac('sha256', secret).update(`${parts[0]}.${parts[1]}`).digest();
      let given;
      try {
        given = Buffer.from(parts[2], 'base64url');
      } catch {
        return { ok: false, reason: 'signature' };
      }
      if (given.length !== expected.length || !timingSafeEqual(given, expected)) {
        return { ok: false, reason: 'signature' };
      }
      let payload;
      try {
        payload = JSON.parse(Buffer.from(parts[1], 'base64url').toString('utf8'));
      } catch {
        return { ok: false, reason: 'malformed' };
      }
      const nowSec = now() / 1000;
      if (typeof payload.exp !== 'number' || payload.exp <= nowSec) return { ok: false, reason: 'expired' };
      const session = sessions.get(payload.sid);
      if (!session || session.revoked || payload.gen !== generation) return { ok: false, reason: 'revoked' };
      return { ok: true, userId: payload.sub, sessionId: payload.sid, exp: payload.exp };
    },

    /**
     * Issues an access token for the newest live session of a user (test hook), e.g. one that
     * has already expired with `ttlSec` below zero. Returns null when the user has no session.
     */
    issueAccessToken(userId, opts = {}) {
      const live = [...sessions.values()].filter((s) => s.userId === userId && !s.revoked);
      const session = live.at(-1);
      return session ? accessTokenFor(session, opts) : null;
    },

    /** Refuses every access token issued so far; refresh tokens stay valid. */
    invalidateAccessTokens() {
      generation += 1;
    },

    setAccessTokenTtl(sec) {
      accessTtlSec = sec;
    },

    get accessTokenTtlSec() {
      return accessTtlSec;
    },
  };
}
