// The page's web process ending, and the page being replaced, as the real program lives through
// them: the process is killed as a crash would end it, the page comes back on its own (a few
// times a minute, then a message says why, and any way out of it but Quit brings the page
// back, as does showing the window), and events of an earlier page never reach the callbacks of
// the page that replaced it.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';

import { startService } from '../service/server.js';
import { TrayPanel } from './lib/desktop.mjs';
import { makeProfile, Program, signInThroughPage, sleep, startDirect, waitFor, xwin } from './lib/harness.mjs';

const GIVE_UP_TITLE = "Corvantis: the window's content stopped";
const SERVICE_PORT = 47800; // the test build's dashboard origin

// The program's own process id, as the wrapper wrote it down.
const programPid = (program) => Number(readFileSync(`${program.exitFile}.pid`, 'utf8').trim());

// The program's descendants: [pid, name, chain of ancestor names up to the program].
function descendants(root) {
  const parents = new Map();
  const names = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      parents.set(Number(entry), ppid);
      names.set(Number(entry), name);
    } catch {
      // the process ended meanwhile
    }
  }
  const found = [];
  for (const [pid, name] of names) {
    const chain = [];
    for (let p = parents.get(pid); p; p = parents.get(p)) {
      if (p === root) {
        found.push([pid, name, chain]);
        break;
      }
      chain.push(names.get(p));
    }
  }
  return found;
}

// The web processes among the program's descendants (their name is cut to 15 characters).
const webProcesses = (root) =>
  descendants(root).filter(([, name]) => name.startsWith('WebKitWebProces')).map(([pid]) => pid);

// Waits until the page answers through the bridge again.
const pageAnswers = (program, message) =>
  waitFor(async () => {
    try {
      return (await program.invoke('update_state')).ok;
    } catch {
      return false;
    }
  }, { timeout: 30000, message });

// WebDriver gives up its session when the page's process ends, so the page's own work shows
// that it is back: a signed-in page that starts opens its live connection to the service and
// authenticates it. Waits for one more of those than `before`.
const pageIsBack = (service, before, message) =>
  waitFor(() => service.state.counters.dashboardAuth > before, { timeout: 30000, message });

// Ends the page's web process as a crash would, once more than the restarts a minute allow: the
// page comes back after each end but the last, after which the message says why. `killed` keeps
// the processes ended so far (they linger a moment after the kill).
async function crashUntilMessage(program, service, killed) {
  const pid = programPid(program);
  const nextWebProcess = (step) =>
    waitFor(() => webProcesses(pid).find((p) => !killed.has(p)), { message: `a web process (${step})` });
  for (let restart = 1; restart <= 3; restart++) {
    const web = await nextWebProcess(restart);
    const starts = service.state.counters.dashboardAuth;
    process.kill(web, 'SIGKILL');
    killed.add(web);
    await pageIsBack(service, starts, `the page after restart ${restart}`);
    assert.ok(await nextWebProcess(`after restart ${restart}`));
    assert.equal(program.exitCode(), null);
    assert.notEqual(xwin('state', GIVE_UP_TITLE), 'viewable');
  }
  // A fourth end within the minute: no more restarts, a message instead, and the program runs on.
  const web = await nextWebProcess('the last');
  process.kill(web, 'SIGKILL');
  killed.add(web);
  await waitFor(() => xwin('state', GIVE_UP_TITLE) === 'viewable', { message: 'the message' });
}

