// Conversations in the real program, as one connected story against the local test service and
// its live endpoint: the demo account signs in; its conversations and phones show; a
// conversation opens at its newest text; a plain and a sealed text go out (the service opens the
// sealed one with the phone's key); incoming texts appear in the list and the open thread, and
// reach the notification server when they should; a text is deleted; the search finds rows by
// digits and writes to a new number; earlier texts load without moving the ones in view; a
// right-to-left text is previewed in its own direction; New text (Ctrl+N) writes to a number;
// language and theme change; after a restart the program is still signed in and lists the
// conversations without any typing.
// Elements are found as assistive technology finds them: by role and accessible name.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { startService } from '../service/server.js';
import { NotificationWatch, TrayPanel } from './lib/desktop.mjs';
import { closeToTray, makeProfile, Program, saveScreen, signInThroughPage, sleep, waitFor, windowState, xwin } from './lib/harness.mjs';

const SERVICE_PORT = 47800; // the test build's dashboard origin
const ENTER = '\uE007';
const ESCAPE = '\uE00C';
const BACKSPACE = '\uE003';
const CONTROL = '\uE009';

const PIXEL = 'phone-pixel';
const FRIEND = '+14155550123'; // the conversation the story opens: Pixel 8, last reply on SIM 2
const OTHER = '+40722555019';
const SEALED_WORDS = 'The new door code is 1357';
const ENCRYPTED = 'Encrypted text, readable only on the phone';

