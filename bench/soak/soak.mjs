// The soak: the real program in ordinary use, round after round, for a given time. Each round
// opens conversations one after another, opens and closes New text (Ctrl+N, Escape) and
// Settings, writes a text in the composer and sends it with Enter, takes the focus away and
// gives it back; every third round, the first one included, a burst of incoming texts arrives
// over the live connection and must show, and every fifth the window goes to the tray and comes
// back from it.
//
// A program that ends is a crash: it is counted, its log kept, and the program started again on
// the same profile (which keeps the sign-in). At the end it prints the rounds, the crashes, the
// steps that failed without a crash, and the program's memory after the first minute and at the
// end. Exits 1, saying why, on any crash, when more than 5 % of the steps failed (more than a
// loaded machine's slow answers explain: a program whose every call fails must not pass), or
// when not a single text was sent or received.
//
//   node bench/soak/soak.mjs <minutes>     (inside scripts/lib/desktop-session)
// CORVANTIS_PROGRAM picks the program (the test build by default).
import { readdirSync, readFileSync } from 'node:fs';

import { startService } from '../../testing/service/server.js';
import { NotificationWatch, TrayPanel } from '../../testing/e2e/lib/desktop.mjs';
import {
  closeToTray,
  makeProfile,
  Program,
  programPath,
  signInThroughPage,
  waitFor,
  windowState,
  xwin,
} from '../../testing/e2e/lib/harness.mjs';

const minutes = Number(process.argv[2] ?? 30);
if (!(minutes > 0)) {
  console.error('usage: soak.mjs <minutes>');
  process.exit(2);
}
const SERVICE_PORT = 47800; // the test build's dashboard origin
const ENTER = '\uE007';
const ESCAPE = '\uE00C';
const CONTROL = '\uE009';
const PIXEL = 'phone-pixel';
const INCOMING_FROM = ['+14155550123', '+40722555019', '0722123456'];
const SEND_TO = '+14155550123'; // a conversation of the demo phone that is online
const log = (line) => console.log(`soak ${new Date().toISOString().slice(11, 19)} ${line}`);

// Resident memory in KiB of a process and of its whole tree (the web and network processes).
function memoryOf(root) {
  const rss = (pid) => {
    try {
      const line = readFileSync(`/proc/${pid}/status`, 'utf8').match(/^VmRSS:\s+(\d+)/m);
      return line ? Number(line[1]) : 0;
    } catch {
      return 0;
    }
  };
  const children = new Map();
  for (const entry of listProcesses()) {
    const list = children.get(entry.ppid) ?? [];
    list.push(entry.pid);
    children.set(entry.ppid, list);
  }
  let tree = 0;
  const stack = [root];
  while (stack.length) {
    const pid = stack.pop();
    tree += rss(pid);
    stack.push(...(children.get(pid) ?? []));
  }
  return { main: rss(root), tree };
}

function listProcesses() {
  const found = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      found.push({ pid: Number(name), ppid: Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) });
    } catch {
      // ended meanwhile
    }
  }
  return found;
}

const mib = (kib) => `${(kib / 1024).toFixed(0)} MiB`;

class Crash extends Error {}

const service = await startService({ port: SERVICE_PORT, deliveryDelayMs: 200 });
const notifications = await NotificationWatch.start();
const profile = makeProfile('soak');
let program;
// Texts count as sent once the service has them, and as received once the page shows them.
const stats = { rounds: 0, crashes: 0, steps: 0, stepFailures: 0, sent: 0, incoming: 0 };
const MOST_FAILED_STEPS = 0.05; // the share of steps that may fail on a loaded machine
const crashLogs = [];

const programPid = () => Number(readFileSync(`${program.exitFile}.pid`, 'utf8').trim());
const alive = () => program.exitCode() === null;

