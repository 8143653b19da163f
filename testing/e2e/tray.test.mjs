// The main window and the tray icon, driven as a user and a desktop panel drive them: a window
// manager's close request, and the panel's D-Bus calls on the tray icon and its menu.
import assert from 'node:assert/strict';
import { after, describe, test } from 'node:test';

import { TrayPanel } from './lib/desktop.mjs';
import { closeToTray, makeProfile, Program, requestWindowClose, sleep, waitFor, windowState } from './lib/harness.mjs';

const shown = (step) => waitFor(() => windowState() === 'viewable', { message: `the window to show (${step})` });

describe('main window and tray', () => {
  let program;
  after(async () => program?.stop());

  test('closing the window hides it and the tray brings it back', async () => {
    program = await Program.launch({ profile: makeProfile('tray') });
    const tray = await TrayPanel.find(program);
    assert.match(tray.property('ItemIsMenu'), /<false>/);
    assert.match(tray.property('ToolTip'), /'Corvantis'/);
    assert.deepEqual(tray.labels(), ['Open Corvantis', 'Quit']);
    await shown('1');

    await closeToTray('2');
    assert.equal(program.exitCode(), null);
    tray.leftClick();
    await shown('3');

    await closeToTray('4');
    tray.choose(0);
    await shown('5');
  });

  test('the page relabels the menu in its language and the items keep working', async () => {
    const tray = await TrayPanel.find(program);
    const answer = await program.invoke('tray_labels', { open: 'Deschide Corvantis', quit: 'Ieșire' });
    assert.deepEqual(answer, { ok: true, value: null });
    assert.deepEqual(tray.labels(), ['Deschide Corvantis', 'Ieșire']);
    await closeToTray('6');
    tray.choose(0);
    await shown('7');
    const refused = await program.invoke('tray_labels', { open: 5, quit: 'Ieșire' });
    assert.deepEqual(refused, {
      ok: false,
      error: 'invalid args `open` for command `tray_labels`: invalid type: integer `5`, expected a string',
    });
    assert.deepEqual(tray.labels(), ['Deschide Corvantis', 'Ieșire']);
  });

  test('with close-to-tray off, closing the window ends the program with exit code 0', async () => {
    assert.deepEqual(await program.invoke('set_close_to_tray', { enabled: false }), { ok: true, value: null });
    await sleep(200);
    // A close request is now and then lost without a window manager: ask again until it ends.
    let code = null;
    for (let i = 0; i < 20 && code === null; i++) {
      try {
        requestWindowClose();
      } catch {
        // the window is gone already
      }
      code = await program.waitForExit(1000).catch(() => null);
    }
    assert.equal(code, 0);
    await program.stop();
    program = null;
  });

  test("the tray's Quit ends the program with exit code 0 while the window is hidden", async () => {
    program = await Program.launch({ args: ['--hidden'], profile: makeProfile('tray-quit') });
    const tray = await TrayPanel.find(program);
    await sleep(300);
    assert.equal(windowState(), 'hidden');
    tray.choose(1);
    assert.equal(await program.waitForExit(), 0);
    await program.stop();
    program = null;
  });
});
