// One instance of the local test service: HTTP API, live endpoint, release feed and demo data
// on one origin. Tests start private instances on port 0; server.js starts one from the command
// line.

import { generateKeyPair } from 'node:crypto';
import { createServer } from 'node:http';
import { promisify } from 'node:util';
import { createReleaseFeed } from '../feed.js';
import { createApi } from './api.js';
import { createControl } from './control.js';
import { HttpError, sendError, sendJson } from './http.js';
import { createLive } from './live.js';
import { DEMO_EMAIL, DEMO_PASSWORD, DEMO_PHONES, DEMO_USER_ID, createStore, publicMessage, publicPhone } from './store.js';
import { createTokenAuthority } from './tokens.js';

export const SEND_BEHAVIOURS = Object.freeze(['normal', 'no-answer', 'refuse', 'fail-delivery']);
const MAX_REQUEST_LOG = 500;

let demoKeys;

/**
 * The RSA key pair of the demo phone that publishes a key. Drawn once per process (2048-bit
 * generation takes a noticeable moment) and shared by every instance started in it.
 */
export function demoPhoneKeys() {
  demoKeys ??= promisify(generateKeyPair)('rsa', { modulusLength: 2048, publicExponent: 0x10001 }).then(
    ({ publicKey, privateKey }) => ({
      publicKey: publicKey.export({ type: 'spki', format: 'der' }).toString('base64'),
      privateKey,
    }),
  );
  return demoKeys;
}

/**
 * @typedef {object} ServiceOptions
 * @property {number} [port]                  0 (default) picks a free port
 * @property {string} [host]                  default 127.0.0.1
 * @property {number} [accessTokenTtlSec]     lifetime of access tokens, default 900
 * @property {number} [refreshTokenTtlSec]    lifetime of refresh tokens, default 30 days
 * @property {boolean} [demoData]             false: the demo account without phones or texts
 * @property {'demo'|'large'} [account]       'large': 1,000 conversations and 10,000 texts on the
 *                                            demo phones (src/large-account.js); default 'demo'
 * @property {number} [seed]                  seed of the large account, default 1
 * @property {number} [fillerMessages]        extra texts in the conversation +15550100200
 * @property {number} [maxPageSize]           largest `limit` of GET /messages, default 100
 * @property {number} [loginFailureLimit]     failed sign-ins per e-mail before 429, default 10
 * @property {number} [loginFailureWindowSec] window of that limit, default 900
 * @property {number|null} [deliveryDelayMs]  delay before a sent text is reported delivered
 *                                            (default 800; null: it stays "sent")
 * @property {boolean} [testHooks]            serve the control routes under /_test/
 * @property {any} [corsOrigin]               Socket.IO's `cors.origin`, default true (any origin)
 * @property {string} [releasesDir]           handed to the release feed
 * @property {string} [demoEmail]
 * @property {string} [demoPassword]
 * @property {() => number} [now]             clock in ms for tokens, rate limits and records
 */

/**
 * Starts an instance and resolves once it listens.
 * @param {ServiceOptions} [input]
 */
