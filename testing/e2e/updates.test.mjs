// Updates end to end: the test build reads the release feed of the local test service, refuses a
// release whose signature does not match, downloads and announces a newer signed release, and
// installs it by replacing the AppImage it runs from; the new program starts, becomes the primary
// instance and shows its window as the after-update marker says, although it gets the old
// program's --hidden.
import assert from 'node:assert/strict';
import { appendFileSync, chmodSync, existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { fakeAppImage, makeRelease } from '../releases/make-release.mjs';
import { startService } from '../service/server.js';
import { Program, appImageEnv, makeProfile, programPath, sleep, startDirect, waitFor, windowState } from './lib/harness.mjs';

const SERVICE_PORT = 47800; // the test build's dashboard and site origin

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// The page listens for update-ready and keeps every payload in window.__updateReady.
const LISTEN = `
  const done = arguments[0];
  window.__updateReady = [];
  const shell = window.__CORVANTIS_SHELL__;
  const handler = shell.callback((message) => window.__updateReady.push(message.payload));
  shell.invoke('plugin:event|listen', { event: 'update-ready', target: { kind: 'Any' }, handler })
    .then(() => done(true), (error) => done(String(error)));`;

describe('updates', () => {
  let service;
  let program;
  let restartedPid = null;
  const releases = mkdtempSync(path.join(process.env.DESKTOP_SESSION_DIR ?? '/tmp', 'releases-'));
  const profile = makeProfile('updates');
  const appImage = appImageEnv(profile);
  const installed = appImage.APPIMAGE;
  const started = path.join(profile.dir, 'new-release-started');
  const marker = path.join(profile.env.XDG_DATA_HOME, 'io.corvantis.desktop', 'window-after-update');
  const oldProgram = fakeAppImage('1.0.0', programPath);

  before(async () => {
    service = await startService({ port: SERVICE_PORT, releasesDir: releases });
    writeFileSync(installed, oldProgram);
    chmodSync(installed, 0o755);
    program = await Program.launch({
      args: ['--hidden'],
      profile,
      env: appImage,
    });
    assert.equal(await program.executeAsync(LISTEN), true);
  });

  after(async () => {
    await program?.stop();
    if (restartedPid && alive(restartedPid)) {
      process.kill(restartedPid, 'SIGTERM');
      await waitFor(() => !alive(restartedPid), { timeout: 10000, message: 'the new program to end' }).catch(() =>
        process.kill(restartedPid, 'SIGKILL'),
      );
    }
    await service?.close();
  });

  test('a release whose installer does not match its signature leaves everything as it was', async () => {
    const release = makeRelease({ version: '1.1.0', out: releases, program: programPath });
    appendFileSync(release.path, 'echo tampered\n');

    assert.deepEqual(await program.invoke('update_check'), {
      ok: false,
      error: "the update's signature does not match the downloaded file",
    });
    assert.deepEqual(await program.invoke('update_state'), { ok: true, value: { enabled: true, ready: null } });
    assert.deepEqual(await program.invoke('update_install'), { ok: true, value: null });
    assert.deepEqual(await program.execute('return window.__updateReady'), []);
    assert.equal(readFileSync(installed, 'utf8'), oldProgram);
    assert.equal(existsSync(marker), false);
  });

  test('a release signed for another version than the feed announces is refused', async () => {
    makeRelease({ version: '1.1.0', out: releases, program: programPath, signedVersion: '1.0.5' });
    assert.deepEqual(await program.invoke('update_check'), {
      ok: false,
      error: "the update's signature was made for version 1.0.5, not for version 1.1.0 that the update feed announces",
    });
    assert.deepEqual(await program.execute('return window.__updateReady'), []);
    assert.equal(readFileSync(installed, 'utf8'), oldProgram);
  });

  test('a newer signed release is announced, installed, and the program comes back showing its window', async () => {
    // A second start shows the window. Besides, while the window is visible the background task
    // installs nothing by itself (it checks the feed 30 s after the start).
    const second = startDirect({ profile, env: appImage });
    assert.deepEqual(await Promise.race([second.exited, sleep(20000).then(() => null)]), { code: 0, signal: null });
    await waitFor(() => windowState() === 'viewable', { message: 'the window to show' });

    // The new "AppImage" notes its process id, then runs the test build.
    const content =
      `#!/bin/sh\n# Corvantis 1.1.0: a test release standing in for an AppImage.\n` +
      `echo $$ > '${started}'\nexec '${programPath}' "$@"\n`;
    makeRelease({ version: '1.1.0', out: releases, content });

    assert.deepEqual(await program.invoke('update_check'), { ok: true, value: { enabled: true, ready: '1.1.0' } });
    await waitFor(async () => (await program.execute('return window.__updateReady')).length === 1, {
      message: 'update-ready in the page',
    });
    assert.deepEqual(await program.execute('return window.__updateReady'), ['1.1.0']);
    // The same release offered again is neither downloaded nor announced again.
    const downloads = () =>
      service.state.requests.filter((r) => r.path.endsWith('.AppImage') && r.status === 200).length;
    const before = downloads();
    assert.deepEqual(await program.invoke('update_check'), { ok: true, value: { enabled: true, ready: '1.1.0' } });
    assert.equal(downloads(), before);

    await program.fire('update_install');
    assert.equal(await program.waitForExit(30000), 0, 'the old program ends with exit code 0');
    assert.equal(readFileSync(installed, 'utf8'), content, 'the AppImage was replaced');

    restartedPid = Number(
      await waitFor(() => existsSync(started) && readFileSync(started, 'utf8').trim(), {
        timeout: 20000,
        message: 'the new release to start',
      }),
    );
    // Started with --hidden like the old one, it shows its window because the marker says "show".
    await waitFor(() => windowState() === 'viewable', { timeout: 30000, message: 'the new window to show' });
    assert.equal(existsSync(marker), false, 'the marker was read and deleted');
    assert.ok(alive(restartedPid));

    // The new program is the primary instance: another start hands over to it and ends with 0.
    const another = startDirect({ args: ['--hidden'], profile, env: appImage });
    const ended = await Promise.race([another.exited, sleep(20000).then(() => null)]);
    assert.deepEqual(ended, { code: 0, signal: null }, another.output.join(''));
    await sleep(500);
    assert.ok(alive(restartedPid), 'the new program still runs');
  });
});
