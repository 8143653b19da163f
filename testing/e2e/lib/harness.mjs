// End-to-end harness: starts the test build of the program under WebKitWebDriver (W3C
// WebDriver) with a fresh profile (HOME and XDG folders), and drives its main window's page.
// Runs inside scripts/lib/desktop-session, which provides the X server, the D-Bus session bus
// and the keyring.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '../../..');
export const programPath =
  process.env.CORVANTIS_PROGRAM ?? path.join(repoRoot, 'build/test/native/corvantis');
const wrapperPath = path.join(here, 'program-wrapper.sh');
export const WINDOW_TITLE = 'Corvantis';

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export async function waitFor(check, { timeout = 15000, interval = 100, message = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  let last;
  while (Date.now() < deadline) {
    last = await check();
    if (last) return last;
    await sleep(interval);
  }
  throw new Error(`timed out waiting for ${message} (last: ${JSON.stringify(last)})`);
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const scratch = mkdtempSync(path.join(process.env.DESKTOP_SESSION_DIR ?? os.tmpdir(), 'e2e-'));

// A fresh HOME with its own XDG folders: the program's web storage, autostart entry and
// after-update marker live there.
export function makeProfile(name = 'profile') {
  const dir = mkdtempSync(path.join(scratch, `${name}-`));
  const home = path.join(dir, 'home');
  const env = {
    HOME: home,
    XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
  };
  for (const folder of Object.values(env)) mkdirSync(folder, { recursive: true });
  return { dir, home, env };
}

// What an AppImage's runtime sets for the program it starts: the image's file (in the profile's
// folder), and the mount the program runs from. The program trusts $APPIMAGE only from inside
// that mount, and offers updates only when it can replace that file.
export function appImageEnv(profile) {
  return { APPIMAGE: path.join(profile.dir, 'Corvantis.AppImage'), APPDIR: path.dirname(programPath) };
}

let xwinBinary;
// The X11 helper: window state by title, a window manager's close request and resizing, key
// presses, the pointer and its button as a mouse moves and clicks them, and whether a tooltip is
// shown.
export function xwin(command, title = WINDOW_TITLE, ...rest) {
  if (!xwinBinary) {
    xwinBinary = path.join(scratch, 'xwin');
    const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'x11', 'xtst']).toString().trim().split(/\s+/);
    execFileSync('cc', ['-O2', '-o', xwinBinary, path.join(here, '../tools/xwin.c'), ...flags]);
  }
  return execFileSync(xwinBinary, [command, title, ...rest.map(String)]).toString().trim();
}

const TRAY_WATCHER = 'org.kde.StatusNotifierWatcher';
const busHasOwner = (name) =>
  execFileSync('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path',
    '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.NameHasOwner', name]).toString().includes('true');

let trayHost; // the started host process, as a promise
// The desktop's tray: a StatusNotifierWatcher that says a host shows the program's icon. Without
// one, closing the window minimises it instead of hiding it. Started once per test process and
// kept until the process ends, or until stopTrayHost.
export function startTrayHost() {
  trayHost ??= launchTrayHost();
  return trayHost;
}

async function launchTrayHost() {
  // The host of an earlier test process may still be on its way out.
  await waitFor(() => !busHasOwner(TRAY_WATCHER), { message: "the earlier tray host's end" });
  const binary = path.join(scratch, 'tray-host');
  const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'gio-2.0']).toString().trim().split(/\s+/);
  execFileSync('cc', ['-O2', '-o', binary, path.join(here, '../tools/tray-host.c'), ...flags]);
  const host = spawn(binary, [], { stdio: ['ignore', 'pipe', 'inherit'] });
  process.once('exit', () => host.kill());
  await new Promise((resolve, reject) => {
    host.once('error', reject);
    host.stdout.once('data', resolve);
  });
  // It lives as long as the tests, without keeping their process alive.
  host.unref();
  host.stdout.destroy();
  return host;
}

// The panel goes away (its tray host ends) and, from here on, the desktop has no tray host: also
// when no test process started one, this waits until none is left on the bus.
export async function stopTrayHost() {
  const host = await trayHost?.catch(() => null);
  trayHost = null;
  host?.kill();
  await waitFor(() => !busHasOwner(TRAY_WATCHER), { message: 'no tray host on the bus' });
}

