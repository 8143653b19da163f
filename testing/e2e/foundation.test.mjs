// The program starts, serves its page from the custom scheme under the production policy,
// answers the page's commands through the bridge, keeps to one instance and quits cleanly.
import assert from 'node:assert/strict';
import net from 'node:net';
import { after, describe, test } from 'node:test';

import { closeToTray, makeProfile, Program, sleep, startDirect, waitFor, windowState } from './lib/harness.mjs';

describe('foundation', () => {
  let program;
  after(async () => program?.stop());

  test('the page loads from the custom scheme with the policy header', async () => {
    program = await Program.launch();
    const page = await program.execute('return location.href');
    assert.equal(page, 'corvantis://localhost/index.html');
    const head = await program.executeAsync(`
      const done = arguments[0];
      fetch('/').then((r) => done({ status: r.status, csp: r.headers.get('content-security-policy'),
                                    type: r.headers.get('content-type') }),
                      (e) => done({ error: String(e) }));`);
    assert.equal(head.status, 200);
    assert.match(head.type, /^text\/html/);
    assert.match(head.csp, /^default-src 'self'; script-src 'self'( 'sha256-[A-Za-z0-9+/]{43}=')+; /);
    assert.match(head.csp, /connect-src 'self' ipc: http:\/\/ipc\.localhost http:\/\/127\.0\.0\.1:47800 ws:\/\/127\.0\.0\.1:47800;/);
    assert.match(head.csp, /form-action 'none'$/);
    const script = await program.executeAsync(`
      const done = arguments[0];
      fetch('/theme-init.js').then((r) => done({ csp: r.headers.get('content-security-policy'),
        type: r.headers.get('content-type'), cors: r.headers.get('access-control-allow-origin') }));`);
    assert.deepEqual(script, { csp: null, type: 'text/javascript', cors: 'corvantis://localhost' });
    assert.equal(await program.execute('return window.__CORVANTIS_IN_SHELL__'), true);
    assert.equal(await windowState(), 'viewable');
  });

  test('an inline script is blocked', async () => {
    const result = await program.executeAsync(`
      const done = arguments[0];
      let violation = null;
      document.addEventListener('securitypolicyviolation', (e) => { violation = e.violatedDirective; });
      const s = document.createElement('script');
      s.textContent = 'window.__inlineRan = true';
      document.head.appendChild(s);
      setTimeout(() => done({ ran: window.__inlineRan === true, violation }), 200);`);
    assert.equal(result.ran, false);
    assert.match(result.violation, /^script-src/);
  });

  test('the bridge refuses what the table does not answer, with exact texts', async () => {
    const cases = [
      ['no_such_command', {}, 'Command no_such_command not found'],
      ['QUIT_APP', {}, 'Command QUIT_APP not found'],
      ['plugin:nothing|here', {}, 'Command plugin:nothing|here not found'],
      ['set_close_to_tray', { enabled: 'false' },
        'invalid args `enabled` for command `set_close_to_tray`: invalid type: string "false", expected a boolean'],
      ['set_close_to_tray', {},
        'invalid args `enabled` for command `set_close_to_tray`: command set_close_to_tray missing required key enabled'],
      ['store_notify', { title: 't', body: 'b' }, 'not running from the Microsoft Store package'],
    ];
    for (const [command, args, expected] of cases) {
      assert.deepEqual(await program.invoke(command, args), { ok: false, error: expected }, command);
    }
    const bytes = await program.executeAsync(`
      const done = arguments[0];
      window.__CORVANTIS_SHELL__.invoke('set_close_to_tray', new Uint8Array([1, 2])).then(done, done);`);
    assert.equal(bytes, 'command set_close_to_tray expected a value for key enabled but the IPC call used a bytes payload');
    const malformed = await program.executeAsync(`
      const done = arguments[0];
      window.webkit.messageHandlers.shellBridge.postMessage('{not json').then(
        (text) => done(JSON.parse(text)), (e) => done(String(e)));`);
    assert.deepEqual(malformed, {
      ok: false,
      error: 'invalid IPC message: expected a JSON object with a string member `cmd`',
    });
    const frozen = await program.execute(`
      'use strict';
      try { window.__CORVANTIS_SHELL__.invoke = () => 1; } catch {}
      try { window.__CORVANTIS_SHELL__ = {}; } catch {}
      return typeof window.__CORVANTIS_SHELL__.invoke === 'function' &&
             Object.isFrozen(window.__CORVANTIS_SHELL__);`);
    assert.equal(frozen, true);
  });

  test('the bridge refuses arguments nested too deeply and messages too large, and lives on', async () => {
    const deep = 'invalid IPC message: the arguments nest deeper than 128 levels';
    const raw = await program.executeAsync(`
      const done = arguments[0];
      const levels = 500000;
      const text = '{"cmd":"api_request","args":{"body":' + '['.repeat(levels) + ']'.repeat(levels) + '}}';
      window.webkit.messageHandlers.shellBridge.postMessage(text).then(
        (reply) => done(JSON.parse(reply)), (e) => done(String(e)));`);
    assert.deepEqual(raw, { ok: false, error: deep });
    // The same through the page's own bridge, with an object the page built.
    const built = await program.executeAsync(`
      const done = arguments[0];
      let body = {};
      for (let i = 0; i < 5000; i += 1) body = { inner: body };
      window.__CORVANTIS_SHELL__.invoke('api_request', { method: 'GET', path: '/x', body, lang: 'en' })
        .then(() => done('answered'), (e) => done(e));`);
    assert.equal(built, deep);
    const large = await program.executeAsync(`
      const done = arguments[0];
      window.__CORVANTIS_SHELL__.invoke('tray_labels', { open: 'o'.repeat(17 * 1024 * 1024), quit: 'q' })
        .then(() => done('answered'), (e) => done(e));`);
    assert.equal(large, 'invalid IPC message: larger than 16 MiB');
    assert.equal(program.exitCode(), null);
    assert.deepEqual(await program.invoke('tray_labels', { open: 'Open', quit: 'Quit' }), { ok: true, value: null });
  });

  test('a refused set_close_to_tray changes nothing: closing still hides', async () => {
    assert.equal((await program.invoke('set_close_to_tray', { enabled: 'false' })).ok, false);
    await closeToTray();
    assert.equal(program.exitCode(), null);
  });

  test('a second start exits 0 and shows the first window', async () => {
    assert.equal(windowState(), 'hidden');
    const second = startDirect({ args: ['--hidden'], profile: program.profile });
    const { code } = await second.exited;
    assert.equal(code, 0, second.output.join(''));
    await waitFor(() => windowState() === 'viewable', { message: 'the first window to show' });
  });

  test('quit_app ends the program with exit code 0, even while a request waits for the network', async () => {
    // A service that takes the sign-in request and never answers it.
    const silent = net.createServer(() => {});
    await new Promise((resolve) => silent.listen(47800, '127.0.0.1', resolve));
    try {
      await program.execute(`
        window.__signIn = 'waiting';
        window.__CORVANTIS_SHELL__.invoke('session_login',
          { email: 'demo@corvantis.test', password: 'demo-password', lang: 'en' })
          .then(() => { window.__signIn = 'answered'; }, () => { window.__signIn = 'failed'; });
        return true;`);
      await sleep(500);
      assert.equal(await program.execute('return window.__signIn'), 'waiting');
      const asked = Date.now();
      await program.fire('quit_app', {});
      assert.equal(await program.waitForExit(10000), 0);
      assert.ok(Date.now() - asked < 10000);
    } finally {
      silent.close();
    }
    await program.stop();
    program = null;
  });

  test('--hidden leaves the window hidden', async () => {
    program = await Program.launch({ args: ['--hidden'], profile: makeProfile('hidden') });
    await sleep(500);
    assert.equal(windowState(), 'hidden');
    assert.equal(await program.execute('return document.readyState'), 'complete');
  });
});
