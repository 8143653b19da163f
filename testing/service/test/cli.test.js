import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';

const server = fileURLToPath(new URL('../server.js', import.meta.url));

test('the command line starts a service on a chosen port and stops on SIGTERM', async () => {
  const child = spawn(process.execPath, [server, '--port', '0', '--test-hooks'], { stdio: ['ignore', 'pipe', 'inherit'] });
  try {
    const line = await new Promise((resolve, reject) => {
      let out = '';
      child.stdout.on('data', (chunk) => {
        out += chunk;
        if (out.includes('\n')) resolve(out.split('\n')[0]);
      });
      child.once('exit', (code) => reject(new Error(`exited with ${code}`)));
    });
    const match = /^test service listening on (http:\/\/127\.0\.0\.1:(\d+))$/.exec(line);
    assert.ok(match, line);
    assert.notEqual(match[2], '0');

    const login = await fetch(`${match[1]}/_api/auth/login`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ email: 'demo@corvantis.test', password: 'demo-password' }),
    });
    assert.equal(login.status, 200);
    assert.equal((await fetch(`${match[1]}/_test/state`)).status, 200);
  } finally {
    child.kill('SIGTERM');
  }
  const [code] = await once(child, 'exit');
  assert.equal(code, 0);
});

test('bad arguments are refused with a usage line', async () => {
  for (const args of [['--port', 'abc'], ['--port', '70000'], ['--nonsense'], ['--account', 'huge'], ['--seed', '-1']]) {
    const child = spawn(process.execPath, [server, ...args], { stdio: ['ignore', 'ignore', 'pipe'] });
    let err = '';
    child.stderr.on('data', (chunk) => {
      err += chunk;
    });
    const [code] = await once(child, 'exit');
    assert.equal(code, 2, args.join(' '));
    assert.match(err, /usage:/);
  }
});
