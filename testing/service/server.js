#!/usr/bin/env node
// Local test service of the Corvantis desktop program.
//
//   node testing/service/server.js [--port N] [--host 127.0.0.1] [--test-hooks]
//        [--access-token-ttl SECONDS] [--filler-messages N] [--releases-dir DIR]
//        [--account demo|large] [--seed N]
//
// Prints "test service listening on http://HOST:PORT" once it accepts connections and runs
// until it gets SIGINT or SIGTERM. Tests import `startService` instead.

import { realpathSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { startService } from './src/service.js';

export { startService, demoPhoneKeys, SEND_BEHAVIOURS } from './src/service.js';
export { DEMO_EMAIL, DEMO_PASSWORD, DEMO_PHONES, DEMO_USER_ID, FILLER_NUMBER } from './src/store.js';
export { LARGE_CONVERSATIONS, LARGE_TEXTS, LARGE_THREAD_NUMBER, LARGE_THREAD_TEXTS, ODD_PHONE_ID } from './src/large-account.js';
export { openEnvelope } from './src/envelope.js';

export const DEFAULT_PORT = 47800;

function usage(message) {
  if (message) console.error(`test service: ${message}`);
  console.error(
    'usage: server.js [--port N] [--host ADDRESS] [--test-hooks] [--access-token-ttl SECONDS] ' +
      '[--filler-messages N] [--releases-dir DIR] [--account demo|large] [--seed N]',
  );
  process.exit(2);
}

function wholeNumber(text, name, { min = 0, max = Number.MAX_SAFE_INTEGER } = {}) {
  if (text === undefined) return undefined;
  if (!/^[0-9]+$/.test(text) || Number(text) < min || Number(text) > max) usage(`${name} must be a whole number from ${min} to ${max}`);
  return Number(text);
}

async function main() {
  let parsed;
  try {
    parsed = parseArgs({
      options: {
        port: { type: 'string' },
        host: { type: 'string' },
        'test-hooks': { type: 'boolean' },
        'access-token-ttl': { type: 'string' },
        'filler-messages': { type: 'string' },
        'releases-dir': { type: 'string' },
        account: { type: 'string' },
        seed: { type: 'string' },
        help: { type: 'boolean', short: 'h' },
      },
      strict: true,
    });
  } catch (err) {
    usage(err.message);
  }
  const { values } = parsed;
  if (values.help) usage();
  if (values.account !== undefined && !['demo', 'large'].includes(values.account)) usage('--account must be demo or large');

  const service = await startService({
    port: wholeNumber(values.port, '--port', { max: 65535 }) ?? DEFAULT_PORT,
    host: values.host ?? '127.0.0.1',
    testHooks: values['test-hooks'] ?? false,
    accessTokenTtlSec: wholeNumber(values['access-token-ttl'], '--access-token-ttl', { min: 1 }),
    fillerMessages: wholeNumber(values['filler-messages'], '--filler-messages', { max: 100000 }),
    releasesDir: values['releases-dir'],
    account: values.account,
    seed: wholeNumber(values.seed, '--seed', { max: 0xffffffff }),
  });
  console.log(`test service listening on ${service.url}`);

  const stop = () => {
    service.close().then(() => process.exit(0));
  };
  process.once('SIGINT', stop);
  process.once('SIGTERM', stop);
}

const invokedDirectly = (() => {
  try {
    return process.argv[1] !== undefined && realpathSync(process.argv[1]) === fileURLToPath(import.meta.url);
  } catch {
    return false;
  }
})();

if (invokedDirectly) {
  main().catch((err) => {
    console.error(`test service: ${err.message}`);
    process.exit(1);
  });
}
