// The large account: the demo account filled with 1,000 conversations and 10,000 texts, for the
// benchmarks and for tests of big lists. Everything is drawn from a small seeded generator, so
// one seed gives the same account on every run (times are counted back from the instance's
// clock, so "today" stays today).
//
// What it holds beside the three demo phones (Pixel 8 with SIMs 1 and 2 and a key, Galaxy A54
// with SIMs 1 and 2, the shared Work phone):
// - one conversation of 500 texts (LARGE_THREAD_NUMBER), among the newest conversations;
// - hidden numbers ("[...]"), sealed texts both ways, failed texts with and without an
//   errorMessage, pending texts through the offline Galaxy, and every other status word;
// - a few odd records near the top of the list, as a careless phone or an older service might
//   send them: a text without phoneNumber, one with an unknown status word, one with an empty
//   message, and a phone whose name is not text (with texts through it).

export const LARGE_CONVERSATIONS = 1000;
export const LARGE_TEXTS = 10_000;
/** The conversation of 500 texts. */
export const LARGE_THREAD_NUMBER = '+15550100500';
export const LARGE_THREAD_TEXTS = 500;
/** The phone whose name is a number instead of text. */
export const ODD_PHONE_ID = 'phone-odd-name';

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;
const SPAN = 120 * DAY;

const WORDS = (
  'ok thanks see you tomorrow tonight at the station call me later running late sorry ' +
  'on my way pick up bread and milk meeting moved to three did you get the tickets ' +
  'happy birthday the parcel arrived your code is ready for pickup confirm please ' +
  'mulțumesc pe curând ajung în zece minute programarea dvs este confirmată'
).split(' ');

/** mulberry32: a tiny seeded generator of numbers in [0, 1). */
function generator(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/**
 * Adds the large account's phones and texts to a store that has just been emptied and given
 * the demo phones.
 * @param {{addPhone: Function, addMessage: Function, findPhone: Function}} store
 * @param {{now: number, seed?: number, phoneIds: {pixel: string, galaxy: string, work: string}}} options
 */
export function seedLargeAccount(store, { now, seed = 1, phoneIds }) {
  const random = generator(seed);
  const pick = (list) => list[Math.floor(random() * list.length)];
  const iso = (ms) => new Date(ms).toISOString();
  const sentence = () => {
    const n = 2 + Math.floor(random() * 12);
    const words = [];
    for (let i = 0; i < n; i++) words.push(pick(WORDS));
    const text = words.join(' ');
    return text[0].toUpperCase() + text.slice(1) + pick(['.', '!', '?', '', ' 🙂']);
  };

  store.addPhone({
    id: ODD_PHONE_ID,
    clientId: 'client-odd-name',
    name: 4711,
    isOnline: false,
    lastSeenAt: iso(now - 40 * DAY),
  });
  const talking = [phoneIds.pixel, phoneIds.pixel, phoneIds.pixel, phoneIds.galaxy];

  // The conversations' numbers: mostly mobile numbers of a few countries, some hidden ones.
  const numbers = [LARGE_THREAD_NUMBER];
  const hidden = ['[Private number]', '[Unknown]', '[Withheld]'];
  const taken = new Set(numbers);
  for (let i = 1; numbers.length < LARGE_CONVERSATIONS; i++) {
    let number;
    if (i % 333 === 0) number = hidden[(i / 333 - 1) % hidden.length];
    else {
      const country = pick(['+40 7', '+44 7', '+1 ', '+49 15', '07']);
      const digits = String(Math.floor(random() * 1e9)).padStart(9, '0');
      number = (country + digits).replace(/ /g, '');
    }
    if (!taken.has(number)) {
      taken.add(number);
      numbers.push(number);
    }
  }

  // Texts per conversation: 500 for the long one, the rest spread so the total is exact.
  const counts = numbers.map((_, i) => (i === 0 ? LARGE_THREAD_TEXTS : 1));
  let left = LARGE_TEXTS - counts.reduce((a, b) => a + b, 0);
  while (left > 0) {
    const i = 1 + Math.floor(random() * random() * (numbers.length - 1));
    counts[i] += 1;
    left -= 1;
  }

  // Each conversation's newest text: the long one a few minutes ago, the rest over 120 days,
  // denser toward now.
  const records = [];
  numbers.forEach((number, i) => {
    const newest = i === 0 ? now - 7 * MINUTE : now - Math.floor(random() * random() * SPAN) - MINUTE;
    const device = number.startsWith('[') ? phoneIds.galaxy : pick(talking);
    const sim = 1 + Math.floor(random() * 2);
    let at = newest;
    for (let k = 0; k < counts[i]; k++) {
      const incoming = random() < 0.55;
      const roll = random();
      const fields = {
        deviceId: device,
        phoneNumber: number,
        type: incoming ? 'incoming' : 'outgoing',
        message: sentence(),
        createdAt: iso(at),
      };
      if (incoming) {
        fields.status = 'received';
        fields.receivedAt = iso(at - 1500);
        fields.subscriptionId = sim;
        if (roll < 0.03) {
          fields.isE2EEncrypted = true;
          fields.message = '[E2E encrypted]';
        }
      } else if (roll < 0.04) {
        fields.status = 'failed';
        if (roll < 0.025) fields.errorMessage = pick(['Generic failure', 'No service', 'Radio off']);
      } else if (roll < 0.06) {
        fields.isE2EEncrypted = true;
        fields.message = '[E2E encrypted]';
        fields.status = 'delivered';
      } else if (roll < 0.07) {
        fields.status = 'unconfirmed';
      } else {
        fields.status = k === 0 && roll < 0.2 ? 'sent' : 'delivered';
      }
      records.push(fields);
      at -= MINUTE + Math.floor(random() * random() * 2 * DAY);
      // The long conversation's texts stay within its own last weeks.
      if (i === 0) at = Math.max(at, newest - 40 * DAY + k * MINUTE);
    }
  });

  const byTime = [...records].sort((a, b) => (a.createdAt < b.createdAt ? 1 : -1));
  // The newest few texts through the offline Galaxy are still waiting for it.
  const pending = byTime.filter((r) => r.type === 'outgoing' && r.deviceId === phoneIds.galaxy).slice(0, 12);
  for (const r of pending) r.status = 'pending';

  // Odd records near the top of the list, replacing ordinary texts so the totals stay exact.
  const odd = [
    { phoneNumber: undefined, message: 'A text that lost its number' },
    { status: 'scheduled', type: 'outgoing', message: 'Planned for later' },
    { message: '' },
    { deviceId: ODD_PHONE_ID, message: 'Through a phone whose name is a number' },
  ];
  // Only texts of conversations that keep other texts, so there are still 1,000 conversations.
  const sizes = new Map(numbers.map((n, i) => [n, counts[i]]));
  const others = byTime.filter(
    (r) => r.phoneNumber !== LARGE_THREAD_NUMBER && !r.phoneNumber.startsWith('[') && sizes.get(r.phoneNumber) > 2,
  );
  odd.forEach((change, k) => {
    const target = others[3 + k * 5];
    Object.assign(target, change);
    if (change.type === 'outgoing') {
      delete target.receivedAt;
      delete target.subscriptionId;
    }
    if ('phoneNumber' in change) delete target.phoneNumber;
  });

  for (const fields of records) store.addMessage(fields);
  return { numbers, counts };
}
