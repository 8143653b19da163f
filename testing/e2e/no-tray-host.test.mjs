// A desktop whose panel shows no tray icon (no StatusNotifier host on the bus). A hidden window
// could then only come back by starting the program again, so it is shown minimised instead,
// where the taskbar reaches it: at a hidden start, and when the tray host goes away.
import assert from 'node:assert/strict';
import { afterEach, describe, test } from 'node:test';

import {
  closeToTray,
  makeProfile,
  Program,
  stopTrayHost,
  waitFor,
  windowIconified,
  windowState,
} from './lib/harness.mjs';

describe('hidden window without a tray host', () => {
  let program;
  afterEach(async () => {
    await program?.stop();
    program = null;
  });

  test('a hidden start without a tray host shows the window minimised', async () => {
    program = await Program.launch({ args: ['--hidden'], profile: makeProfile('no-host'), trayHost: false });
    await waitFor(windowIconified, { message: 'the window shown minimised' });
    assert.equal(program.exitCode(), null);
  });

  test('a hidden window whose tray host goes away is shown minimised', async () => {
    program = await Program.launch({ profile: makeProfile('host-leaves') });
    await waitFor(() => windowState() === 'viewable', { message: 'the window' });
    // Closed, it hides: the program knows that a host shows its icon.
    await closeToTray();
    await stopTrayHost();
    await waitFor(windowIconified, { message: 'the window shown minimised' });
    assert.equal(program.exitCode(), null);
  });
});
