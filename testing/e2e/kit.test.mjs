// The built page's widgets work in the real program: the popups of the kit (select list, menu,
// dialog, toast) open from real keyboard input and the theme switches every colour at once.
// Unit tests run the sources; this catches what bundling and minifying can break.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { Program, waitFor } from './lib/harness.mjs';

const ENTER = '\uE007';
const ESCAPE = '\uE00C';
const ARROW_DOWN = '\uE015';

describe('kit in the real program', () => {
  let program;

  async function focusButton(text) {
    const found = await program.execute(
      `const button = [...document.querySelectorAll('button')].find((b) =>
         b.textContent.trim() === arguments[0] || b.getAttribute('aria-label') === arguments[0]);
       if (!button) return false;
       button.focus();
       return document.activeElement === button;`,
      [text],
    );
    assert.ok(found, `button "${text}" found and focused`);
  }

  const count = (selector) => program.execute('return document.querySelectorAll(arguments[0]).length', [selector]);
  const backgroundOf = (selector) =>
    program.execute('return getComputedStyle(document.querySelector(arguments[0])).backgroundColor', [selector]);

  before(async () => {
    program = await Program.launch();
    // The popups come in a lazily loaded chunk; the theme select is its first widget.
    await waitFor(() => count('[aria-label="Appearance"]'), { message: 'the lazily loaded widgets' });
  });
  after(async () => program?.stop());

  test('the select list opens from the keyboard and choosing Dark switches the theme', async () => {
    await focusButton('Appearance');
    await program.pressKey(ARROW_DOWN);
    await waitFor(() => count('[role="option"]'), { message: 'the select list' });
    assert.equal(await count('[role="option"]'), 3);
    const lightCard = await backgroundOf('main section');
    await program.execute(
      `[...document.querySelectorAll('[role="option"]')].find((o) => o.textContent.trim() === 'Dark').focus()`,
    );
    await program.pressKey(ENTER);
    await waitFor(() => program.execute(`return document.documentElement.classList.contains('dark')`), {
      message: 'the dark class',
    });
    assert.equal(await count('[role="option"]'), 0);
    const darkCard = await backgroundOf('main section');
    assert.notEqual(darkCard, lightCard);
    assert.equal(await program.execute(`return localStorage.getItem('corvantis-theme')`), 'dark');
  });

  test('the menu opens with its items and closes on Escape', async () => {
    await focusButton('More');
    await program.pressKey(ENTER);
    await waitFor(() => count('[role="menuitem"]'), { message: 'the menu' });
    assert.deepEqual(
      await program.execute(
        `return [...document.querySelectorAll('[data-slot="dropdown-menu-item"]')].map((i) => i.dataset.variant)`,
      ),
      ['default', 'destructive'],
    );
    await program.pressKey(ESCAPE);
    await waitFor(async () => (await count('[role="menuitem"]')) === 0, { message: 'the menu to close' });
  });

  test('the dialog opens with its close button and closes on Escape', async () => {
    await focusButton('Settings');
    await program.pressKey(ENTER);
    await waitFor(() => count('[data-slot="dialog-content"]'), { message: 'the dialog' });
    const dialog = await program.execute(`
      const content = document.querySelector('[data-slot="dialog-content"]');
      return { role: content.getAttribute('role'), title: content.querySelector('[data-slot="dialog-title"]').textContent,
               close: content.querySelector('button .sr-only')?.textContent,
               focusInside: content.contains(document.activeElement) }`);
    assert.deepEqual(dialog, { role: 'dialog', title: 'Settings', close: 'Close', focusInside: true });
    await program.pressKey(ESCAPE);
    await waitFor(async () => (await count('[data-slot="dialog-content"]')) === 0, { message: 'the dialog to close' });
  });

  test('a toast appears in the toast host', async () => {
    await focusButton('Check for updates');
    await program.pressKey(ENTER);
    const toast = await waitFor(
      () => program.execute(`return document.querySelector('[data-sonner-toast]')?.textContent ?? null`),
      { message: 'the toast' },
    );
    assert.match(toast, /You have the latest version\./);
  });
});