// Runs one step; a step that fails while the program lives counts as a step failure, a program
// that ended as a crash.
async function step(name, run) {
  stats.steps += 1;
  try {
    await run();
  } catch (error) {
    if (!alive()) throw new Crash(`the program ended (exit ${program.exitCode()}) during "${name}"`);
    stats.stepFailures += 1;
    log(`step "${name}" failed: ${String(error.message).split('\n')[0]}`);
    // Whatever was open is closed, so the next step starts from the main layout.
    await program.pressKey(ESCAPE).catch(() => {});
  }
  if (!alive()) throw new Crash(`the program ended (exit ${program.exitCode()}) after "${name}"`);
}

async function startOnce() {
  program = await Program.launch({ profile, env: { ASAN_OPTIONS: process.env.ASAN_OPTIONS ?? 'detect_leaks=0' } });
  const signedIn = await waitFor(
    () => program.execute(`return document.querySelector('header [role="status"]') ? 'in'
      : document.querySelector('form #email') ? 'out' : null`),
    { timeout: 30000, message: 'the sign-in screen or the main layout' },
  );
  if (signedIn === 'out') await signInThroughPage(program);
}

// Starts the program, up to three times: a start right after a crash may find the desktop still
// busy with the ended one.
async function start() {
  for (let attempt = 1; ; attempt += 1) {
    try {
      await startOnce();
      return;
    } catch (error) {
      await program?.stop();
      if (attempt === 3) throw error;
      log(`start ${attempt} failed: ${String(error.message).split('\n')[0]}`);
    }
  }
}

const sidebar = () => program.waitForRole('complementary', null);
// Whether a dialog of this name is open (by names only: an element that goes away while the
// driver reads it would fail the read).
const dialogOpen = async (name) => (await program.roleNames('dialog')).includes(name);
const waitForDialog = (name, open) =>
  waitFor(async () => (await dialogOpen(name)) === open, { timeout: 10000, message: `${name} ${open ? 'open' : 'closed'}` });
async function conversationNumbers() {
  const names = await program.roleNames('button', { within: await sidebar() });
  const numbers = names.map((n) => n.match(/^\+?[0-9]{6,}/)?.[0]).filter(Boolean);
  if (numbers.length === 0) throw new Error('the conversation list is empty');
  return numbers;
}

async function openConversation(number) {
  const row = await program.byRole('button', number, { prefix: true, within: await sidebar() });
  if (!row) throw new Error(`no row ${number}`);
  await program.clickElement(row);
  await program.waitForRole('region', number, { timeout: 10000 });
}

async function round(index) {
  let numbers = [];
  await step('the conversation list', async () => {
    numbers = (await conversationNumbers()).slice(0, 6);
  });
  for (const number of numbers) await step(`open ${number}`, () => openConversation(number));

  await step('New text and Escape', async () => {
    await program.pressChord([CONTROL], 'n');
    await waitForDialog('New text', true);
    await program.pressKey(ESCAPE);
    await waitForDialog('New text', false);
  });

  await step('Settings open and closed', async () => {
    await program.clickElement(await program.waitForRole('button', 'Settings'));
    await waitForDialog('Settings', true);
    await program.pressKey(ESCAPE);
    await waitForDialog('Settings', false);
  });

  await step('a text sent from the composer', async () => {
    const number = SEND_TO;
    await openConversation(number);
    const region = await program.waitForRole('region', number);
    const box = await program.waitForRole('textbox', 'Message', { within: region, timeout: 10000 });
    const before = service.state.sent.length;
    await program.typeIntoElement(box, `Soak round ${index}`);
    await program.pressKey(ENTER);
    await waitFor(() => service.state.sent.length > before, { timeout: 20000, message: 'the text handed to the phone' });
    stats.sent += 1;
  });

  await step('focus away and back', async () => {
    xwin('unfocus');
    await waitFor(async () => (await program.execute('return document.hasFocus()')) === false, { timeout: 5000 });
    xwin('focus');
    await waitFor(async () => (await program.execute('return document.hasFocus()')) === true, { timeout: 5000 });
  });

  if (index % 3 === 1) {
    await step('a burst of incoming texts', async () => {
      const last = `Burst ${index} done`;
      for (let i = 0; i < 12; i += 1) {
        service.state.simulateIncoming(PIXEL, INCOMING_FROM[i % INCOMING_FROM.length], `Burst ${index}, text ${i}`, { subscriptionId: 1 });
      }
      service.state.simulateIncoming(PIXEL, INCOMING_FROM[0], last, { subscriptionId: 1 });
      await waitFor(async () => (await program.execute('return document.body.innerText')).includes(last), {
        timeout: 20000,
        message: 'the burst shown',
      });
      stats.incoming += 13;
    });
  }

  if (index % 5 === 0) {
    await step('to the tray and back', async () => {
      await closeToTray('soak');
      (await TrayPanel.find(program)).leftClick();
      await waitFor(() => windowState() === 'viewable', { timeout: 10000, message: 'the window back' });
    });
  }
}

