// The shell's facilities as the page uses them in the test build: the permission set's
// refusals, the link opener and its scope (with a recording default browser), notifications to a
// notification server on the bus, and start at login.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { installRecordingBrowser, NotificationWatch } from './lib/desktop.mjs';
import { makeProfile, Program, programPath, sleep, waitFor } from './lib/harness.mjs';

// The test build's dashboard and public web site (the local test service).
const dashboard = 'http://127.0.0.1:47800';

describe('facilities', () => {
  let program;
  let browser;
  before(async () => {
    const profile = makeProfile('facilities');
    browser = installRecordingBrowser(profile);
    program = await Program.launch({ profile });
  });
  after(async () => program?.stop());

  test('commands outside the permission set are refused with the ACL text', async () => {
    for (const command of ['plugin:window|close', 'plugin:app|exit', 'plugin:updater|check',
      'plugin:window|set_title', 'plugin:opener|open_path']) {
      assert.deepEqual(await program.invoke(command, { label: 'main' }),
        { ok: false, error: `Command ${command} not allowed by ACL` }, command);
    }
    assert.deepEqual(await program.invoke('plugin:window|fly', {}),
      { ok: false, error: 'Command plugin:window|fly not found' });
    for (const command of ['plugin:window|show', 'plugin:window|set_focus', 'plugin:window|unminimize']) {
      assert.deepEqual(await program.invoke(command, { label: 'main' }), { ok: true, value: null }, command);
    }
  });

  test('bad arguments are refused with a clear text', async () => {
    assert.deepEqual(await program.invoke('plugin:opener|open_url', { url: 42 }), {
      ok: false,
      error: 'invalid args `url` for command `open_url`: expected an address (a string), found a number (42)',
    });
    assert.deepEqual(
      await program.invoke('plugin:event|listen', { event: 'update-ready', target: { kind: 'Bogus' }, handler: 1 }),
      { ok: false, error: 'unknown event target: {"kind":"Bogus"}' });
    assert.deepEqual(await program.invoke('plugin:window|show', { label: 5 }), {
      ok: false,
      error: 'invalid args `label` for command `show`: expected a window label (a string), found a number (5)',
    });
    await sleep(300);
    assert.deepEqual(browser.opened(), []);
  });

  test('open_url opens the dashboard in the default browser, and nothing outside its scope', async () => {
    const page = `${dashboard}/forgot-password`;
    assert.deepEqual(await program.invoke('plugin:opener|open_url', { url: page }), { ok: true, value: null });
    await waitFor(() => browser.opened().includes(page), { message: 'the browser to be started' });
    for (const url of ['mailto:help@corvantis.io', 'tel:+40700000000', 'https://evil.example/page']) {
      assert.deepEqual(await program.invoke('plugin:opener|open_url', { url }),
        { ok: false, error: `Not allowed to open url ${url}` }, url);
    }
    await sleep(300);
    assert.deepEqual(browser.opened(), [page]);
  });

  test('a click on an outside link goes to the browser and the page stays', async () => {
    const clicked = await program.execute(`
      const link = document.createElement('a');
      link.href = arguments[0];
      link.target = '_blank';
      link.textContent = 'register';
      document.body.appendChild(link);
      link.click();
      const plain = document.createElement('a');
      plain.href = 'https://evil.example/elsewhere';
      plain.textContent = 'elsewhere';
      document.body.appendChild(plain);
      plain.click();
      return true;`, [`${dashboard}/register`]);
    assert.equal(clicked, true);
    await waitFor(() => browser.opened().includes(`${dashboard}/register`), { message: 'the link to open' });
    await sleep(500);
    assert.equal(await program.execute('return location.href'), 'corvantis://localhost/index.html');
    assert.ok(!browser.opened().some((url) => url.includes('evil.example')));
  });

  test('a notification reaches the notification server with its title and body', async () => {
    const watch = await NotificationWatch.start();
    try {
      assert.deepEqual(await program.invoke('plugin:notification|is_permission_granted'), { ok: true, value: true });
      assert.deepEqual(
        await program.invoke('plugin:notification|notify', { options: { title: 'Ana', body: 'Ajung la 7' } }),
        { ok: true, value: null });
      await waitFor(() => watch.notifications().length >= 1, { message: 'the Notify call' });
      assert.deepEqual(watch.notifications()[0], ['Corvantis', 'Ana', 'Ajung la 7']);
      // The page's own Notification object takes the same road.
      const permission = await program.executeAsync(`
        const done = arguments[0];
        Notification.requestPermission().then((answer) => {
          new Notification('Ion', { body: 'Bună!' });
          done(answer);
        });`);
      assert.equal(permission, 'granted');
      await waitFor(() => watch.notifications().length >= 2, { message: 'the second Notify call' });
      assert.deepEqual(watch.notifications()[1], ['Corvantis', 'Ion', 'Bună!']);
    } finally {
      await watch.stop();
    }
  });

  test('start at login writes and removes the autostart entry', async () => {
    const entry = path.join(program.profile.env.XDG_CONFIG_HOME, 'autostart', 'io.corvantis.desktop.desktop');
    assert.deepEqual(await program.invoke('plugin:autostart|is_enabled'), { ok: true, value: false });
    assert.deepEqual(await program.invoke('plugin:autostart|enable'), { ok: true, value: null });
    assert.ok(existsSync(entry));
    const exec = readFileSync(entry, 'utf8').match(/^Exec=(.*)$/m)?.[1];
    assert.equal(exec, `${path.resolve(programPath)} --hidden`);
    assert.deepEqual(await program.invoke('plugin:autostart|is_enabled'), { ok: true, value: true });
    assert.deepEqual(await program.invoke('plugin:autostart|disable'), { ok: true, value: null });
    assert.ok(!existsSync(entry));
    assert.deepEqual(await program.invoke('plugin:autostart|is_enabled'), { ok: true, value: false });
  });
});
