// The start gate and the sign-in screen in the real program: what a user sees from the start to
// the main layout and back, against the local test service with a real keyring. The service runs
// on a port of its own behind a small TCP front on the test build's port 47800, so that a test
// can make the service slow or unreachable without losing its state.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { makeRelease } from '../releases/make-release.mjs';
import { startService } from '../service/server.js';
import { DEMO_EMAIL, DEMO_PASSWORD, Program, appImageEnv, makeProfile, programPath, waitFor } from './lib/harness.mjs';

const FRONT_PORT = 47800; // the test build's API origin
const ENTER = '\uE007';
const TAB = '\uE004';
const CREDENTIAL = ['service', 'io.corvantis.desktop', 'account', `refresh-token@127.0.0.1:${FRONT_PORT}`];

// Port 47800 as the program sees it: forwards to the service after `delayMs`, or refuses
// connections while closed.
class Front {
  constructor(target) {
    this.target = target;
    this.delayMs = 0;
    this.sockets = new Set();
    this.server = null;
  }

  open() {
    this.server = net.createServer((client) => {
      this.sockets.add(client);
      client.on('close', () => this.sockets.delete(client));
      client.on('error', () => {});
      setTimeout(() => {
        if (client.destroyed) return;
        const upstream = net.connect(this.target, '127.0.0.1');
        this.sockets.add(upstream);
        upstream.on('close', () => this.sockets.delete(upstream));
        upstream.on('error', () => client.destroy());
        client.on('close', () => upstream.destroy());
        client.pipe(upstream).pipe(client);
      }, this.delayMs);
    });
    return new Promise((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen(FRONT_PORT, '127.0.0.1', resolve);
    });
  }

  close() {
    for (const socket of this.sockets) socket.destroy();
    const server = this.server;
    this.server = null;
    return server ? new Promise((resolve) => server.close(() => resolve())) : Promise.resolve();
  }
}

function storeRefreshToken(token) {
  execFileSync('secret-tool', ['store', '--label=Corvantis test', ...CREDENTIAL], { input: token });
}

function clearRefreshToken() {
  try {
    execFileSync('secret-tool', ['clear', ...CREDENTIAL]);
  } catch {
    // nothing stored
  }
}

const pageText = (program) => program.execute('return document.body.innerText');
const query = (program, selector) => program.execute('return !!document.querySelector(arguments[0])', [selector]);

async function waitForText(program, text, message = text, timeout = 15000) {
  await waitFor(async () => (await pageText(program)).includes(text), { message, timeout });
}

const waitForSignIn = (program, timeout) =>
  waitFor(() => query(program, 'form #email'), { message: 'the sign-in screen', timeout });
const waitForMainLayout = (program, timeout = 30000) =>
  waitFor(() => query(program, 'header [role="status"]'), { message: 'the main layout', timeout });

async function submitSignIn(program, email, password) {
  await program.execute(`document.querySelector('#email').value = ''; document.querySelector('#password').value = ''`);
  await program.typeInto('#email', email);
  await program.typeInto('#password', password + ENTER);
}

const updateToastTitle = (program) =>
  program.execute(`return [...document.querySelectorAll('[data-sonner-toast]')]
    .map((toast) => toast.querySelector('[data-title]')?.textContent ?? '')`);