// What makes a soak without crashes fail all the same: a program that stays up but does not do
// its work.
function shortfalls() {
  const found = [];
  if (stats.stepFailures > MOST_FAILED_STEPS * stats.steps) {
    const share = ((100 * stats.stepFailures) / stats.steps).toFixed(1);
    found.push(`${stats.stepFailures} of ${stats.steps} steps failed (${share} %), more than ${MOST_FAILED_STEPS * 100} % of them`);
  }
  if (stats.sent === 0) found.push('not a single text was sent');
  if (stats.incoming === 0) found.push('not a single text was received');
  return found;
}

function report() {
  const end = program && alive() ? memoryOf(programPid()) : null;
  console.log(
    `soak: ${minutes} min, ${stats.rounds} rounds, ${stats.crashes} crashes, ` +
      `${stats.stepFailures} of ${stats.steps} steps failed, ` +
      `${stats.sent} texts sent, ${stats.incoming} received`,
  );
  if (firstMinute && end) {
    console.log(
      `soak memory: main ${mib(firstMinute.main)} after 1 min, ${mib(end.main)} at the end; ` +
        `all processes ${mib(firstMinute.tree)} after 1 min, ${mib(end.tree)} at the end`,
    );
  } else if (end) {
    console.log(`soak memory: main ${mib(end.main)}, all processes ${mib(end.tree)} at the end`);
  }
}

const began = Date.now();
const deadline = began + minutes * 60000;
let firstMinute = null;
let exitStatus = 0;
try {
  await start();
  log(`started ${programPath}, for ${minutes} min`);
  while (Date.now() < deadline) {
    try {
      await round(stats.rounds + 1);
      stats.rounds += 1;
    } catch (error) {
      if (!(error instanceof Crash) && alive()) throw error;
      stats.crashes += 1;
      crashLogs.push(program.log.join('').split('\n').slice(-40).join('\n'));
      log(`crash ${stats.crashes}: ${error.message}`);
      await program.stop();
      await start();
      continue;
    }
    if (!firstMinute && Date.now() - began >= 60000) {
      firstMinute = memoryOf(programPid());
      log(`after the first minute: main ${mib(firstMinute.main)}, all processes ${mib(firstMinute.tree)}`);
    }
    if (stats.rounds % 10 === 0) {
      const now = memoryOf(programPid());
      log(`round ${stats.rounds}: main ${mib(now.main)}, all processes ${mib(now.tree)}, crashes ${stats.crashes}`);
    }
  }
  report();
  if (stats.crashes > 0) {
    for (const [i, text] of crashLogs.entries()) console.log(`--- log before crash ${i + 1}\n${text}`);
    exitStatus = 1;
  }
  if (stats.rounds === 0) {
    console.log('soak: not a single round finished');
    exitStatus = 1;
  }
  for (const reason of shortfalls()) {
    console.log(`soak: ${reason}`);
    exitStatus = 1;
  }
} catch (error) {
  console.log(`soak: broke off: ${error.stack ?? error}`);
  if (program) console.log(program.log.join('').split('\n').slice(-40).join('\n'));
  report();
  for (const [i, text] of crashLogs.entries()) console.log(`--- log before crash ${i + 1}\n${text}`);
  exitStatus = 1;
} finally {
  await program?.stop();
  await notifications.stop();
  await service.close();
}
process.exit(exitStatus);
