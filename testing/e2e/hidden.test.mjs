// Hidden in the tray for a long time. When the window hides, the engine drops what it can rebuild
// (cached resources, decoded images); a long stay in the tray adds no more than that, so a test
// that hides the window has the engine in the state it would be in after an hour hidden. The
// page must go on as before: its live connection delivers a new text, the text raises a desktop
// notification, and the page shown again is the same page, not a reloaded one.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { DEMO_EMAIL, DEMO_PASSWORD, DEMO_PHONES, startService } from '../service/server.js';
import { NotificationWatch, TrayPanel } from './lib/desktop.mjs';
import { closeToTray, makeProfile, Program, sleep, waitFor, windowState } from './lib/harness.mjs';

const SERVICE_PORT = 47800; // the test build's dashboard origin

describe('hidden in the tray', () => {
  let service;
  let watch;
  let program;
  before(async () => {
    service = await startService({ port: SERVICE_PORT, testHooks: true });
    watch = await NotificationWatch.start();
    program = await Program.launch({ profile: makeProfile('hidden') });
  });
  after(async () => {
    await program?.stop();
    await watch?.stop();
    await service?.close();
  });

  test('after the release the live connection delivers a text and its notification shows', async () => {
    const signedIn = await program.executeAsync(`
      const done = arguments[0];
      window.__CORVANTIS_SHELL__.invoke('session_login',
        { email: ${JSON.stringify(DEMO_EMAIL)}, password: ${JSON.stringify(DEMO_PASSWORD)}, lang: 'en' })
        .then(() => done(true), (error) => done(JSON.stringify(error)));`);
    assert.equal(signedIn, true);
    // Started again signed in, the page opens its live connection.
    await program.request('POST', `/session/${program.session}/refresh`, {});
    await waitFor(() => service.state.liveClients().authenticated === 1, { message: 'the live connection' });
    assert.equal(await program.execute('window.__samePage = "yes"; return window.__samePage'), 'yes');

    await closeToTray('hide');
    await sleep(2000);
    service.state.simulateIncoming(DEMO_PHONES.pixel, '+40712345678', 'Ajung la 7');
    await waitFor(
      () => watch.notifications().some(([, title, body]) => title === '+40712345678' && body === 'Ajung la 7'),
      { message: 'the notification of the new text' });
    assert.deepEqual(service.state.liveClients(), { connected: 1, authenticated: 1 });

    const tray = await TrayPanel.find(program);
    tray.leftClick();
    await waitFor(() => windowState() === 'viewable', { message: 'the window to show again' });
    assert.equal(await program.execute('return window.__samePage'), 'yes');
  });
});