// "viewable", or "hidden" (a window that was never shown has no X window yet: "missing").
export const windowState = () => {
  const state = xwin('state');
  return state === 'unmapped' || state === 'missing' ? 'hidden' : state;
};
export const requestWindowClose = () => xwin('close');
// Whether the window is shown minimised: mapped, and asking the window manager to keep it
// iconified (there is no window manager under Xvfb to act on that).
export const windowIconified = () => windowState() === 'viewable' && xwin('iconic') === 'yes';

// Closes the window as its close button does and waits for it to hide. Under Xvfb without a
// window manager, a close request that follows the window taking the focus is now and then lost
// by the X server's focus handling; a person would click again, and so does this, once a second
// until the window hides. A request that reaches an already hidden window changes nothing.
export async function closeToTray(step = 'close') {
  await sleep(200);
  const deadline = Date.now() + 20000;
  while (Date.now() < deadline) {
    try {
      requestWindowClose();
    } catch {
      // no window to ask (yet, or any more): look at its state below
    }
    const hidden = await waitFor(() => windowState() === 'hidden', { timeout: 1000 }).catch(() => false);
    if (hidden) return;
  }
  throw new Error(`the window did not hide (${step})`);
}

export class Program {
  // `trayHost: false` starts the program on a desktop without a tray host.
  static async launch({
    args = [],
    env = {},
    profile = makeProfile(),
    program: binary = programPath,
    sessionTimeout = 60000,
    trayHost: withTrayHost = true,
  } = {}) {
    if (withTrayHost) await startTrayHost();
    else await stopTrayHost();
    const exitFile = path.join(profile.dir, `exit-code-${Date.now()}`);
    const port = await freePort();
    const driverEnv = {
      ...process.env,
      ...profile.env,
      ...env,
      CORVANTIS_E2E_PROGRAM: binary,
      CORVANTIS_E2E_EXIT_FILE: exitFile,
    };
    const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
      env: driverEnv,
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const log = [];
    driver.stdout.on('data', (d) => log.push(d.toString()));
    driver.stderr.on('data', (d) => log.push(d.toString()));
    const program = new Program({ driver, port, exitFile, profile, log, env: driverEnv });
    await waitFor(
      async () => {
        try {
          return (await program.request('GET', '/status')).value?.ready;
        } catch {
          return false;
        }
      },
      { message: 'WebKitWebDriver to listen' },
    );
    let created;
    try {
      created = await program.request(
        'POST',
        '/session',
        {
          capabilities: {
            alwaysMatch: {
              'webkitgtk:browserOptions': { binary: wrapperPath, args: ['--automation', ...args] },
            },
          },
        },
        AbortSignal.timeout(sessionTimeout),
      );
    } catch (error) {
      await program.stop();
      throw new Error(`no WebDriver session: ${error.message}\n${log.join('')}`);
    }
    program.session = created.value.sessionId;
    await waitFor(
      async () => (await program.execute('return document.readyState')) === 'complete',
      { message: 'the page to load' },
    );
    return program;
  }

  constructor({ driver, port, exitFile, profile, log, env }) {
    Object.assign(this, { driver, port, exitFile, profile, log, env });
  }

  async request(method, route, body, signal) {
    const response = await fetch(`http://127.0.0.1:${this.port}${route}`, {
      method,
      signal,
      headers: body ? { 'content-type': 'application/json' } : undefined,
      body: body ? JSON.stringify(body) : undefined,
    });
    const answer = await response.json();
    // WebDriver reports failures with an error status and {error, message} as the value.
    if (!response.ok && answer?.value?.error) {
      throw new Error(`${answer.value.error}: ${answer.value.message}`);
    }
    return answer;
  }

  async execute(script, args = []) {
    return (await this.request('POST', `/session/${this.session}/execute/sync`, { script, args })).value;
  }

  async executeAsync(script, args = []) {
    return (await this.request('POST', `/session/${this.session}/execute/async`, { script, args })).value;
  }

