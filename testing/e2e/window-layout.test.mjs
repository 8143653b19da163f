// The signed-in window's layout as the real web view draws it, which the page's unit tests cannot
// see: the conversation header keeps one height whether or not the texts (and the phone's line)
// are there; the composer's empty box has no scroll bar after the window is resized across the
// width at which the text size changes; the Settings button's tooltip goes when Settings opens
// under a pointer that does not move; and the composer's second row and a failed text's reason
// are small text, not extra small.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { startService } from '../service/server.js';
import { Program, signInThroughPage, waitFor, WINDOW_TITLE, xwin } from './lib/harness.mjs';

const SERVICE_PORT = 47800; // the test build's dashboard origin
const FRIEND = '+14155550123'; // texts through the Pixel 8
const FAILED = '0722123456'; // its newest text failed, with the phone's reason
const NEW_NUMBER = '+40700000009'; // no texts at all

describe('window layout in the real program', () => {
  let service;
  let program;

  const sidebar = () => program.waitForRole('complementary', null);
  async function openConversation(name) {
    await program.clickElement(await program.waitForRole('button', name, { prefix: true, within: await sidebar() }));
    return program.waitForRole('region', name);
  }
  const regionText = (region) => program.withElement(region, 'return arguments[0].innerText');
  const headerHeight = (region) =>
    program.withElement(region, 'return arguments[0].querySelector("header").getBoundingClientRect().height');
  const fontSize = (reference, script = 'arguments[0]') =>
    program.withElement(reference, `return getComputedStyle(${script}).fontSize`);

  before(async () => {
    service = await startService({ port: SERVICE_PORT });
    program = await Program.launch();
    await signInThroughPage(program);
  });
  after(async () => {
    // Back to the size the program opens at, for whatever runs next in this X server.
    try {
      xwin('size', WINDOW_TITLE, 1120, 740);
    } catch {
      // the window is gone already
    }
    await program?.stop();
    await service?.close();
  });

  test('the conversation header has one height, with the phone line and without it', async () => {
    const friend = await openConversation(FRIEND);
    await waitFor(async () => (await regionText(friend)).includes('Through Pixel 8'), { message: 'the phone line' });
    const withPhoneLine = await headerHeight(friend);

    // A number without texts has no phone line, as any conversation while its texts load.
    const search = await program.waitForRole('textbox', 'Search or type a number');
    await program.typeIntoElement(search, NEW_NUMBER);
    await program.clickElement(await program.waitForRole('button', `Write to ${NEW_NUMBER}`));
    const empty = await program.waitForRole('region', NEW_NUMBER);
    await waitFor(async () => (await regionText(empty)).includes('No texts with this number yet'), {
      message: 'the empty conversation',
    });
    assert.ok(!(await regionText(empty)).includes('Through'));
    assert.equal(await headerHeight(empty), withPhoneLine);
  });

  test("the composer's empty box has no scroll bar after the window is resized across 768 px", async () => {
    const friend = await openConversation(FRIEND);
    const box = await program.waitForRole('textbox', 'Message', { within: friend });
    const facts = () =>
      program.withElement(
        box,
        `const box = arguments[0];
         return { width: window.innerWidth, value: box.value, overflows: box.scrollHeight > box.clientHeight }`,
      );
    // 760 px is the window's narrowest; from 768 px up the box's text is smaller.
    for (const width of [1120, 760, 1120]) {
      xwin('size', WINDOW_TITLE, width, 740);
      await waitFor(async () => (await facts()).width === width, { message: `the window ${width} px wide` });
      await waitFor(async () => !(await facts()).overflows, {
        timeout: 5000,
        message: `the empty box to fit at ${width} px`,
      });
      assert.deepEqual(await facts(), { width, value: '', overflows: false });
    }
  });

  test("the Settings button's tooltip closes when Settings opens under the still pointer", async () => {
    const gear = await program.execute(
      `const box = document.querySelector('header button[aria-label="Settings"]').getBoundingClientRect();
       return { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) }`,
    );
    // The desktop's pointer rests on the button, where the toolkit draws the tooltip; the
    // driver's own pointer then moves there and clicks without moving again.
    xwin('pointer', WINDOW_TITLE, gear.x, gear.y);
    const route = `/session/${program.session}/actions`;
    const pointer = (actions) =>
      program.request('POST', route, {
        actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }],
      });
    await pointer([{ type: 'pointerMove', x: gear.x, y: gear.y, origin: 'viewport' }]);
    await waitFor(() => xwin('tooltip') === 'shown', { message: 'the tooltip over the button' });
    await pointer([{ type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }]);
    await program.request('DELETE', route);
    await program.waitForRole('dialog', 'Settings');
    await waitFor(() => xwin('tooltip') === 'none', { timeout: 5000, message: 'the tooltip to close' });
    await program.pressKey('\uE00C'); // Escape
    await program.waitForNoRole('dialog', 'Settings');
  });

  test("the composer's second row and a failed text's reason are small text; the phone choice stays extra small", async () => {
    const friend = await openConversation(FRIEND);
    const box = await program.waitForRole('textbox', 'Message', { within: friend });
    const picker = await program.waitForRole('combobox', 'From', { within: friend });
    assert.equal(await fontSize(box, 'arguments[0].closest("form").lastElementChild'), '14px');
    assert.equal(await fontSize(picker), '12px');

    const failed = await openConversation(FAILED);
    await waitFor(async () => (await regionText(failed)).includes('Generic failure: no network service'), {
      message: 'the reason of the failed text',
    });
    const reasonSize = await program.withElement(
      failed,
      `const note = [...arguments[0].querySelectorAll('p')].find((p) => p.textContent === 'Generic failure: no network service');
       return getComputedStyle(note).fontSize`,
    );
    assert.equal(reasonSize, '14px');
  });
});
