// A release build cannot be remote-controlled: WebDriver gets no session from it.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { Program, repoRoot } from './lib/harness.mjs';

const release = process.env.CORVANTIS_RELEASE_PROGRAM ?? path.join(repoRoot, 'build/release/native/corvantis');

test('WebDriver cannot drive a release build', { skip: !existsSync(release) && 'no release build' }, async () => {
  await assert.rejects(
    Program.launch({ program: release, sessionTimeout: 15000 }),
    /no WebDriver session/,
  );
});