  // Presses and releases one key (a WebDriver key code such as '\uE007' for Enter) as real
  // keyboard input to the focused element.
  async pressKey(key) {
    const route = `/session/${this.session}/actions`;
    await this.request('POST', route, {
      actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: key }, { type: 'keyUp', value: key }] }],
    });
    await this.request('DELETE', route);
  }

  // Types text as real keyboard input to whatever has the focus, one key after another.
  async typeKeys(text) {
    const route = `/session/${this.session}/actions`;
    const keys = [...text].flatMap((value) => [{ type: 'keyDown', value }, { type: 'keyUp', value }]);
    await this.request('POST', route, { actions: [{ type: 'key', id: 'keyboard', actions: keys }] });
    await this.request('DELETE', route);
  }

  // Presses a key with modifiers held (e.g. ['\uE009'] for Control), as real keyboard input.
  async pressChord(modifiers, key) {
    const route = `/session/${this.session}/actions`;
    const down = modifiers.map((value) => ({ type: 'keyDown', value }));
    const up = modifiers.map((value) => ({ type: 'keyUp', value })).reverse();
    await this.request('POST', route, {
      actions: [
        { type: 'key', id: 'keyboard', actions: [...down, { type: 'keyDown', value: key }, { type: 'keyUp', value: key }, ...up] },
      ],
    });
    await this.request('DELETE', route);
  }

  // The WebDriver reference of the first element that matches a CSS selector.
  async element(selector) {
    const found = await this.request('POST', `/session/${this.session}/element`, { using: 'css selector', value: selector });
    return Object.values(found.value)[0];
  }

  // Types text into an element as real key input (WebDriver's element send keys).
  async typeInto(selector, text) {
    const id = await this.element(selector);
    await this.request('POST', `/session/${this.session}/element/${id}/value`, { text });
  }

  // Clicks an element with the pointer, as WebDriver's element click does.
  async click(selector) {
    const id = await this.element(selector);
    await this.request('POST', `/session/${this.session}/element/${id}/click`, {});
  }

  // Focuses the first element that matches the selector and whose text or accessible name is
  // `name`. A popup or dialog that has just closed hands the focus back a moment later, so this
  // tries until the focus stays.
  async focusNamed(selector, name) {
    await waitFor(
      () =>
        this.execute(
          `const [selector, name] = arguments;
           const element = [...document.querySelectorAll(selector)].find((e) =>
             e.textContent.trim() === name || e.getAttribute('aria-label') === name);
           if (!element) return false;
           element.focus();
           return document.activeElement === element;`,
          [selector, name],
        ),
      { timeout: 5000, message: `${selector} "${name}" found and focused` },
    );
  }

  // Calls a command through the page's bridge: {ok: true, value} or {ok: false, error}.
  invoke(command, args) {
    return this.executeAsync(
      `const [command, args, done] = arguments;
       window.__CORVANTIS_SHELL__.invoke(command, args).then(
         (value) => done({ ok: true, value: value === undefined ? null : value }),
         (error) => done({ ok: false, error }));`,
      [command, args],
    );
  }

  // Calls a command without waiting for the answer (for commands that end the program).
  async fire(command, args) {
    try {
      await this.execute(
        `window.__CORVANTIS_SHELL__.invoke(arguments[0], arguments[1]).catch(() => {}); return true;`,
        [command, args],
      );
    } catch {
      // the program may end before WebDriver gets the script's answer
    }
  }

  exitCode() {
    if (!existsSync(this.exitFile)) return null;
    const text = readFileSync(this.exitFile, 'utf8').trim();
    return text === '' ? null : Number(text);
  }

  waitForExit(timeout = 15000) {
    return waitFor(() => this.exitCode() !== null && { code: this.exitCode() }, {
      timeout,
      message: 'the program to end',
    }).then((r) => r.code);
  }

  async stop() {
    if (this.session) {
      try {
        await Promise.race([this.request('DELETE', `/session/${this.session}`), sleep(5000)]);
      } catch {
        // the program may have ended already
      }
      this.session = null;
    }
    if (this.driver.exitCode === null) {
      this.driver.kill('SIGTERM');
      await new Promise((resolve) => {
        const timer = setTimeout(() => {
          this.driver.kill('SIGKILL');
          resolve();
        }, 3000);
        this.driver.once('exit', () => {
          clearTimeout(timer);
          resolve();
        });
      });
    }
    // The next test starts another instance: make sure this one is gone from the bus.
    if ((await this.waitForExit(5000).catch(() => null)) === null) {
      try {
        process.kill(Number(readFileSync(`${this.exitFile}.pid`, 'utf8')), 'SIGKILL');
      } catch {
        // never started, or gone already
      }
      await this.waitForExit(5000).catch(() => {});
    }
  }
}