export async function startService(input = {}) {
  const options = {
    port: 0,
    host: '127.0.0.1',
    accessTokenTtlSec: 900,
    demoData: true,
    fillerMessages: 0,
    maxPageSize: 100,
    loginFailureLimit: 10,
    loginFailureWindowSec: 900,
    deliveryDelayMs: 800,
    testHooks: false,
    corsOrigin: true,
    ...Object.fromEntries(Object.entries(input).filter(([, v]) => v !== undefined)),
  };
  const now = options.now ?? Date.now;
  if (options.account !== undefined && options.account !== 'demo' && options.account !== 'large') {
    throw new TypeError("account must be 'demo' or 'large'");
  }

  const phoneKeys = { [DEMO_PHONES.pixel]: await demoPhoneKeys() };
  const store = createStore({ ...options, now, phoneKeys });
  const tokens = createTokenAuthority({ ...options, now });
  // The handler is installed before Socket.IO attaches, so that Socket.IO can take its own path
  // and pass every other request on to it.
  const httpServer = createServer((req, res) => onRequest(req, res));
  const state = buildState({ store, tokens, options });
  const live = createLive({ httpServer, store, tokens, state, options, now });
  state.attachLive(live);

  const api = createApi({ store, tokens, state, options, now });
  const control = options.testHooks ? createControl(state) : null;
  const feed = createReleaseFeed({ releasesDir: options.releasesDir });

  async function onRequest(req, res) {
    let url;
    try {
      url = new URL(req.url ?? '/', 'http://service.invalid');
    } catch {
      return sendJson(res, 400, { message: 'Bad Request', code: 'BAD_PATH' });
    }
    const entry = {
      method: req.method,
      path: url.pathname + url.search,
      acceptLanguage: req.headers['accept-language'] ?? null,
      userAgent: req.headers['user-agent'] ?? null,
      authorization: typeof req.headers.authorization === 'string',
      status: 0,
    };
    state.requests.push(entry);
    if (state.requests.length > MAX_REQUEST_LOG) state.requests.shift();
    res.on('finish', () => {
      entry.status = res.statusCode;
    });
    try {
      if (url.pathname === '/_api' || url.pathname.startsWith('/_api/')) {
        state.lastAcceptLanguage = entry.acceptLanguage;
        state.lastUserAgent = entry.userAgent;
        await api(req, res, url);
      } else if (control && url.pathname.startsWith('/_test/')) {
        await control(req, res, url);
      } else if (feed.handles(url)) {
        await feed.handle(req, res, url);
      } else if (url.pathname === '/' && req.method === 'GET') {
        res.writeHead(200, { 'Content-Type': 'text/plain; charset=utf-8' });
        res.end('Corvantis test service\n');
      } else {
        throw new HttpError(404, `Cannot ${req.method} ${url.pathname}`, 'NOT_FOUND');
      }
    } catch (err) {
      if (!(err instanceof HttpError)) console.error('test service:', err);
      if (!res.headersSent) sendError(res, err);
      else res.destroy();
    }
  }

  await new Promise((resolve, reject) => {
    httpServer.once('error', reject);
    httpServer.listen(options.port, options.host, () => {
      httpServer.off('error', reject);
      resolve();
    });
  });
  const address = /** @type {import('node:net').AddressInfo} */ (httpServer.address());
  const hostInUrl = address.family === 'IPv6' ? `[${address.address}]` : address.address;
  const url = `http://${hostInUrl}:${address.port}`;

  let closing;
  return {
    url,
    port: address.port,
    host: address.address,
    apiBase: `${url}/_api`,
    socketUrl: url,
    state,
    /** Stops the instance: live connections are ended, the port is freed. */
    close() {
      closing ??= live.close();
      return closing;
    },
  };
}

/**
 * The observable state of an instance and its test hooks.
 * @param {{store: ReturnType<typeof createStore>, tokens: ReturnType<typeof createTokenAuthority>, options: object}} ctx
 */
