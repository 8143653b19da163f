// The built page's widgets work in the real program, on the real screens: the account menu, the
// Settings dialog, its switches and segmented controls, and the toast host open and work from
// real keyboard input, and the theme switches every colour of what is open at once. Unit tests
// run the sources; this catches what bundling and minifying can break.
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { startService } from '../service/server.js';
import { Program, appImageEnv, makeProfile, signInThroughPage, waitFor } from './lib/harness.mjs';

const SERVICE_PORT = 47800; // the test build's dashboard and update feed origin
const ENTER = '\uE007';
const ESCAPE = '\uE00C';
const SPACE = '\uE00D';
const ARROW_DOWN = '\uE015';

describe('kit in the real program', () => {
  let service;
  let program;

  const count = (selector) => program.execute('return document.querySelectorAll(arguments[0]).length', [selector]);
  const backgroundOf = (selector) =>
    program.execute('return getComputedStyle(document.querySelector(arguments[0])).backgroundColor', [selector]);
  const activeLabel = () =>
    program.execute(`return document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.textContent ?? null`);

  const focus = (selector, name) => program.focusNamed(selector, name);

  before(async () => {
    // A feed that cannot be read: an update check fails and says so in an error toast.
    const releases = mkdtempSync(path.join(process.env.DESKTOP_SESSION_DIR ?? '/tmp', 'kit-releases-'));
    writeFileSync(path.join(releases, 'latest.json'), '{ this is not a release');
    service = await startService({ port: SERVICE_PORT, releasesDir: releases });
    // Started as from its AppImage, so that Settings offers the update check.
    const profile = makeProfile('kit');
    program = await Program.launch({ profile, env: appImageEnv(profile) });
    await signInThroughPage(program);
  });
  after(async () => {
    await program?.stop();
    await service?.close();
  });

  test('the menu opens from the keyboard with its items, and Escape closes it and returns the focus', async () => {
    await focus('header button', 'Your account');
    await program.pressKey(ENTER);
    await waitFor(() => count('[role="menuitem"]'), { message: 'the menu' });
    const menu = await program.execute(`
      const menu = document.querySelector('[role="menu"]');
      return { items: [...menu.querySelectorAll('[data-slot="dropdown-menu-item"]')].map((i) => i.textContent),
               focusInside: menu.contains(document.activeElement) }`);
    assert.deepEqual(menu, {
      items: ['Settings', 'Open the dashboard', 'Sign out', 'Quit Corvantis'],
      focusInside: true,
    });
    // Opened from the keyboard, the menu focuses its first item; arrow keys move between them.
    assert.equal(await activeLabel(), 'Settings');
    await program.pressKey(ARROW_DOWN);
    assert.equal(await activeLabel(), 'Open the dashboard');
    await program.pressKey(ESCAPE);
    await waitFor(async () => (await count('[role="menuitem"]')) === 0, { message: 'the menu to close' });
    await waitFor(async () => (await activeLabel()) === 'Your account', { message: 'the focus back on the trigger' });
  });

  test("a menu item opens the dialog, with the focus inside and the kit's close button", async () => {
    await focus('header button', 'Your account');
    await program.pressKey(ENTER);
    await waitFor(() => count('[role="menuitem"]'), { message: 'the menu' });
    await focus('[role="menuitem"]', 'Settings');
    await program.pressKey(ENTER);
    await waitFor(() => count('[data-slot="dialog-content"]'), { message: 'the dialog' });
    const dialog = await waitFor(
      async () => {
        const facts = await program.execute(`
          const content = document.querySelector('[data-slot="dialog-content"]');
          return { role: content.getAttribute('role'),
                   title: content.querySelector('[data-slot="dialog-title"]').textContent,
                   close: content.querySelector('[data-slot="dialog-close"] .sr-only')?.textContent,
                   focusInside: content.contains(document.activeElement),
                   menus: document.querySelectorAll('[role="menu"]').length }`);
        return facts.focusInside && facts.menus === 0 && facts;
      },
      { timeout: 5000, message: 'the focus inside the dialog' },
    );
    assert.deepEqual(dialog, { role: 'dialog', title: 'Settings', close: 'Close', focusInside: true, menus: 0 });
    // The page behind the dialog takes pointer input again once it closes: nothing stays blocked.
    await program.pressKey(ESCAPE);
    await waitFor(async () => (await count('[data-slot="dialog-content"]')) === 0, { message: 'the dialog to close' });
    assert.equal(await program.execute(`return getComputedStyle(document.body).pointerEvents`), 'auto');
  });

  test('the close button closes the dialog', async () => {
    await focus('header button', 'Settings');
    await program.pressKey(ENTER);
    await waitFor(() => count('[data-slot="dialog-content"]'), { message: 'the dialog' });
    await program.click('[data-slot="dialog-content"] [data-slot="dialog-close"]');
    await waitFor(async () => (await count('[data-slot="dialog-content"]')) === 0, { message: 'the dialog to close' });
  });

  test('a switch turns with Space and a segmented control with Enter', async () => {
    await focus('header button', 'Settings');
    await program.pressKey(ENTER);
    await waitFor(() => count('#settings-notify'), { message: 'the dialog' });
    const state = (id) => program.execute(`return document.getElementById(arguments[0]).getAttribute('aria-checked')`, [id]);
    assert.equal(await state('settings-notify'), 'true');
    await focus('#settings-notify', '');
    await program.pressKey(SPACE);
    await waitFor(async () => (await state('settings-notify')) === 'false', { message: 'the switch off' });
    assert.equal(await state('settings-notify-text'), 'false');
    assert.equal(await program.execute(`return document.getElementById('settings-notify-text').disabled`), true);
    await program.pressKey(SPACE);
    await waitFor(async () => (await state('settings-notify')) === 'true', { message: 'the switch on' });
    assert.equal(await state('settings-notify-text'), 'true');

    await focus('[aria-label="Appearance"] [role="radio"]', 'Same as computer');
    await program.pressKey(ENTER);
    await waitFor(
      () => program.execute(`return document.querySelector('[aria-label="Appearance"] [aria-checked="true"]').textContent === 'Same as computer'`),
      { message: 'the theme choice' },
    );
    assert.equal(await program.execute(`return localStorage.getItem('corvantis-theme')`), 'system');
  });

  test('a toast appears in the toast host, and the theme recolours the open dialog and the toast at once', async () => {
    await focus('[data-slot="dialog-content"] button', 'Check for updates');
    await program.pressKey(ENTER);
    const toast = await waitFor(
      () => program.execute(`return document.querySelector('[data-sonner-toast]')?.textContent ?? null`),
      { timeout: 30000, message: 'the toast' },
    );
    assert.match(toast, /Couldn't check for updates\. Try again later\./);
    assert.equal(await count('[data-sonner-toast] [data-close-button]'), 1);

    const colours = async () => ({
      dialog: await backgroundOf('[data-slot="dialog-content"]'),
      toast: await backgroundOf('[data-sonner-toast]'),
      body: await backgroundOf('body'),
    });
    const light = await colours();
    await focus('[aria-label="Appearance"] [role="radio"]', 'Dark');
    await program.pressKey(ENTER);
    const dark = await waitFor(
      async () => {
        const now = await colours();
        return now.dialog === 'rgb(21, 30, 51)' && now.body === 'rgb(14, 21, 38)' && now;
      },
      { timeout: 3000, message: 'the dark colours' },
    );
    assert.notEqual(dark.toast, light.toast);
    assert.equal(await program.execute(`return document.querySelector('[data-sonner-toaster]').dataset.sonnerTheme`), 'dark');
  });
});