// Starts the program directly (not under WebDriver), as a user or the login entry would.
export function startDirect({ args = [], env = {}, profile }) {
  const child = spawn(programPath, args, {
    env: { ...process.env, ...(profile?.env ?? {}), ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const output = [];
  child.stdout.on('data', (d) => output.push(d.toString()));
  child.stderr.on('data', (d) => output.push(d.toString()));
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return { child, exited, output };
}

export const DEMO_EMAIL = 'demo@corvantis.test';
export const DEMO_PASSWORD = 'demo-password';

// Signs in through the sign-in screen with real key input and waits for the main layout (its
// header's live status pill).
export async function signInThroughPage(program, { email = DEMO_EMAIL, password = DEMO_PASSWORD } = {}) {
  await waitFor(() => program.execute(`return !!document.querySelector('form #email')`), {
    message: 'the sign-in screen',
  });
  await program.execute(`document.querySelector('#email').value = ''`);
  await program.typeInto('#email', email);
  await program.typeInto('#password', password + '\uE007');
  await waitFor(() => program.execute(`return !!document.querySelector('header [role="status"]')`), {
    timeout: 30000,
    message: 'the main layout',
  });
}

// Finding elements as assistive technology does: by role and accessible name. The page script
// below works out an element's role (its role attribute, else the role of its tag) and its
// accessible name (aria-labelledby, aria-label, the label of a form field, the text of the
// element, its title, a field's placeholder), skipping what is hidden from assistive
// technology or not rendered. Elements hidden only by opacity count, as they do for a screen
// reader. `name` matches exactly; `{ prefix: true }` lets it match the start of the name.
const ACCESSIBLE_QUERY = `
  const [role, name, options, within] = arguments;
  const scope = within || document;
  const implicit = (e) => {
    const tag = e.localName;
    if (tag === 'button') return 'button';
    if (tag === 'a' && e.hasAttribute('href')) return 'link';
    if (tag === 'textarea') return 'textbox';
    if (tag === 'select') return 'combobox';
    if (tag === 'input') {
      const type = (e.getAttribute('type') || 'text').toLowerCase();
      if (['button', 'submit', 'reset', 'image'].includes(type)) return 'button';
      if (type === 'checkbox') return 'checkbox';
      if (type === 'radio') return 'radio';
      if (type === 'search') return 'searchbox';
      if (['text', 'tel', 'email', 'url', 'number'].includes(type)) return 'textbox';
      return null;
    }
    if (/^h[1-6]$/.test(tag)) return 'heading';
    if (tag === 'dialog') return 'dialog';
    if (tag === 'aside') return 'complementary';
    if (tag === 'main') return 'main';
    if (tag === 'nav') return 'navigation';
    if (tag === 'section' && (e.hasAttribute('aria-label') || e.hasAttribute('aria-labelledby'))) return 'region';
    if (tag === 'ul' || tag === 'ol') return 'list';
    if (tag === 'li') return 'listitem';
    return null;
  };
  const roleOf = (e) => (e.getAttribute('role') || '').trim().split(/\\s+/)[0] || implicit(e);
  const hidden = (e) => {
    for (let n = e; n && n.nodeType === 1; n = n.parentElement) {
      if (n.getAttribute('aria-hidden') === 'true' || n.hidden) return true;
    }
    // Content skipped by content-visibility (off screen) still counts, as it does for a screen
    // reader; checkVisibility tells it apart from content that is not rendered at all.
    if (e.checkVisibility) return !e.checkVisibility({ visibilityProperty: true });
    return e.getClientRects().length === 0 || getComputedStyle(e).visibility === 'hidden';
  };
  const squash = (text) => text.replace(/\\s+/g, ' ').trim();
  const textOf = (node) => {
    if (node.nodeType === 3) return node.data;
    if (node.nodeType !== 1 || node.getAttribute('aria-hidden') === 'true') return '';
    if (node.localName === 'style' || node.localName === 'script') return '';
    const label = node.getAttribute('aria-label');
    if (label && node !== current) return ' ' + label + ' ';
    let out = '';
    for (const child of node.childNodes) out += textOf(child);
    // Inline content runs on; anything laid out as a box of its own is set apart by a space.
    return getComputedStyle(node).display.startsWith('inline') ? out : ' ' + out + ' ';
  };
  let current = null;
  const nameOf = (e) => {
    current = e;
    const by = e.getAttribute('aria-labelledby');
    if (by) return squash(by.split(/\\s+/).map((id) => { const r = document.getElementById(id); return r ? textOf(r) : ''; }).join(' '));
    const label = e.getAttribute('aria-label');
    if (label && label.trim()) return squash(label);
    if (['input', 'textarea', 'select'].includes(e.localName) || e.getAttribute('role') === 'combobox') {
      const labels = e.labels ? [...e.labels] : [];
      if (labels.length) return squash(labels.map(textOf).join(' '));
      return squash(e.getAttribute('title') || e.getAttribute('placeholder') || '');
    }
    const content = squash(textOf(e));
    return content || squash(e.getAttribute('title') || '');
  };
  const matches = (e) => {
    if (roleOf(e) !== role || hidden(e)) return false;
    if (name === null) return true;
    const n = nameOf(e);
    return options.prefix ? n.startsWith(name) : n === name;
  };
  const found = [...scope.querySelectorAll('*')].filter(matches);
`;

Object.assign(Program.prototype, {
  // The first element with this role and accessible name (a WebDriver element reference), or
  // null. `within` is an element reference that limits the search to its subtree.
  async byRole(role, name, { prefix = false, within = null } = {}) {
    return this.execute(`${ACCESSIBLE_QUERY} return found[0] || null;`, [role, name, { prefix }, within]);
  },

  // Waits for an element with this role and name and returns its reference. An element that
  // the page removes between the search and WebDriver's making a reference of it (a dialog
  // closing, a list drawn anew) is stale; the search then runs again.
  async waitForRole(role, name, { timeout = 15000, message = `${role} "${name}"`, ...options } = {}) {
    let stale = null;
    try {
      return await waitFor(async () => {
        try {
          return await this.byRole(role, name, options);
        } catch (error) {
          if (!String(error.message).startsWith('stale element reference')) throw error;
          stale = error;
          return null;
        }
      }, { timeout, message });
    } catch (error) {
      if (stale) error.message += `; the last search found a stale element: ${stale.message}`;
      throw error;
    }
  },

  // Waits until no element with this role and name is left. The page answers whether one is
  // left, not with the element, which may be gone by the time WebDriver would refer to it.
  async waitForNoRole(role, name, { timeout = 15000, prefix = false, within = null } = {}) {
    return waitFor(
      () => this.execute(`${ACCESSIBLE_QUERY} return found.length === 0;`, [role, name, { prefix }, within]),
      { timeout, message: `no ${role} "${name}"` },
    );
  },

  // The accessible names of every element with this role, in document order.
  async roleNames(role, { within = null } = {}) {
    return this.execute(`${ACCESSIBLE_QUERY} return found.map(nameOf);`, [role, null, { prefix: false }, within]);
  },

  // Runs a page script with an element reference as its first argument.
  async withElement(reference, script, args = []) {
    return this.execute(script, [reference, ...args]);
  },

  // Clicks an element reference with the pointer, as WebDriver's element click does. The element
  // is scrolled into view inside its scrolling pane first, as a user would scroll to it (the
  // driver's own scrolling does not reach into such panes).
  async clickElement(reference) {
    // Then a frame (or at most 100 ms), so content that was skipped off screen is laid out.
    await this.executeAsync(
      `const [element, done] = arguments;
       element.scrollIntoView({ block: 'nearest' });
       const timer = setTimeout(done, 100);
       requestAnimationFrame(() => requestAnimationFrame(() => { clearTimeout(timer); done(); }));`,
      [reference],
    );
    const id = Object.values(reference)[0];
    await this.request('POST', `/session/${this.session}/element/${id}/click`, {});
  },

  // Types into an element reference as real key input.
  async typeIntoElement(reference, text) {
    const id = Object.values(reference)[0];
    await this.request('POST', `/session/${this.session}/element/${id}/value`, { text });
  },

  // Focuses an element reference from the page (no pointer involved).
  async focusElement(reference) {
    await this.execute('arguments[0].focus(); return document.activeElement === arguments[0];', [reference]);
  },

});

// With CORVANTIS_E2E_SHOTS set to a folder, saves a picture of the whole X screen there as
// NAME.png (for looking at a run afterwards); otherwise does nothing.
export function saveScreen(name) {
  const folder = process.env.CORVANTIS_E2E_SHOTS;
  if (!folder) return;
  mkdirSync(folder, { recursive: true });
  execFileSync('import', ['-window', 'root', path.join(folder, `${name}.png`)]);
}
