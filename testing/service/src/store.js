// The test service's data: the demo account, its phones and its texts, kept in memory.
//
// Records are held with a few internal fields (owner, key pair, what the phone really sent);
// `publicPhone` and `publicMessage` give the shapes that the API hands out.

import { createHash, timingSafeEqual } from 'node:crypto';
import { seedLargeAccount } from './large-account.js';

export const DEMO_EMAIL = 'demo@corvantis.test';
export const DEMO_PASSWORD = 'demo-password';
export const DEMO_USER_ID = 'user-demo';

/** Ids of the demo phones, for tests. */
export const DEMO_PHONES = Object.freeze({
  /** online, default, publishes an RSA key: encrypted sending works */
  pixel: 'phone-pixel',
  /** offline, no key: sends are queued until it comes back */
  galaxy: 'phone-galaxy',
  /** linked through another account, dashboard access off, never seen */
  work: 'phone-work',
});

/** Conversation that `fillerMessages` fills, for paging tests. */
export const FILLER_NUMBER = '+15550100200';

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

function digest(text) {
  return createHash('sha256').update(String(text), 'utf8').digest();
}

/**
 * @typedef {object} PhoneKeys
 * @property {string} publicKey  base64 of the SubjectPublicKeyInfo (DER)
 * @property {import('node:crypto').KeyObject} privateKey
 */

/**
 * @typedef {object} StoreOptions
 * @property {() => number} now
 * @property {boolean} [demoData]        false: the demo account without phones or texts
 * @property {'demo'|'large'} [account]  'large': the demo phones with 1,000 conversations and
 *                                       10,000 texts (large-account.js) instead of the demo texts
 * @property {number} [seed]             seed of the large account's generator, default 1
 * @property {number} [fillerMessages]   extra texts in one conversation (FILLER_NUMBER)
 * @property {string} [demoEmail]
 * @property {string} [demoPassword]
 * @property {Record<string, PhoneKeys>} phoneKeys  key pairs by phone id
 */

