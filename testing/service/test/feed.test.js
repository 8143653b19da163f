// The release feed: a release made by testing/releases/make-release.mjs, served with its
// installer and a signature that the real minisign tool accepts.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { TEST_PUBLIC_KEY, feedPlatform, makeRelease } from '../../releases/make-release.mjs';
import { startService } from '../server.js';

describe('release feed', () => {
  let dir;
  let service;
  before(async () => {
    dir = mkdtempSync(path.join(os.tmpdir(), 'corvantis-feed-'));
    service = await startService({ releasesDir: dir });
  });
  after(async () => {
    await service?.close();
    rmSync(dir, { recursive: true, force: true });
  });

  test('nothing published: 404', async () => {
    const answer = await fetch(`${service.url}/downloads/desktop/latest.json`);
    assert.equal(answer.status, 404);
  });

  test('a published release: the feed with this service address, the installer, a valid signature', async () => {
    const release = makeRelease({ version: '1.1.0', out: dir, program: '/bin/true' });
    const answer = await fetch(`${service.url}/downloads/desktop/latest.json`);
    assert.equal(answer.status, 200);
    const feed = await answer.json();
    assert.equal(feed.version, '1.1.0');
    const entry = feed.platforms[feedPlatform()];
    assert.equal(entry.url, `${service.url}/downloads/desktop/${release.file}`);
    assert.equal(entry.signature, release.signature);
    assert.match(entry.signature, /^trusted comment: timestamp:\d+\tfile:Corvantis-1\.1\.0-[^\t]+\.AppImage\tversion:1\.1\.0$/m);

    const installer = Buffer.from(await (await fetch(entry.url)).arrayBuffer());
    assert.deepEqual(installer, readFileSync(release.path));
    const copy = path.join(dir, 'downloaded');
    writeFileSync(copy, installer);
    writeFileSync(`${copy}.minisig`, entry.signature);
    const verified = execFileSync('minisign', ['-V', '-p', TEST_PUBLIC_KEY, '-m', copy]).toString();
    assert.match(verified, /version:1\.1\.0/);
  });

  test('only plain files of the releases folder are served', async () => {
    for (const name of ['..%2Fpackage.json', '.hidden', 'missing.AppImage', '']) {
      const answer = await fetch(`${service.url}/downloads/desktop/${name}`);
      assert.equal(answer.status, 404, name);
    }
    const post = await fetch(`${service.url}/downloads/desktop/latest.json`, { method: 'POST' });
    assert.equal(post.status, 404);
  });
});
