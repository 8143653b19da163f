#!/usr/bin/env node
// Makes a signed test release of the desktop program for the local test service's release feed:
//
//   node testing/releases/make-release.mjs --version 1.1.0 --out DIR [--program PATH]
//        [--key KEY] [--notes TEXT] [--legacy] [--signed-version V]
//
// Writes into DIR:
//   Corvantis-<version>-<machine>.AppImage           a stand-in for an AppImage: a shell script
//                                                    that starts PATH (the test build) with its
//                                                    arguments, or prints its version without one
//   Corvantis-<version>-<machine>.AppImage.minisig   its minisign signature (prehashed unless
//                                                    --legacy), made with KEY (default: the
//                                                    test key testing/keys/update-test.key)
//   latest.json                                      the release feed announcing it
//
// The signature's trusted comment is "timestamp:<unix time>\tfile:<file name>\tversion:<v>";
// the updater accepts a signature only when that version equals the one the feed announces.
// --signed-version signs for another version than the feed announces (to test the refusal).
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

const here = path.dirname(fileURLToPath(import.meta.url));
export const TEST_KEY = path.resolve(here, '../keys/update-test.key');
export const TEST_PUBLIC_KEY = path.resolve(here, '../keys/update-test.pub');

const MACHINES = { x64: 'x86_64', arm64: 'aarch64', ia32: 'i686' };

/** The feed's name for this machine's AppImage build, as the program asks for it. */
export function feedPlatform(arch = os.arch()) {
  return `linux-${MACHINES[arch] ?? arch}-appimage`;
}

function shellQuote(text) {
  return `'${String(text).replaceAll("'", `'\\''`)}'`;
}

/** The stand-in installer: a script that starts `program`, or names its version. */
export function fakeAppImage(version, program) {
  const start = program
    ? `exec ${shellQuote(program)} "$@"`
    : `echo ${shellQuote(`Corvantis ${version} (test release)`)}`;
  return `#!/bin/sh\n# Corvantis ${version}: a test release standing in for an AppImage.\n${start}\n`;
}

/**
 * Signs `file` with minisign; answers the signature file's text.
 * @param {{key?: string, version: string, legacy?: boolean}} options
 */
export function signFile(file, { key = TEST_KEY, version, legacy = false }) {
  const comment = `timestamp:${Math.floor(Date.now() / 1000)}\tfile:${path.basename(file)}\tversion:${version}`;
  const args = ['-S', '-s', key, '-m', file, '-x', `${file}.minisig`, '-t', comment];
  if (legacy) args.push('-l');
  execFileSync('minisign', args, { stdio: ['ignore', 'ignore', 'pipe'] });
  return readFileSync(`${file}.minisig`, 'utf8');
}

/**
 * Makes a release in `out` and writes its feed; answers {file, path, signature, feed}.
 * @param {{version: string, out: string, program?: string, key?: string, notes?: string,
 *          legacy?: boolean, signedVersion?: string, content?: string}} options
 */
export function makeRelease({ version, out, program, key, notes, legacy = false, signedVersion, content }) {
  if (!version) throw new Error('a version is needed');
  mkdirSync(out, { recursive: true });
  const machine = MACHINES[os.arch()] ?? os.arch();
  const file = `Corvantis-${version}-${machine}.AppImage`;
  const filePath = path.join(out, file);
  writeFileSync(filePath, content ?? fakeAppImage(version, program));
  chmodSync(filePath, 0o755);
  const signature = signFile(filePath, { key, version: signedVersion ?? version, legacy });
  const feed = {
    version,
    notes: notes ?? `Corvantis ${version}`,
    pubDate: new Date().toISOString(),
    // A bare file name: the test service serves it beside the feed.
    platforms: { [feedPlatform()]: { url: file, signature } },
  };
  writeFileSync(path.join(out, 'latest.json'), `${JSON.stringify(feed, null, 2)}\n`);
  return { file, path: filePath, signature, feed };
}

function main() {
  const { values } = parseArgs({
    options: {
      version: { type: 'string' },
      out: { type: 'string' },
      program: { type: 'string' },
      key: { type: 'string' },
      notes: { type: 'string' },
      legacy: { type: 'boolean' },
      'signed-version': { type: 'string' },
    },
    strict: true,
  });
  if (!values.version || !values.out) {
    console.error('usage: make-release.mjs --version V --out DIR [--program PATH] [--key KEY] ' +
      '[--notes TEXT] [--legacy] [--signed-version V]');
    process.exit(2);
  }
  const release = makeRelease({
    version: values.version,
    out: path.resolve(values.out),
    program: values.program && path.resolve(values.program),
    key: values.key,
    notes: values.notes,
    legacy: values.legacy,
    signedVersion: values['signed-version'],
  });
  console.log(`made ${release.path} and ${path.join(path.resolve(values.out), 'latest.json')}`);
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) main();