/** @param {StoreOptions} options */
export function createStore(options) {
  const now = options.now;
  const demoEmail = options.demoEmail ?? DEMO_EMAIL;
  const demoPassword = options.demoPassword ?? DEMO_PASSWORD;

  const users = [
    {
      id: DEMO_USER_ID,
      email: demoEmail,
      passwordDigest: digest(demoPassword),
      firstName: 'Dana',
      lastName: 'Demo',
      plan: 'pro',
    },
  ];

  /** @type {any[]} */
  let phones = [];
  /** @type {any[]} */
  let messages = [];
  let nextMessage = 1;
  let insertion = 0;
  /** every text, newest first; rebuilt after a text is added or removed */
  let sorted = null;
  /** what the next reset seeds; `reseed` changes it */
  let account = options.account ?? 'demo';
  let seedNumber = options.seed ?? 1;

  const iso = (ms) => new Date(ms).toISOString();

  function addPhone(fields) {
    const phone = {
      id: fields.id ?? `phone-${phones.length + 1}`,
      userId: fields.userId ?? DEMO_USER_ID,
      clientId: fields.clientId ?? `client-${fields.id ?? phones.length + 1}`,
      name: fields.name ?? 'Phone',
      isOnline: fields.isOnline ?? false,
      lastSeenAt: fields.lastSeenAt ?? null,
      isDefault: fields.isDefault ?? false,
      isOwner: fields.isOwner ?? true,
      dashboardAccess: fields.dashboardAccess ?? true,
      sealedOnly: fields.sealedOnly ?? false,
      e2eVersion: fields.e2eVersion ?? 1,
      keys: fields.keys ?? null,
      createdAt: fields.createdAt ?? iso(now() - 60 * DAY),
    };
    phones.push(phone);
    return phone;
  }

  function addMessage(fields) {
    const phone = phones.find((p) => p.id === fields.deviceId) ?? phones[0];
    const type = fields.type ?? 'incoming';
    const createdAt = fields.createdAt ?? iso(now());
    const message = {
      id: fields.id ?? `msg-${String(nextMessage++).padStart(4, '0')}`,
      userId: phone?.userId ?? DEMO_USER_ID,
      phoneNumber: fields.phoneNumber,
      type,
      message: fields.message ?? '',
      status: fields.status ?? (type === 'incoming' ? 'received' : 'sent'),
      createdAt,
      isE2EEncrypted: fields.isE2EEncrypted ?? false,
      deviceId: phone?.id ?? fields.deviceId ?? null,
      deviceName: phone?.name ?? null,
      order: insertion++,
    };
    if (type === 'incoming') message.receivedAt = fields.receivedAt ?? createdAt;
    if (typeof fields.subscriptionId === 'number') message.subscriptionId = fields.subscriptionId;
    if (fields.errorMessage !== undefined) message.errorMessage = fields.errorMessage;
    // What the phone actually sent as SMS (for an encrypted text, its decrypted content).
    if (fields.phoneText !== undefined) message.phoneText = fields.phoneText;
    messages.push(message);
    sorted = null;
    return message;
  }

  function seed() {
    phones = [];
    messages = [];
    sorted = null;
    nextMessage = 1;
    insertion = 0;
    if (options.demoData === false) return;
    const t = now();
    addPhone({
      id: DEMO_PHONES.pixel,
      clientId: 'client-pixel-8',
      name: 'Pixel 8',
      isOnline: true,
      lastSeenAt: iso(t - 2 * MINUTE),
      isDefault: true,
      e2eVersion: 2,
      keys: options.phoneKeys[DEMO_PHONES.pixel] ?? null,
    });
    addPhone({
      id: DEMO_PHONES.galaxy,
      clientId: 'client-galaxy-a54',
      name: 'Galaxy A54',
      isOnline: false,
      lastSeenAt: iso(t - 3 * HOUR - 17 * MINUTE),
      e2eVersion: 1,
    });
    addPhone({
      id: DEMO_PHONES.work,
      clientId: 'client-work-phone',
      name: 'Work phone',
      isOnline: false,
      lastSeenAt: null,
      isOwner: false,
      dashboardAccess: false,
    });

    const fill = Math.max(0, Math.floor(options.fillerMessages ?? 0));
    for (let i = 0; i < fill; i++) {
      // Oldest first, one minute apart, all older than the demo conversations.
      const at = t - 30 * DAY + i * MINUTE;
      addMessage({
        deviceId: DEMO_PHONES.pixel,
        phoneNumber: FILLER_NUMBER,
        type: i % 2 === 0 ? 'incoming' : 'outgoing',
        message: `Filler text ${i + 1}`,
        status: i % 2 === 0 ? 'received' : 'delivered',
        createdAt: iso(at),
      });
    }

    if (account === 'large') {
      seedLargeAccount({ addPhone, addMessage }, { now: t, seed: seedNumber, phoneIds: DEMO_PHONES });
      return;
    }

    const conv = (deviceId, phoneNumber, list) => {
      for (const [ago, type, text, extra = {}] of list) {
        const at = t - ago;
        addMessage({
          deviceId,
          phoneNumber,
          type,
          message: text,
          status: type === 'incoming' ? 'received' : 'delivered',
          // The service records an incoming text a moment after the phone received it.
          createdAt: iso(type === 'incoming' ? at + 2000 : at),
          receivedAt: type === 'incoming' ? iso(at) : undefined,
          ...extra,
        });
      }
    };
    conv(DEMO_PHONES.galaxy, '+40722555019', [
      [2 * DAY + 5 * HOUR, 'incoming', 'Programarea dvs. este confirmată pentru joi, ora 10:00.'],
      [2 * DAY + 4 * HOUR, 'outgoing', 'Confirm, mulțumesc!', { status: 'sent' }],
    ]);
    conv(DEMO_PHONES.pixel, '+447700900461', [
      [6 * DAY + 3 * HOUR, 'outgoing', 'Thanks for the invoice, paying it today.'],
      [6 * DAY + 2 * HOUR, 'incoming', 'Received, thank you!', { subscriptionId: 1 }],
    ]);
    conv(DEMO_PHONES.pixel, '0722123456', [
      [9 * DAY, 'incoming', 'Bună! Coletul a ajuns la recepție.', { subscriptionId: 1 }],
      [9 * DAY - 20 * MINUTE, 'outgoing', 'Mulțumesc, trec să-l iau diseară.'],
      [40 * MINUTE, 'outgoing', 'Poți să mă suni când ajungi?', {
        status: 'failed',
        errorMessage: 'Generic failure: no network service',
      }],
    ]);
    conv(DEMO_PHONES.pixel, '+33612345678', [
      [5 * DAY + 6 * HOUR, 'incoming', 'Bonjour ! Vous êtes toujours intéressé par le vélo ?', { subscriptionId: 1 }],
      [5 * DAY + 5 * HOUR, 'outgoing', 'Yes, can I see it on Sunday?', { status: 'failed' }],
      [5 * DAY + 5 * HOUR - 3 * MINUTE, 'outgoing', 'Yes, can I see it on Sunday?'],
      [4 * DAY + 1 * HOUR, 'incoming', 'Dimanche 11h, parfait.', { subscriptionId: 1 }],
      // A status word that this client does not know yet.
      [4 * DAY, 'outgoing', 'See you there.', { status: 'scheduled' }],
    ]);
    conv(DEMO_PHONES.pixel, '+40744100200', [
      [8 * DAY, 'outgoing', 'Ai primit codul de la ușă?'],
      [7 * DAY + 23 * HOUR, 'incoming', 'Nu încă, mi-l trimiți?', { subscriptionId: 2 }],
      [3 * HOUR, 'incoming', '[E2E encrypted]', { subscriptionId: 2, isE2EEncrypted: true, phoneText: 'Codul nou e 2580' }],
    ]);
    // Through the shared Work phone, which has never connected: the answer still waits for
    // it, and a reply from the desktop goes through a phone of the user's own.
    conv(DEMO_PHONES.work, '+40755000111', [
      [26 * HOUR + 10 * MINUTE, 'incoming', 'Mâine la 9 la birou?', { subscriptionId: 1 }],
      [70 * MINUTE, 'outgoing', 'Da, ajung la 9.', { status: 'pending' }],
    ]);
    conv(DEMO_PHONES.galaxy, '[Private number]', [
      [5 * HOUR, 'incoming', 'Call me back when you can.'],
    ]);
    conv(DEMO_PHONES.pixel, '+14155550123', [
      [3 * DAY + 2 * HOUR, 'incoming', 'Are we still on for Saturday?', { subscriptionId: 1 }],
      [3 * DAY + 2 * HOUR - 4 * MINUTE, 'outgoing', 'Yes! 7pm at the usual place.'],
      [26 * HOUR, 'incoming', 'Running 10 minutes late, sorry 🙈', { subscriptionId: 2 }],
      [25 * HOUR, 'outgoing', 'No problem, see you soon'],
      [2 * HOUR, 'outgoing', '[E2E encrypted]', { isE2EEncrypted: true, phoneText: 'The door code is 4711' }],
      [12 * MINUTE, 'incoming', 'Did you get the tickets?', { subscriptionId: 2 }],
    ]);
  }

  seed();

  const newestFirst = (a, b) =>
    a.createdAt < b.createdAt ? 1 : a.createdAt > b.createdAt ? -1 : b.order - a.order;

  return {
    /** Back to the account that the instance started with. */
    reset() {
      account = options.account ?? 'demo';
      seedNumber = options.seed ?? 1;
      seed();
    },

    /** Seeds the account anew as `kind` ('demo' or 'large'), until the next reset. */
    reseed(kind, seedValue) {
      if (kind !== 'demo' && kind !== 'large') throw new TypeError("account must be 'demo' or 'large'");
      if (seedValue !== undefined && !Number.isSafeInteger(seedValue)) throw new TypeError('seed must be a whole number');
      account = kind;
      seedNumber = seedValue ?? options.seed ?? 1;
      seed();
    },

    get account() {
      return account;
    },

    /** The user whose e-mail (compared without regard to case) and password match, or null. */
    checkCredentials(email, password) {
      const user = users.find((u) => u.email.toLowerCase() === String(email).toLowerCase());
      const given = digest(password);
      // Compare even for an unknown e-mail so that both failures take the same time.
      const matches = timingSafeEqual(given, user?.passwordDigest ?? digest(`${password}\0`));
      return user && matches ? user : null;
    },

    findUser(id) {
      return users.find((u) => u.id === id) ?? null;
    },

    phonesOf(userId) {
      return phones.filter((p) => p.userId === userId);
    },

    findPhone(id, userId) {
      return phones.find((p) => p.id === id && (userId === undefined || p.userId === userId)) ?? null;
    },

    /** All texts of a user, newest first, optionally filtered. */
    messagesOf(userId, filter = {}) {
      sorted ??= [...messages].sort(newestFirst);
      return sorted.filter(
        (m) =>
          m.userId === userId &&
          (filter.phoneNumber === undefined || m.phoneNumber === filter.phoneNumber) &&
          (filter.deviceId === undefined || m.deviceId === filter.deviceId),
      );
    },

    findMessage(id, userId) {
      return messages.find((m) => m.id === id && (userId === undefined || m.userId === userId)) ?? null;
    },

    deleteMessage(id, userId) {
      const index = messages.findIndex((m) => m.id === id && m.userId === userId);
      if (index < 0) return false;
      messages.splice(index, 1);
      sorted = null;
      return true;
    },

    addPhone,
    addMessage,

    get allPhones() {
      return phones;
    },
    get allMessages() {
      return messages;
    },
  };
}

/** A phone as GET /devices lists it. */
export function publicPhone(phone) {
  return {
    id: phone.id,
    clientId: phone.clientId,
    name: phone.name,
    isOnline: phone.isOnline,
    lastSeenAt: phone.lastSeenAt,
    isDefault: phone.isDefault,
    isOwner: phone.isOwner,
    dashboardAccess: phone.dashboardAccess,
    sealedOnly: phone.sealedOnly,
    hasPublicKey: phone.keys !== null,
    e2eVersion: phone.e2eVersion,
    createdAt: phone.createdAt,
  };
}

/** A text as GET /messages lists it. */
export function publicMessage(m) {
  const out = {
    id: m.id,
    phoneNumber: m.phoneNumber,
    type: m.type,
    message: m.message,
    status: m.status,
    createdAt: m.createdAt,
    isE2EEncrypted: m.isE2EEncrypted,
    deviceId: m.deviceId,
    deviceName: m.deviceName,
  };
  if (m.receivedAt !== undefined) out.receivedAt = m.receivedAt;
  if (m.subscriptionId !== undefined) out.subscriptionId = m.subscriptionId;
  if (m.errorMessage !== undefined) out.errorMessage = m.errorMessage;
  return out;
}