describe('start gate and sign-in', () => {
  let service;
  let front;
  let program;
  const releases = mkdtempSync(path.join(process.env.DESKTOP_SESSION_DIR ?? '/tmp', 'signin-releases-'));
  const profile = makeProfile('signin');

  before(async () => {
    clearRefreshToken();
    service = await startService({ port: 0, releasesDir: releases });
    front = new Front(service.port);
    await front.open();
  });

  after(async () => {
    await program?.stop();
    await front?.close();
    await service?.close();
    clearRefreshToken();
  });

  // Started as from its AppImage, the program offers the updates that the feed announces.
  async function restart(options = {}) {
    await program?.stop();
    program = await Program.launch({ profile, env: appImageEnv(profile), ...options });
  }

  test('without a kept sign-in the sign-in screen opens, focused on the e-mail field', async () => {
    await restart();
    await waitForSignIn(program);
    assert.equal(await program.execute('return document.activeElement?.id'), 'email');
    const text = await pageText(program);
    assert.match(text, /Sign in to Corvantis/);
    assert.match(text, /Test server: http:\/\/127\.0\.0\.1:47800\/_api/);
    // The language list is the page's native select.
    assert.equal(await program.execute(`return document.querySelector('select[aria-label="Language"]').tagName`), 'SELECT');
  });

  test("a wrong password shows the server's message and keeps what was typed", async () => {
    await submitSignIn(program, DEMO_EMAIL, 'not-the-password');
    const alert = await waitFor(() => program.execute(`return document.querySelector('[role="alert"]')?.textContent`), {
      message: 'the error',
    });
    assert.equal(alert, 'Invalid email or password.');
    assert.equal(await program.execute(`return document.querySelector('#email').value`), DEMO_EMAIL);
    assert.equal(await program.execute(`return document.querySelector('button[type="submit"]').disabled`), false);
  });

  test('an update offered by the feed shows its toast over the sign-in screen', async () => {
    makeRelease({ version: '1.1.0', out: releases, program: programPath });
    assert.deepEqual(await program.invoke('update_check'), { ok: true, value: { enabled: true, ready: '1.1.0' } });
    await waitFor(async () => (await updateToastTitle(program)).includes('Corvantis 1.1.0 is ready'), {
      message: 'the update toast',
    });
    assert.ok(await query(program, 'form #email'), 'still on the sign-in screen');
  });

  test('signing in with the demo account lands in the main layout and remembers the e-mail', async () => {
    await submitSignIn(program, `  ${DEMO_EMAIL} `, DEMO_PASSWORD);
    await waitForMainLayout(program);
    assert.ok(!(await query(program, 'form #email')));
    const prefs = JSON.parse(await program.execute(`return localStorage.getItem('corvantis-prefs')`));
    assert.equal(prefs.lastEmail, DEMO_EMAIL);
  });

  test('a restart lands in the main layout without typing, and an update shows its toast there', async () => {
    await restart();
    await waitForMainLayout(program);
    assert.deepEqual(await program.invoke('update_check'), { ok: true, value: { enabled: true, ready: '1.1.0' } });
    await waitFor(async () => (await updateToastTitle(program)).includes('Corvantis 1.1.0 is ready'), {
      message: 'the update toast over the main layout',
    });
    assert.ok(await query(program, 'header [role="status"]'), 'still on the main layout');
  });

  // The service answers late enough that the starting screen is there when WebDriver first looks.
  test('a slow service shows the starting screen until the session is restored', async () => {
    front.delayMs = 5000;
    try {
      await restart();
      await waitForText(program, 'Opening Corvantis…', 'the starting screen');
      // The starting screen is still: nothing on it animates while the restore runs.
      assert.equal(
        await program.execute(`return document.getAnimations().filter((a) => a.playState === 'running').length`),
        0,
      );
      await waitForMainLayout(program);
    } finally {
      front.delayMs = 0;
    }
  });

  test('with the service stopped the unreachable screen shows, and the main layout follows by itself once it is back', async () => {
    await front.close();
    try {
      await restart();
      await waitForText(program, "Can't reach Corvantis right now", 'the unreachable screen');
      assert.match(await pageText(program), /You're still signed in/);
    } finally {
      await front.open();
    }
    // No click: the retry runs every 15 seconds.
    await waitForMainLayout(program, 40000);
  });

  test('signing out returns to the sign-in screen with the e-mail filled in', async () => {
    await program.execute(`document.querySelector('[aria-label="Your account"]').focus()`);
    await program.pressKey(ENTER);
    await waitFor(
      () =>
        program.execute(`const item = [...document.querySelectorAll('[role="menuitem"]')]
          .find((i) => i.textContent.trim() === 'Sign out');
        if (!item) return false;
        item.focus();
        return document.activeElement === item;`),
      { message: 'the sign-out item' },
    );
    await program.pressKey(ENTER);
    await waitForSignIn(program);
    assert.equal(await program.execute(`return document.querySelector('#email').value`), DEMO_EMAIL);
    assert.equal(await program.execute(`return document.querySelector('#password').value`), '');
  });

  test('the keyboard alone signs in: e-mail, Tab, password, Enter', async () => {
    await program.execute(`const email = document.querySelector('#email'); email.value = ''; email.focus()`);
    await program.typeKeys(DEMO_EMAIL);
    await program.pressKey(TAB);
    assert.equal(await program.execute('return document.activeElement?.id'), 'password');
    await program.typeKeys(DEMO_PASSWORD + ENTER);
    await waitForMainLayout(program);
  });

  test('a kept sign-in that the service refuses shows the starting screen, then the sign-in screen', async () => {
    storeRefreshToken('a-token-the-service-never-gave');
    front.delayMs = 5000;
    try {
      await restart();
      await waitForText(program, 'Opening Corvantis…', 'the starting screen');
      await waitForSignIn(program);
    } finally {
      front.delayMs = 0;
    }
  });
});