export function buildState({ store, tokens, options }) {
  /** @type {ReturnType<typeof createLive> | null} */
  let live = null;
  const freshCounters = () => ({
    login: 0,
    refresh: 0,
    refreshRefused: 0,
    logout: 0,
    refused401: 0,
    deleted: 0,
    dashboardAuth: 0,
    authErrors: 0,
    sendSms: 0,
    liveRefused: 0,
  });

  const state = {
    demo: { email: options.demoEmail ?? DEMO_EMAIL, password: options.demoPassword ?? DEMO_PASSWORD, userId: DEMO_USER_ID },
    phoneIds: DEMO_PHONES,
    counters: freshCounters(),
    /** the newest requests: method, path, acceptLanguage, userAgent, authorization (bool), status */
    requests: [],
    lastAcceptLanguage: null,
    lastUserAgent: null,
    /** the newest encrypted text that a phone opened: deviceId, to, message, padLength */
    lastDecrypted: null,
    lastDecryptError: null,
    /** every text handed to a phone: id, deviceId, phoneNumber, text, encrypted, subscriptionId, queued */
    sent: [],
    sendBehaviour: { mode: 'normal', message: undefined },
    /** live connections still to be refused by the server's middleware (see `refuseLiveConnections`) */
    liveRefusalsLeft: 0,
    /** the server ends every live connection as soon as it has authenticated it */
    endLiveSessions: false,
    store,
    tokens,

    attachLive(l) {
      live = l;
    },

    phones: () => store.allPhones.map(publicPhone),
    messages: () => store.messagesOf(DEMO_USER_ID).map(publicMessage),
    addPhone: (fields) => publicPhone(store.addPhone(fields)),
    addMessage: (fields) => publicMessage(store.addMessage(fields)),
    /**
     * Fills the account anew: 'demo' (the small demo set) or 'large' (1,000 conversations,
     * 10,000 texts), with an optional seed for the large one. Live dashboards are told that
     * the texts and phones changed. `reset` goes back to the account of the start.
     */
    reseed(kind, seed) {
      store.reseed(kind, seed);
      live?.emitToUser(DEMO_USER_ID, 'device_added', {});
      live?.emitToUser(DEMO_USER_ID, 'new_message', { direction: 'outgoing', message: {} });
    },

    simulateIncoming: (phoneId, from, text, opts) => live.simulateIncoming(phoneId, from, text, opts),
    setPhoneOnline: (phoneId, online) => live.setPhoneOnline(phoneId, online),
    setDashboardAccess: (phoneId, allowed) => live.setDashboardAccess(phoneId, allowed),
    emitToUser: (event, payload, userId = DEMO_USER_ID) => live.emitToUser(userId, event, payload),
    disconnectAll: () => live.disconnectAll(),
    /**
     * The next `count` live connections (Infinity: all) are refused by the server's middleware
     * with a connect_error "Service unavailable", as during a deploy; counted in `liveRefused`.
     */
    refuseLiveConnections(count) {
      state.liveRefusalsLeft = count;
    },
    /** While `on`, the server ends every live connection right after it has authenticated it. */
    setEndLiveSessions(on) {
      state.endLiveSessions = on === true;
    },
    dropConnections: () => live.dropConnections(),
    liveClients: () => live.clients(),

    /**
     * How the phones answer the next sends: 'normal'; 'no-answer' (no acknowledgement, no event);
     * 'refuse' (success false with `message`); 'fail-delivery' (sent, then failed with `message`).
     */
    setSendBehaviour(mode, message) {
      if (!SEND_BEHAVIOURS.includes(mode)) throw new TypeError(`mode must be one of ${SEND_BEHAVIOURS.join(', ')}`);
      state.sendBehaviour = { mode, message: typeof message === 'string' ? message : undefined };
    },

    /** An access token of the demo account's newest session; `ttlSec` below 0 gives an expired one. */
    issueAccessToken: (opts = {}) => tokens.issueAccessToken(DEMO_USER_ID, opts),
    setAccessTokenTtl: (sec) => tokens.setAccessTokenTtl(sec),
    /** Every access token issued so far is refused with 401; refresh tokens keep working. */
    invalidateAccessTokens: () => tokens.invalidateAccessTokens(),
    /** Every session ends: its access and refresh tokens are refused. */
    revokeSessions: () => tokens.revokeAll(),

    /** Demo data, counters, records and send behaviour back to their state at start. */
    reset() {
      store.reset();
      state.counters = freshCounters();
      state.requests.length = 0;
      state.sent.length = 0;
      state.lastDecrypted = null;
      state.lastDecryptError = null;
      state.lastAcceptLanguage = null;
      state.lastUserAgent = null;
      state.sendBehaviour = { mode: 'normal', message: undefined };
      state.liveRefusalsLeft = 0;
      state.endLiveSessions = false;
    },

    /** A JSON-friendly view for the control route. */
    snapshot() {
      return {
        account: store.account,
        counters: state.counters,
        lastAcceptLanguage: state.lastAcceptLanguage,
        lastUserAgent: state.lastUserAgent,
        lastDecrypted: state.lastDecrypted,
        lastDecryptError: state.lastDecryptError,
        sent: state.sent,
        sendBehaviour: state.sendBehaviour,
        liveClients: live ? live.clients() : null,
        requests: state.requests.slice(-50),
      };
    },
  };
  return state;
}