describe('conversations in the real program', () => {
  let service;
  let program;
  let notifications;
  const profile = makeProfile('conversations');

  // The sidebar (complementary landmark), a conversation row in it (a button whose name starts
  // with the row's name), and the open conversation (a region named by its number).
  const sidebar = () => program.waitForRole('complementary', null);
  const row = async (name) => program.byRole('button', name, { prefix: true, within: await sidebar() });
  const waitForRow = async (name, message = `the row ${name}`) =>
    program.waitForRole('button', name, { prefix: true, within: await sidebar(), message });
  async function nameOfRow(name) {
    const names = await program.roleNames('button', { within: await sidebar() });
    return names.find((n) => n.startsWith(name)) ?? null;
  }
  const nameOfButton = (reference) =>
    program.withElement(reference, 'return arguments[0].innerText.replace(/\\s+/g, " ")');
  const thread = (number) => program.byRole('region', number);
  const threadText = async (number) => {
    const region = await thread(number);
    return region ? program.withElement(region, 'return arguments[0].innerText') : '';
  };
  const sent = () => service.state.sent.at(-1);
  const bodyText = () => program.execute('return document.body.innerText');

  async function composerOf(number) {
    return program.waitForRole('textbox', 'Message', { within: await program.waitForRole('region', number) });
  }

  async function sendFromComposer(number, text) {
    const before = service.state.sent.length;
    const box = await composerOf(number);
    await program.typeIntoElement(box, text);
    await program.pressKey(ENTER);
    await waitFor(() => service.state.sent.length > before, { message: `"${text}" handed to the phone` });
    // The box empties once the send went out, and has the focus again.
    await waitFor(
      () => program.withElement(box, 'return arguments[0].value === "" && document.activeElement === arguments[0]'),
      { message: 'the composer emptied and focused' },
    );
  }

  before(async () => {
    service = await startService({ port: SERVICE_PORT, deliveryDelayMs: 300 });
    notifications = await NotificationWatch.start();
    program = await Program.launch({ profile });
  });
  after(async () => {
    await program?.stop();
    await notifications?.stop();
    await service?.close();
  });

  test('the demo account signs in; its conversations and phones show', async () => {
    await signInThroughPage(program);
    // Every demo conversation has its row: the newest first, a hidden number by its label.
    await waitForRow(FRIEND);
    const names = (await program.roleNames('button', { within: await sidebar() })).filter(
      (n) => /^[+0-9]/.test(n) || n.startsWith('Hidden number'),
    );
    assert.deepEqual(
      names.map((n) => n.match(/^(\+?[0-9]+|Hidden number)/)[1]),
      [FRIEND, '0722123456', '+40755000111', '+40744100200', 'Hidden number', OTHER, '+33612345678', '+447700900461'],
    );
    const byNumber = Object.fromEntries(names.map((n) => [n.match(/^(\+?[0-9]+|Hidden number)/)[1], n]));
    assert.match(byNumber['0722123456'], /Failed.*You: Poți să mă suni când ajungi\?/);
    assert.match(byNumber['+40744100200'], new RegExp(ENCRYPTED));
    assert.match(byNumber['+40755000111'], /You: Da, ajung la 9\./);
    // Nothing is unread on a first start: every text is older than the read marks.
    assert.ok(names.every((n) => !n.includes('Unread')), names.join('\n'));

    const toggle = await program.waitForRole('button', 'Phones', { prefix: true });
    assert.equal(await program.withElement(toggle, 'return arguments[0].getAttribute("aria-expanded")'), 'true');
    assert.match(await nameOfButton(toggle), /1 of 3 connected/);
    const panel = await program.withElement(toggle, 'return arguments[0].closest("section").innerText');
    for (const line of ['Pixel 8', 'Main', 'Connected', 'Galaxy A54', 'Disconnected, last seen 3 hours ago',
      'Work phone', "Hasn't connected yet", 'Shared with you · Access turned off on the phone']) {
      assert.ok(panel.includes(line), `phones panel: ${line}\n${panel}`);
    }

    // A phone's status change reaches the panel over the live connection.
    service.state.setPhoneOnline('phone-galaxy', true);
    await waitFor(async () => /2 of 3 connected/.test(await nameOfButton(toggle)), { message: 'the Galaxy online' });
  });

  test('a conversation opens at its newest text, marked as the current row', async () => {
    await program.clickElement(await row(FRIEND));
    const region = await program.waitForRole('region', FRIEND);
    assert.equal(await program.withElement(await row(FRIEND), 'return arguments[0].getAttribute("aria-current")'), 'true');
    await waitFor(async () => (await threadText(FRIEND)).includes('Did you get the tickets?'), {
      message: 'the newest text',
    });
    const header = await program.withElement(region, 'return arguments[0].querySelector("header").innerText');
    assert.match(header, /^\+14155550123\nThrough Pixel 8/);
    assert.ok(await program.byRole('button', 'Copy the number', { within: region }));
    // The pane stands at its end, where the newest text is.
    await waitFor(
      () =>
        program.withElement(region, `
          const pane = arguments[0].querySelector('.pane-scroll');
          return pane.scrollHeight - pane.scrollTop - pane.clientHeight < 2;`),
      { message: 'the thread scrolled to its newest text' },
    );
    // The older texts are there too, the sealed one without its words.
    const text = await threadText(FRIEND);
    for (const line of ['Are we still on for Saturday?', 'No problem, see you soon', ENCRYPTED]) {
      assert.ok(text.includes(line), line);
    }
    assert.ok(!text.includes('The door code is 4711'));
    saveScreen('conversations-open');
  });

  test('each kind of conversation shows its own way', async () => {
    const cases = [
      // [row, region name, lines the thread shows, lines it must not show, a composer?]
      ['Hidden number', 'Hidden number', ['Call me back when you can.', "This number is kept only on your phone, so you can't answer from here."], ['Copy the number'], false],
      ['0722123456', '0722123456', ['Poți să mă suni când ajungi?', 'Failed', 'Generic failure: no network service'], [], true],
      // A status word without a text of its own shows as it came; the failed text before it
      // shows its status but no note, as the phone gave no reason.
      ['+33612345678', '+33612345678', ['See you there.', 'scheduled', 'Failed'], ['Delivered'], true],
      ['+40744100200', '+40744100200', [ENCRYPTED], ['Codul nou e 2580', '[E2E encrypted]'], true],
      ['+40755000111', '+40755000111', ['Da, ajung la 9.', 'Waiting'], [], true],
    ];
    for (const [rowName, regionName, shown, absent, composer] of cases) {
      await program.clickElement(await row(rowName));
      const region = await program.waitForRole('region', regionName);
      await waitFor(async () => (await threadText(regionName)).includes(shown[0]), { message: `the texts of ${rowName}` });
      const text = await program.withElement(region, 'return arguments[0].innerText');
      for (const line of shown) assert.ok(text.includes(line), `${rowName}: ${line}\n${text}`);
      for (const line of absent) {
        assert.ok(!text.includes(line), `${rowName} shows ${line}`);
        assert.equal(await program.byRole('button', line, { within: region }), null, `${rowName}: button ${line}`);
      }
      assert.equal((await program.byRole('textbox', 'Message', { within: region })) !== null, composer, `${rowName}: composer`);
    }

    // The newest text of this one came through the shared phone, which cannot send: the reply
    // goes through the main phone, without the shared phone's SIM.
    await sendFromComposer('+40755000111', 'Ajung și eu.');
    assert.deepEqual(
      { ...sent(), id: undefined },
      { id: undefined, deviceId: PIXEL, phoneNumber: '+40755000111', text: 'Ajung și eu.', encrypted: false, subscriptionId: null, queued: false },
    );
    await program.clickElement(await row(FRIEND));
    await program.waitForRole('region', FRIEND);
  });

  test('a plain text and a sealed text go out through the phone of the conversation, on its SIM', async () => {
    await sendFromComposer(FRIEND, 'See you at 7');
    assert.deepEqual(
      { ...sent(), id: undefined },
      { id: undefined, deviceId: PIXEL, phoneNumber: FRIEND, text: 'See you at 7', encrypted: false, subscriptionId: 2, queued: false },
    );
    await waitFor(async () => /See you at 7\n[^\n]*· Delivered/.test(await threadText(FRIEND)), {
      message: 'the text delivered in the thread',
    });

    const region = await thread(FRIEND);
    const toggle = await program.waitForRole('button', 'Encrypt for my phone', { within: region });
    assert.equal(await program.withElement(toggle, 'return arguments[0].getAttribute("aria-pressed")'), 'false');
    await program.clickElement(toggle);
    const pressed = await program.waitForRole('button', 'Encrypted for my phone', { within: region });
    assert.equal(await program.withElement(pressed, 'return arguments[0].getAttribute("aria-pressed")'), 'true');

    const sealedBefore = (await threadText(FRIEND)).split(ENCRYPTED).length;
    await sendFromComposer(FRIEND, SEALED_WORDS);
    // The phone opened the envelope with its own key and found the words that were typed.
    assert.deepEqual(
      { deviceId: service.state.lastDecrypted.deviceId, to: service.state.lastDecrypted.to, message: service.state.lastDecrypted.message },
      { deviceId: PIXEL, to: FRIEND, message: SEALED_WORDS },
    );
    assert.equal(sent().encrypted, true);
    assert.equal(sent().text, SEALED_WORDS);
    const stored = service.state.messages().find((m) => m.id === sent().id);
    assert.deepEqual([stored.message, stored.isE2EEncrypted], ['[E2E encrypted]', true]);
    await waitFor(async () => (await threadText(FRIEND)).split(ENCRYPTED).length > sealedBefore, {
      message: 'the sealed text in the thread',
    });
    assert.ok(!(await threadText(FRIEND)).includes(SEALED_WORDS));
    saveScreen('conversations-sent');
  });

  test('incoming texts appear in the list and the open thread; a notification only when due', async () => {
    // The window has the focus and shows this conversation: no notification for it.
    assert.deepEqual(await program.execute('return [document.hasFocus(), document.visibilityState]'), [true, 'visible']);
    const before = notifications.notifications().length;
    service.state.simulateIncoming(PIXEL, FRIEND, 'Perfect, see you then', { subscriptionId: 2 });
    await waitFor(async () => (await threadText(FRIEND)).includes('Perfect, see you then'), {
      message: 'the incoming text in the open thread',
    });
    await waitFor(async () => (await nameOfRow(FRIEND))?.includes('Perfect, see you then'), {
      message: 'the incoming text in the list',
    });
    assert.ok(!(await nameOfRow(FRIEND)).includes('Unread'));

    // Another conversation: its row turns unread and moves to the top, and a notification shows.
    service.state.simulateIncoming(PIXEL, OTHER, 'Am ajuns, te aștept jos.', { subscriptionId: 1 });
    await waitFor(async () => (await nameOfRow(OTHER))?.includes('Unread'), { message: 'the unread row' });
    assert.match(await nameOfRow(OTHER), /Am ajuns, te aștept jos\./);
    const first = (await program.roleNames('button', { within: await sidebar() })).find((n) => /^[+0-9]/.test(n));
    assert.ok(first.startsWith(OTHER), first);
    await waitFor(() => notifications.notifications().length > before, { message: 'the notification' });
    assert.deepEqual(notifications.notifications().slice(before), [['Corvantis', OTHER, 'Am ajuns, te aștept jos.']]);

    // Opening it clears the mark at once.
    await program.clickElement(await row(OTHER));
    await program.waitForRole('region', OTHER);
    assert.ok(!(await nameOfRow(OTHER)).includes('Unread'));
    await program.clickElement(await row(FRIEND));
    await program.waitForRole('region', FRIEND);
  });

  test('with the window shown but without the focus, a text of the open conversation gives a notification', async () => {
    xwin('unfocus');
    await waitFor(async () => (await program.execute('return document.hasFocus()')) === false, {
      message: 'the page without the focus',
    });
    const before = notifications.notifications().length;
    service.state.simulateIncoming(PIXEL, FRIEND, 'Still coming?', { subscriptionId: 2 });
    await waitFor(async () => (await threadText(FRIEND)).includes('Still coming?'), {
      message: 'the incoming text in the open thread',
    });
    await waitFor(() => notifications.notifications().length > before, { message: 'the notification' });
    assert.deepEqual(notifications.notifications().slice(before), [['Corvantis', FRIEND, 'Still coming?']]);
    xwin('focus');
    await waitFor(async () => (await program.execute('return document.hasFocus()')) === true, {
      message: 'the page with the focus again',
    });
  });

  test('with the window away in the tray, a text of the open conversation gives a notification', async () => {
    await closeToTray('away');
    const before = notifications.notifications().length;
    service.state.simulateIncoming(PIXEL, FRIEND, 'Are you there?', { subscriptionId: 2 });
    service.state.simulateIncoming(PIXEL, FRIEND, 'sealed', { subscriptionId: 2, encrypted: true });
    await waitFor(() => notifications.notifications().length >= before + 2, { message: 'two notifications' });
    assert.deepEqual(notifications.notifications().slice(before), [
      ['Corvantis', FRIEND, 'Are you there?'],
      ['Corvantis', FRIEND, ENCRYPTED],
    ]);
    (await TrayPanel.find(program)).leftClick();
    await waitFor(() => windowState() === 'viewable', { message: 'the window back from the tray' });
    await waitFor(async () => (await threadText(FRIEND)).includes('Are you there?'), {
      message: 'the texts that came meanwhile',
    });
  });

  test('a text is deleted from its menu at once', async () => {
    const region = await thread(FRIEND);
    const trigger = await program.withElement(
      region,
      `const buttons = [...arguments[0].querySelectorAll('button[aria-label="More"]')];
       return buttons.find((b) => b.parentElement.innerText.includes(arguments[1])) ?? null;`,
      ['See you at 7'],
    );
    assert.ok(trigger, 'the actions of the text');
    await program.focusElement(trigger);
    await program.pressKey(ENTER);
    const menu = await program.waitForRole('menu', null);
    assert.deepEqual(await program.roleNames('menuitem', { within: menu }), ['Copy the text', 'Delete']);
    const deletedBefore = service.state.counters.deleted;
    await program.clickElement(await program.byRole('menuitem', 'Delete', { within: menu }));
    await waitFor(async () => (await bodyText()).includes('Text deleted'), { message: 'the toast' });
    await waitFor(async () => !(await threadText(FRIEND)).includes('See you at 7'), { message: 'the text gone' });
    assert.equal(service.state.counters.deleted, deletedBefore + 1);
    assert.ok(!service.state.messages().some((m) => m.message === 'See you at 7'));
  });

  async function search(text) {
    const field = await program.waitForRole('textbox', 'Search or type a number');
    await program.focusElement(field);
    await program.pressChord([CONTROL], 'a');
    await program.pressKey(BACKSPACE);
    if (text !== '') await program.typeIntoElement(field, text);
    return field;
  }

  const conversationRows = async () =>
    (await program.roleNames('button', { within: await sidebar() })).filter((n) => /^[+0-9]|^Hidden number/.test(n));

  test('the search filters by digits and writes to a new number', async () => {
    await search('(0)123');
    await waitFor(async () => (await conversationRows()).length === 1, { message: 'one row left' });
    assert.ok((await conversationRows())[0].startsWith(FRIEND));
    // Enter in the search does nothing.
    await program.pressKey(ENTER);
    await sleep(300);
    assert.ok(await thread(FRIEND));

    await search('+40 721 000 111');
    const entry = await program.waitForRole('button', 'Write to +40721000111');
    assert.deepEqual(await conversationRows(), []);
    await program.clickElement(entry);
    await program.waitForRole('region', '+40721000111');
    assert.equal(
      await program.withElement(await program.byRole('textbox', 'Search or type a number'), 'return arguments[0].value'),
      '',
    );
    await waitFor(async () => (await threadText('+40721000111')).includes('No texts with this number yet.'), {
      message: 'the empty conversation',
    });
    await sendFromComposer('+40721000111', 'Salut, sunt eu.');
    assert.deepEqual(
      { ...sent(), id: undefined },
      { id: undefined, deviceId: PIXEL, phoneNumber: '+40721000111', text: 'Salut, sunt eu.', encrypted: false, subscriptionId: null, queued: false },
    );
    const newRow = await waitForRow('+40721000111', 'the new conversation in the list');
    assert.equal(await program.withElement(newRow, 'return arguments[0].getAttribute("aria-current")'), 'true');
  });

  test('showing earlier texts of the same day keeps the texts in view where they were', async () => {
    // A conversation of 80 texts a minute apart on one day, two days ago around noon UTC (one
    // local day wherever the tests run): its first page holds texts 31 to 80 under that day's
    // heading, and the earlier page continues the same day.
    const number = '+40733000080';
    const start = Date.now() - 2 * 86400000;
    const first = new Date(start - (start % 86400000) + 11 * 3600000 + 20 * 60000);
    for (let i = 1; i <= 80; i++) {
      const at = new Date(first.getTime() + (i - 1) * 60000).toISOString();
      service.state.addMessage({ deviceId: PIXEL, phoneNumber: number, message: `Same-day text ${String(i).padStart(2, '0')}`, createdAt: at });
    }
    // Its row, when the list has loaded it since, else the entry that writes to the number.
    await search(number);
    try {
      const opener = await waitFor(async () => (await program.byRole('button', `Write to ${number}`)) ?? (await row(number)), {
        message: 'the conversation or the entry to write to it',
      });
      await program.clickElement(opener);
      const region = await program.waitForRole('region', number);
      await waitFor(async () => (await threadText(number)).includes('Same-day text 80'), { message: 'the first page' });
      assert.ok(!(await threadText(number)).includes('Same-day text 30'));

      // At the top of the pane: the button, the day's heading, then text 31. Where text 31 stands
      // on screen, relative to the pane.
      const place = (label) =>
        program.withElement(region, `
          const pane = arguments[0].querySelector('.pane-scroll');
          const text = [...pane.querySelectorAll('[data-message-id]')].find((row) => row.innerText.includes(arguments[1]));
          return text ? Math.round(text.getBoundingClientRect().top - pane.getBoundingClientRect().top) : null;`, [label]);
      await program.withElement(region, `arguments[0].querySelector('.pane-scroll').scrollTop = 0`);
      await waitFor(async () => (await program.withElement(region, `return arguments[0].querySelector('.pane-scroll').scrollTop`)) === 0, {
        message: 'the pane at its top',
      });
      const before = await place('Same-day text 31');
      assert.ok(before > 0, `text 31 in view at ${before}`);
      await program.clickElement(await program.waitForRole('button', 'Show earlier texts', { within: region }));
      await waitFor(async () => (await threadText(number)).includes('Same-day text 01'), { message: 'the earlier page' });
      // One frame for the drawing to settle, then text 31 is where it was, and text 01 far above.
      await program.executeAsync('requestAnimationFrame(() => requestAnimationFrame(arguments[arguments.length - 1]))');
      assert.equal(await place('Same-day text 31'), before);
      assert.ok((await place('Same-day text 01')) < 0);
      saveScreen('conversations-earlier-same-day');
    } finally {
      // The search emptied again, for the tests after this one.
      await search('');
      await waitFor(async () => (await conversationRows()).length > 1, { message: 'the whole list again' });
    }
  });

  test('an outgoing right-to-left text is previewed in its own direction, after "You: "', async () => {
    const number = '+40733000099';
    const words = 'مرحبا، هل وصلت الطرود إلى المنزل اليوم أم غدا؟ '.repeat(4).trim();
    service.state.addMessage({ deviceId: PIXEL, phoneNumber: number, type: 'outgoing', message: words, status: 'delivered' });
    service.state.emitToUser('new_message', { direction: 'outgoing', message: {} });
    const preview = await waitForRow(number);
    assert.ok((await nameOfRow(number)).includes(`You: ${words.slice(0, 20)}`), await nameOfRow(number));
    // The line runs right to left, so its end is cut, not the text's beginning; "You: " stands
    // at its start, on the right.
    const line = await program.withElement(preview, `
      const line = [...arguments[0].querySelectorAll('[dir="auto"]')].find((e) => e.textContent.includes(arguments[1]));
      const walker = document.createTreeWalker(line, NodeFilter.SHOW_TEXT);
      const nodes = [];
      while (walker.nextNode()) nodes.push(walker.currentNode);
      const rectOf = (text, start, end) => {
        const node = nodes.find((n) => n.data.includes(text));
        const range = document.createRange();
        const at = node.data.indexOf(text);
        range.setStart(node, at + start);
        range.setEnd(node, at + end);
        return range.getBoundingClientRect();
      };
      const whole = line.getBoundingClientRect();
      const prefix = rectOf('You: ', 0, 4);
      const first = rectOf(arguments[1], 0, 1);
      return { direction: getComputedStyle(line).direction, cut: line.scrollWidth > line.clientWidth,
        prefixAtRight: Math.abs(whole.right - prefix.right) < 8,
        beginningShown: first.width > 0 && first.left >= whole.left - 1 && first.right <= whole.right + 1 };`, [words.slice(0, 10)]);
    assert.deepEqual(line, { direction: 'rtl', cut: true, prefixAtRight: true, beginningShown: true });
  });

  test('New text (Ctrl+N) writes to a number typed in any form and opens its conversation', async () => {
    await program.execute('document.activeElement?.blur()');
    await program.pressChord([CONTROL], 'n');
    const dialog = await program.waitForRole('dialog', 'New text');
    assert.ok(await program.byRole('combobox', 'From', { within: dialog }), 'a choice of phone');
    const numberField = await program.byRole('textbox', 'Phone number', { within: dialog });
    // A number with a letter in it is refused on the field, and nothing goes out.
    await program.typeIntoElement(numberField, '+1 (415) 555-O199');
    await program.typeIntoElement(await program.byRole('textbox', 'Message', { within: dialog }), 'Hello from the dialog');
    const before = service.state.sent.length;
    await program.clickElement(await program.byRole('button', 'Send', { within: dialog }));
    const refusal = await program.waitForRole('alert', null, { within: dialog });
    assert.match(await program.withElement(refusal, 'return arguments[0].innerText'), /^Not a phone number\./);
    assert.equal(await program.withElement(numberField, 'return arguments[0].getAttribute("aria-invalid")'), 'true');
    assert.equal(service.state.sent.length, before);
    await program.focusElement(numberField);
    await program.pressChord([CONTROL], 'a');
    await program.pressKey(BACKSPACE);
    await program.typeIntoElement(numberField, '+1 (415) 555-0199');
    await program.waitForNoRole('alert', null, { within: dialog });
    await program.clickElement(await program.byRole('button', 'Send', { within: dialog }));
    await waitFor(() => service.state.sent.length > before, { message: 'the text handed to the phone' });
    assert.deepEqual(
      { ...sent(), id: undefined },
      { id: undefined, deviceId: PIXEL, phoneNumber: '+14155550199', text: 'Hello from the dialog', encrypted: false, subscriptionId: null, queued: false },
    );
    await program.waitForNoRole('dialog', 'New text');
    await program.waitForRole('region', '+14155550199');
    const newRow = await waitForRow('+14155550199', 'the conversation of the dialog in the list');
    assert.equal(await program.withElement(newRow, 'return arguments[0].getAttribute("aria-current")'), 'true');

    // Opened again, the dialog is empty.
    await program.pressChord([CONTROL], 'n');
    const again = await program.waitForRole('dialog', 'New text');
    saveScreen('conversations-new-text');
    const fields = await program.withElement(again, `return [...arguments[0].querySelectorAll('input[type="tel"], textarea')].map((f) => f.value)`);
    assert.ok(fields.every((value) => value === ''), JSON.stringify(fields));
    await program.pressKey(ESCAPE);
    await program.waitForNoRole('dialog', 'New text');
  });

  test('language and theme change the conversation screens at once', async () => {
    await program.clickElement(await program.waitForRole('button', 'Settings'));
    const settings = await program.waitForRole('dialog', 'Settings');
    await program.clickElement(await program.byRole('radio', 'Română', { within: settings }));
    const setari = await program.waitForRole('dialog', 'Setări');
    await program.clickElement(await program.waitForRole('radio', 'Întunecat', { within: setari }));
    await waitFor(() => program.execute(`return document.documentElement.classList.contains('dark')`), {
      message: 'the dark theme',
    });
    await program.pressKey(ESCAPE);
    await program.waitForNoRole('dialog', 'Setări');
    // The sidebar and the open conversation speak Romanian and wear the dark colours.
    await program.waitForRole('textbox', 'Caută sau scrie un număr');
    await program.waitForRole('button', 'Mesaj nou', { within: await sidebar() });
    const region = await program.waitForRole('region', '+14155550199');
    await program.waitForRole('textbox', 'Mesaj', { within: region });
    const colours = await program.withElement(region, `
      return [document.querySelector('aside'), arguments[0].querySelector('header'), arguments[0].querySelector('form')]
        .map((e) => getComputedStyle(e).backgroundColor);`);
    assert.deepEqual(colours, ['rgb(18, 26, 45)', 'rgb(21, 30, 51)', 'rgb(21, 30, 51)']);
    saveScreen('conversations-dark');
  });

  test('after a restart the program is still signed in and lists the conversations without typing', async () => {
    await program.stop();
    program = await Program.launch({ profile });
    await waitFor(() => program.execute(`return !!document.querySelector('header [role="status"]')`), {
      timeout: 30000,
      message: 'the main layout without signing in',
    });
    assert.equal(await program.execute(`return !!document.querySelector('form #email')`), false);
    await waitForRow('+14155550199');
    await waitForRow('+40721000111');
    await waitForRow(FRIEND);
    // Language and theme stayed.
    await program.waitForRole('textbox', 'Caută sau scrie un număr');
    assert.equal(await program.execute(`return document.documentElement.classList.contains('dark')`), true);
  });
});
