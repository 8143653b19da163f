// The signed-in window in the real program: the demo account signs in through the page and lands
// in the main layout, whose live pill reaches "Connected", and again after the server refused the
// live connection; the account menu shows the account;
// Settings switches theme and language at once, turns start at login on and off (the autostart
// entry appears and goes) and close-to-tray off (closing the window then ends the program).
import assert from 'node:assert/strict';
import { existsSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { startService } from '../service/server.js';
import { DEMO_EMAIL, Program, requestWindowClose, signInThroughPage, sleep, waitFor } from './lib/harness.mjs';

const SERVICE_PORT = 47800; // the test build's dashboard origin
const ENTER = '\uE007';
const ESCAPE = '\uE00C';
const SPACE = '\uE00D';
const TAB = '\uE004';
const CONTROL = '\uE009';
const SHIFT = '\uE008';

describe('main layout in the real program', () => {
  let service;
  let program;

  const count = (selector) => program.execute('return document.querySelectorAll(arguments[0]).length', [selector]);
  const textOf = (selector) =>
    program.execute('return document.querySelector(arguments[0])?.textContent ?? null', [selector]);
  const backgroundOf = (selector) =>
    program.execute('return getComputedStyle(document.querySelector(arguments[0])).backgroundColor', [selector]);
  const dialogTitle = () => textOf('[role="dialog"] [data-slot="dialog-title"]');

  // Focuses the first element that matches the selector and whose text or accessible name is
  // `name`, then presses a key on it as real keyboard input.
  async function press(selector, name, key = ENTER) {
    await program.focusNamed(selector, name);
    await program.pressKey(key);
  }

  async function openSettings() {
    await press('header button', 'Settings');
    await waitFor(() => count('[role="dialog"]'), { message: 'Settings' });
  }

  async function closeDialog() {
    await program.pressKey(ESCAPE);
    await waitFor(async () => (await count('[role="dialog"]')) === 0, { message: 'the dialog to close' });
  }

  const switchState = (id) =>
    program.execute(
      `const control = document.getElementById(arguments[0]);
       return control && { checked: control.getAttribute('aria-checked') === 'true', disabled: control.disabled }`,
      [id],
    );

  before(async () => {
    service = await startService({ port: SERVICE_PORT });
    program = await Program.launch();
  });
  after(async () => {
    await program?.stop();
    await service?.close();
  });

  test('signing in with the demo account lands in the main layout with the live pill online', async () => {
    await signInThroughPage(program);
    assert.equal(await textOf('main'), 'Choose a conversationOr write to a new number.New text');
    const pill = await waitFor(
      async () => {
        const state = await program.execute(
          `const pill = document.querySelector('header [role="status"]');
           return { state: pill.dataset.state, text: pill.textContent }`,
        );
        return state.state === 'online' && state;
      },
      { timeout: 30000, message: 'the live pill to go online' },
    );
    assert.deepEqual(pill, { state: 'online', text: 'Connected' });
    // Nothing animates while the window is idle and online.
    assert.equal(
      await program.execute(`return document.getAnimations().filter((a) => a.playState === 'running').length`),
      0,
    );
  });

  test('the live pill comes back after the server ends the connection and refuses it twice', async () => {
    const pillState = () => program.execute(`return document.querySelector('header [role="status"]').dataset.state`);
    service.state.refuseLiveConnections(2);
    service.state.disconnectAll();
    await waitFor(async () => (await pillState()) === 'offline', { message: 'the live pill offline' });
    // The page tries again after waits of 0.5 to 1.5, 1 to 3 and 2 to 6 s.
    await waitFor(async () => (await pillState()) === 'online', { timeout: 30000, message: 'the live pill online again' });
    assert.equal(service.state.counters.liveRefused, 2);
    assert.equal(await textOf('header [role="status"]'), 'Connected');
  });

  test('the header is reachable with Tab: settings button and account menu', async () => {
    await program.execute(`document.activeElement?.blur()`);
    const reached = [];
    for (let i = 0; i < 4; i++) {
      await program.pressKey(TAB);
      reached.push(await program.execute(`return document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.textContent`));
    }
    // Then the sidebar: its search field and its New text button.
    assert.deepEqual(reached, ['Settings', 'Your account', 'Search or type a number', 'New text']);
  });

  test("the account menu shows the demo account's name, plan and e-mail and is at least 14rem wide", async () => {
    assert.equal(await textOf('header [aria-label="Your account"]'), 'DD');
    await press('header button', 'Your account');
    await waitFor(() => count('[role="menu"]'), { message: 'the account menu' });
    const menu = await program.execute(`
      const menu = document.querySelector('[role="menu"]');
      const heading = menu.querySelector('[data-slot="dropdown-menu-label"]');
      return { lines: [...heading.children].map((line) => line.textContent),
               items: [...menu.querySelectorAll('[role="menuitem"]')].map((item) => item.textContent),
               // The layout width: the opening animation scales the box for a moment.
               width: menu.offsetWidth,
               rem: parseFloat(getComputedStyle(document.documentElement).fontSize) }`);
    assert.deepEqual(menu.lines, ['Dana Demo', DEMO_EMAIL, 'Plan: Pro']);
    assert.deepEqual(menu.items, ['Settings', 'Open the dashboard', 'Sign out', 'Quit Corvantis']);
    assert.ok(menu.width >= 14 * menu.rem, `menu width ${menu.width}`);
    await program.pressKey(ESCAPE);
    await waitFor(async () => (await count('[role="menu"]')) === 0, { message: 'the menu to close' });
  });

  test('Ctrl+N and Ctrl+Shift+N open the New text dialog, also from a text field', async () => {
    // A text field of the page's own kind, standing in for the search field and the composer.
    await program.execute(
      `const field = document.createElement('input'); field.id = 'probe-field'; document.body.append(field);`,
    );
    const cases = [
      ['nothing focused', 'document.activeElement?.blur()', [CONTROL], 'n'],
      ['a text field focused', `document.getElementById('probe-field').focus()`, [CONTROL], 'n'],
      ['a text field focused, with Shift', `document.getElementById('probe-field').focus()`, [CONTROL, SHIFT], 'N'],
    ];
    for (const [name, focusScript, modifiers, key] of cases) {
      await program.execute(focusScript);
      await program.pressChord(modifiers, key);
      await waitFor(async () => (await dialogTitle()) === 'New text', { message: `the New text dialog (${name})` });
      await closeDialog();
    }
    assert.equal(await program.execute(`return document.getElementById('probe-field').value`), '');
    // Without Control the key types as usual.
    await program.execute(`document.getElementById('probe-field').focus()`);
    await program.pressKey('n');
    assert.equal(await program.execute(`return document.getElementById('probe-field').value`), 'n');
    assert.equal(await count('[role="dialog"]'), 0);
    await program.execute(`document.getElementById('probe-field').remove()`);
  });

  test('Settings switches the theme: every colour of the page follows at once', async () => {
    await openSettings();
    const light = { header: await backgroundOf('header'), dialog: await backgroundOf('[role="dialog"]') };
    assert.deepEqual(light, { header: 'rgb(255, 255, 255)', dialog: 'rgb(255, 255, 255)' });
    await press('[role="radiogroup"][aria-label="Appearance"] [role="radio"]', 'Dark');
    await waitFor(() => program.execute(`return document.documentElement.classList.contains('dark')`), {
      message: 'the dark class',
    });
    // The dialog's own 100 ms transition (its open animation's duration) also eases its colours.
    const darkColours = async () => ({ header: await backgroundOf('header'), dialog: await backgroundOf('[role="dialog"]') });
    await waitFor(async () => (await darkColours()).dialog === 'rgb(21, 30, 51)', { timeout: 2000, message: 'the dark dialog' });
    assert.deepEqual(await darkColours(), { header: 'rgb(21, 30, 51)', dialog: 'rgb(21, 30, 51)' });
    assert.equal(await program.execute(`return localStorage.getItem('corvantis-theme')`), 'dark');
    assert.equal(
      await textOf('[role="radiogroup"][aria-label="Appearance"] [aria-checked="true"]'),
      'Dark',
    );
    await press('[role="radiogroup"][aria-label="Appearance"] [role="radio"]', 'Light', SPACE);
    await waitFor(async () => (await backgroundOf('header')) === 'rgb(255, 255, 255)', { message: 'light again' });
  });

  test('Settings switches the language: the header and Settings change at once', async () => {
    await press('[role="radiogroup"][aria-label="Language"] [role="radio"]', 'Română');
    await waitFor(async () => (await dialogTitle()) === 'Setări', { message: 'the Romanian title' });
    assert.equal(await textOf('header [role="status"]'), 'Conectat');
    assert.equal(await program.execute(`return document.documentElement.lang`), 'ro');
    assert.equal(await program.execute(`return document.querySelector('header [aria-label="Setări"]')?.title`), 'Setări');
    await press('[role="radiogroup"][aria-label="Limbă"] [role="radio"]', 'English');
    await waitFor(async () => (await dialogTitle()) === 'Settings', { message: 'the English title' });
    assert.equal(await textOf('header [role="status"]'), 'Connected');
  });

  test('Settings turns start at login on and off: the autostart entry appears and goes', async () => {
    const folder = path.join(program.profile.env.XDG_CONFIG_HOME, 'autostart');
    const entries = () => (existsSync(folder) ? readdirSync(folder).filter((name) => name.endsWith('.desktop')) : []);
    assert.deepEqual(entries(), []);
    await waitFor(async () => (await switchState('settings-autostart'))?.disabled === false, {
      message: 'the start-at-login state',
    });
    assert.deepEqual(await switchState('settings-autostart'), { checked: false, disabled: false });

    await program.execute(`document.getElementById('settings-autostart').focus()`);
    await program.pressKey(SPACE);
    await waitFor(async () => (await switchState('settings-autostart'))?.checked, { message: 'the switch on' });
    assert.equal(entries().length, 1);

    await program.pressKey(SPACE);
    await waitFor(async () => !(await switchState('settings-autostart')).checked, { message: 'the switch off' });
    assert.deepEqual(entries(), []);
    await closeDialog();
  });

  test('stored preferences of any shape leave the page working after a reload', async () => {
    await program.execute(
      `localStorage.setItem('corvantis-prefs', '{"notify":"yes","closeToTray":[1],"notifyShowsText":null,"x":{"y":1}}');
       location.reload();`,
    );
    await waitFor(() => program.execute(`return !!document.querySelector('header [role="status"]')`), {
      timeout: 30000,
      message: 'the main layout after the reload, without signing in again',
    });
    await openSettings();
    assert.deepEqual(
      {
        tray: await switchState('settings-tray'),
        notify: await switchState('settings-notify'),
        text: await switchState('settings-notify-text'),
      },
      {
        tray: { checked: true, disabled: false },
        notify: { checked: true, disabled: false },
        text: { checked: true, disabled: false },
      },
    );
  });

  test('with close-to-tray turned off, closing the window ends the program', async () => {
    await program.execute(`document.getElementById('settings-tray').focus()`);
    await program.pressKey(SPACE);
    await waitFor(async () => !(await switchState('settings-tray')).checked, { message: 'the tray switch off' });
    assert.equal(
      await program.execute(`return JSON.parse(localStorage.getItem('corvantis-prefs')).closeToTray`),
      false,
    );
    // The page hands the change to the shell with a command of its own; give it a moment.
    await sleep(500);
    // Under Xvfb a close request is now and then lost; a person would click again.
    const deadline = Date.now() + 20000;
    while (program.exitCode() === null && Date.now() < deadline) {
      try {
        requestWindowClose();
      } catch {
        // the window is gone already
      }
      await sleep(1000);
    }
    assert.equal(await program.waitForExit(), 0);
  });
});
