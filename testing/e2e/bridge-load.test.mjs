// The command bridge under load, in the real program: many calls in flight at once, and the page
// reloaded over and over while calls are still on their way. Each answer is a value the program
// makes for the page that asked; a fault there damages the program's memory and ends it, so
// each test checks that the program is still running and still answers when the load stops.
import assert from 'node:assert/strict';
import { after, afterEach, before, beforeEach, describe, test } from 'node:test';

import { startService } from '../service/server.js';
import { makeProfile, Program, signInThroughPage, waitFor } from './lib/harness.mjs';

const SERVICE_PORT = 47800; // the test build's dashboard origin
const LOAD_MS = Number(process.env.CORVANTIS_BRIDGE_LOAD_MS ?? 60000);
const IN_FLIGHT = 20;

describe('the command bridge under load', () => {
  let service;
  let program;

  // Each test has a program of its own, signed in, so that one crash does not hide another.
  before(async () => {
    service = await startService({ port: SERVICE_PORT });
  });
  beforeEach(async () => {
    program = await Program.launch({ profile: makeProfile('bridge-load') });
    // The keyring keeps the sign-in of the test before: the page may open signed in.
    const screen = await waitFor(
      () => program.execute(`return document.querySelector('header [role="status"]') ? 'main'
        : document.querySelector('form #email') ? 'sign-in' : null`),
      { timeout: 30000, message: 'the sign-in screen or the main layout' },
    );
    if (screen === 'sign-in') await signInThroughPage(program);
  });
  afterEach(async () => {
    await program?.stop();
    program = null;
  });
  after(async () => {
    await service?.close();
  });

  const running = () => program.exitCode() === null;

  // One round of the page: answers whether the bridge still works.
  const pageAnswers = async () => {
    try {
      return (await program.invoke('server_info')).ok === true;
    } catch {
      return false;
    }
  };

  test(`${IN_FLIGHT} calls in flight at once, for a while`, async () => {
    // The page keeps IN_FLIGHT calls going: each answer starts the next call, until the time is
    // up. It counts answers and failures in a global that the test reads.
    await program.execute(
      `const [inFlight, duration] = arguments;
       const load = { answered: 0, failed: 0, done: false, errors: [] };
       window.__bridgeLoad = load;
       const until = Date.now() + duration;
       const calls = [['server_info', {}], ['session_token', { lang: 'en' }], ['update_state', {}]];
       let started = 0;
       const lane = async () => {
         while (Date.now() < until) {
           const [command, args] = calls[started++ % calls.length];
           try {
             await window.__CORVANTIS_SHELL__.invoke(command, args);
             load.answered += 1;
           } catch (error) {
             load.failed += 1;
             if (load.errors.length < 5) load.errors.push(String(error?.message ?? JSON.stringify(error)));
           }
         }
       };
       Promise.all(Array.from({ length: inFlight }, lane)).then(() => { load.done = true; });
       return true;`,
      [IN_FLIGHT, LOAD_MS],
    );
    const load = await waitFor(
      async () => {
        assert.ok(running(), `the program ended under load (exit ${program.exitCode()})`);
        const state = await program.execute('return window.__bridgeLoad');
        return state?.done ? state : null;
      },
      { timeout: LOAD_MS + 60000, interval: 1000, message: 'the load to end' },
    );
    assert.ok(load.answered > IN_FLIGHT, `answers: ${JSON.stringify(load)}`);
    assert.equal(load.failed, 0, `failures: ${JSON.stringify(load)}`);
    assert.ok(running(), 'the program still runs');
    assert.ok(await pageAnswers(), 'the bridge still answers');
  });

  test('the page reloaded over and over while calls are on their way', async () => {
    const until = Date.now() + LOAD_MS;
    let reloads = 0;
    while (Date.now() < until) {
      // Calls go on in 20 lanes until the page is replaced; once a few dozen were answered the
      // page reloads, cutting off the calls still on their way.
      await program.execute(
        `const load = { answered: 0 };
         window.__bridgeLoad = load;
         const lane = async () => {
           for (;;) {
             await window.__CORVANTIS_SHELL__.invoke('server_info', {}).catch(() => {});
             load.answered += 1;
           }
         };
         for (let i = 0; i < arguments[0]; i += 1) lane();
         return true;`,
        [IN_FLIGHT],
      );
      await waitFor(
        async () => {
          assert.ok(running(), `the program ended after ${reloads} reloads (exit ${program.exitCode()})`);
          return (await program.execute('return window.__bridgeLoad?.answered ?? 0')) >= 2 * IN_FLIGHT;
        },
        { timeout: 30000, interval: 20, message: 'answers before the reload' },
      );
      await program.execute('location.reload(); return true;');
      reloads += 1;
      await waitFor(
        async () => {
          assert.ok(running(), `the program ended after ${reloads} reloads (exit ${program.exitCode()})`);
          try {
            return await program.execute(
              `return document.readyState === 'complete' && !!window.__CORVANTIS_SHELL__ && !window.__bridgeLoad`,
            );
          } catch {
            return false;
          }
        },
        { timeout: 30000, interval: 20, message: `the page back after reload ${reloads}` },
      );
    }
    assert.ok(reloads > 1, `reloads: ${reloads}`);
    assert.ok(running(), 'the program still runs');
    assert.ok(await pageAnswers(), 'the bridge still answers');
  });
});
