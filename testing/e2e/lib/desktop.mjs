// The desktop around the program, as the end-to-end tests play it: a panel that drives the tray
// icon over D-Bus (gdbus), a notification server with a bus monitor that sees its calls, and a
// default browser that writes down the addresses it is asked to open.
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { sleep, waitFor } from './harness.mjs';

function gdbusCall(dest, objectPath, method, ...args) {
  // "--" keeps negative numbers among the arguments from being read as options.
  return execFileSync('gdbus', ['call', '--session', '--dest', dest, '--object-path', objectPath,
    '--method', method, '--', ...args], { stdio: ['ignore', 'pipe', 'pipe'] }).toString();
}

function busNames() {
  return gdbusCall('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.ListNames');
}

export function nameHasOwner(name) {
  return busNames().includes(`'${name}'`);
}

// The program's tray icon as a panel reaches it: its StatusNotifierItem and its dbusmenu.
export class TrayPanel {
  static async find(program) {
    const pid = await waitFor(() => {
      try {
        return readFileSync(`${program.exitFile}.pid`, 'utf8').trim();
      } catch {
        return null;
      }
    }, { message: "the program's process id" });
    const pattern = new RegExp(`'(org\\.kde\\.StatusNotifierItem-${pid}-\\d+)'`);
    const item = await waitFor(() => busNames().match(pattern)?.[1], { message: 'the tray icon on the bus' });
    return new TrayPanel(item);
  }

  constructor(item) {
    this.item = item;
  }

  call(method, ...args) {
    return gdbusCall(this.item, '/StatusNotifierItem', `org.kde.StatusNotifierItem.${method}`, ...args);
  }

  property(name) {
    return gdbusCall(this.item, '/StatusNotifierItem', 'org.freedesktop.DBus.Properties.Get',
      'org.kde.StatusNotifierItem', name);
  }

  leftClick() {
    return this.call('Activate', '0', '0');
  }

  // [{id, label}] of the menu's items, in order.
  menu() {
    const layout = gdbusCall(this.item, '/MenuBar', 'com.canonical.dbusmenu.GetLayout', '0', '-1', '[]');
    const entries = [];
    for (const m of layout.matchAll(/<\((\d+), \{([^}]*)\}/g)) {
      const label = m[2].match(/'label': <'((?:[^'\\]|\\.)*)'>/);
      entries.push({ id: Number(m[1]), label: label ? label[1] : null });
    }
    return entries;
  }

  labels() {
    return this.menu().map((entry) => entry.label);
  }

  // Picks the menu's item at `position`, as the panel does when the user clicks it.
  choose(position) {
    const entry = this.menu()[position];
    return gdbusCall(this.item, '/MenuBar', 'com.canonical.dbusmenu.Event', String(entry.id),
      'clicked', '<0>', '0');
  }
}

// A notification server on the session bus (dunst) and a monitor of the calls made to it.
export class NotificationWatch {
  static async start() {
    const watch = new NotificationWatch();
    watch.monitor = spawn('dbus-monitor', ['--session',
      "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"],
    { stdio: ['ignore', 'pipe', 'pipe'] });
    watch.output = '';
    watch.monitor.stdout.on('data', (d) => { watch.output += d.toString(); });
    // The monitor announces itself with the bus's NameAcquired signal once it listens.
    await waitFor(() => watch.output.length > 0, { timeout: 3000, message: 'dbus-monitor to start' })
      .catch(() => {});
    if (!nameHasOwner('org.freedesktop.Notifications')) {
      watch.server = spawn('dunst', ['-config', '/dev/null'], { stdio: 'ignore' });
      await waitFor(() => nameHasOwner('org.freedesktop.Notifications'),
        { message: 'the notification server on the bus' });
    }
    return watch;
  }

  // The [app name, summary, body] of each Notify call seen so far.
  notifications() {
    const calls = this.output.split(/^method call/m).slice(1);
    return calls.map((call) => [...call.matchAll(/^\s+string "((?:[^"\\]|\\.)*)"/gm)].map((m) => m[1]))
      .map((strings) => [strings[0], strings[2], strings[3]]);
  }

  async stop() {
    this.monitor.kill('SIGTERM');
    if (this.server) {
      this.server.kill('SIGTERM');
      await waitFor(() => !nameHasOwner('org.freedesktop.Notifications'), { timeout: 5000 }).catch(() => {});
    }
    await sleep(50);
  }
}

// Makes a profile's default handler for web addresses a script that records each address.
export function installRecordingBrowser(profile) {
  const record = path.join(profile.dir, 'opened.txt');
  const script = path.join(profile.dir, 'record-url');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`);
  chmodSync(script, 0o755);
  const applications = path.join(profile.env.XDG_DATA_HOME, 'applications');
  mkdirSync(applications, { recursive: true });
  writeFileSync(path.join(applications, 'recording-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Recording browser\nExec=${script} %u\n` +
    'MimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n');
  writeFileSync(path.join(profile.env.XDG_CONFIG_HOME, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=recording-browser.desktop\n' +
    'x-scheme-handler/https=recording-browser.desktop\n');
  return {
    opened: () => (existsSync(record) ? readFileSync(record, 'utf8').split('\n').filter(Boolean) : []),
  };
}