describe('page recovery', () => {
  let service;
  let program;
  const killed = new Set();
  before(async () => {
    service = await startService({ port: SERVICE_PORT });
  });
  after(async () => {
    await program?.stop();
    await service?.close();
  });

  test('events of an earlier page never reach a callback of the page that replaced it', async () => {
    program = await Program.launch({ profile: makeProfile('page-events') });
    await signInThroughPage(program);
    await pageAnswers(program, 'the page');
    // The first page listens with a callback id that the next page will hand out again.
    const handler = await program.executeAsync(`const done = arguments[0];
      const shell = window.__CORVANTIS_SHELL__;
      const handler = shell.callback(() => {});
      shell.invoke('plugin:event|listen', { event: 'page-probe', target: { kind: 'Any' }, handler })
        .then(() => done(handler), (error) => done(String(error)));`);
    assert.equal(typeof handler, 'number', String(handler));

    await program.execute('location.reload();');
    await pageAnswers(program, 'the reloaded page');
    const heard = await program.executeAsync(`const [upTo, done] = arguments;
      const shell = window.__CORVANTIS_SHELL__;
      window.__heard = [];
      // Every callback id up to the earlier page's one (and a few more) now belongs to this page.
      for (let id = 0; id < upTo + 5; id = shell.callback((m) => window.__heard.push(m)));
      shell.invoke('plugin:event|emit', { event: 'page-probe', payload: 'for the earlier page' })
        .then(() => setTimeout(() => done(window.__heard), 500), (error) => done(String(error)));`, [handler]);
    assert.deepEqual(heard, []);

    // The new page's own listeners do hear it.
    const own = await program.executeAsync(`const done = arguments[0];
      const shell = window.__CORVANTIS_SHELL__;
      const got = [];
      const handler = shell.callback((m) => got.push(m.payload));
      shell.invoke('plugin:event|listen', { event: 'page-probe', target: { kind: 'Any' }, handler })
        .then(() => shell.invoke('plugin:event|emit', { event: 'page-probe', payload: 'mine' }))
        .then(() => setTimeout(() => done(got), 500), (error) => done(String(error)));`);
    assert.deepEqual(own, ['mine']);
  });

  test('a web process that ends is replaced, a few times a minute, then a message says why', async () => {
    const tray = await TrayPanel.find(program);
    const pid = programPid(program);
    // The page runs inside WebKit's sandbox: its process is started through bubblewrap.
    const sandboxed = descendants(pid).filter(([, name]) => name.startsWith('WebKitWebProces'));
    assert.ok(sandboxed.length > 0 && sandboxed.every(([, , chain]) => chain.includes('bwrap')),
      JSON.stringify(sandboxed));
    await crashUntilMessage(program, service, killed);
    await sleep(1000);
    assert.equal(program.exitCode(), null);
    assert.equal(webProcesses(pid).find((p) => !killed.has(p)), undefined, 'no fifth page process');
    assert.deepEqual(tray.labels(), ['Open Corvantis', 'Quit'], 'the tray still answers');
  });

  test('dismissing the message with Escape loads the page again', async () => {
    // The message of the test above is still open over a window without its page.
    assert.equal(xwin('state', GIVE_UP_TITLE), 'viewable');
    const starts = service.state.counters.dashboardAuth;
    // Escape as the user presses it in the message; pressed again while the message stays.
    await waitFor(() => {
      if (xwin('state', GIVE_UP_TITLE) !== 'viewable') return true;
      try {
        xwin('key', GIVE_UP_TITLE, 'Escape');
      } catch {
        // the message closed between the look and the key press
      }
      return false;
    }, { message: 'the message to close' });
    await pageIsBack(service, starts, 'the page after Escape');
    assert.ok(webProcesses(programPid(program)).some((p) => !killed.has(p)), 'a new page process');
    assert.equal(program.exitCode(), null);
  });

  test('a second start while the page is gone loads it again and closes the message', async () => {
    await crashUntilMessage(program, service, killed);
    const starts = service.state.counters.dashboardAuth;
    const second = startDirect({ profile: program.profile });
    assert.equal((await second.exited).code, 0, second.output.join(''));
    await pageIsBack(service, starts, 'the page after the second start');
    assert.ok(webProcesses(programPid(program)).some((p) => !killed.has(p)), 'a new page process');
    assert.notEqual(xwin('state', GIVE_UP_TITLE), 'viewable');
  });
});
