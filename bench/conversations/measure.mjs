// Conversations benchmark, the measuring part (bench/conversations/run starts it inside a private
// desktop session). The test build runs under WebKitWebDriver against the local test service
// with its large account (1,000 conversations, 10,000 texts), signed in through the page as a
// user does. Times are taken inside the page: from the key or click event to the end of the
// frame that shows its result (the frame after the last change of the DOM, seen through a
// requestAnimationFrame followed by a task, i.e. after that frame was painted). Requests are
// counted at the test service. Figures are printed, never checked.
import { performance } from 'node:perf_hooks';

import { LARGE_THREAD_NUMBER, LARGE_THREAD_TEXTS, startService } from '../../testing/service/server.js';
import { makeProfile, Program, signInThroughPage, sleep, waitFor } from '../../testing/e2e/lib/harness.mjs';

const BACKSPACE = '\uE003';
const LOAD_OLDER = 'Show older conversations';

function parseArgs(argv) {
  const options = { keystrokes: 5, opens: 5 };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--rounds') options.keystrokes = Math.max(1, Number(argv[++i]) || 1);
    else if (argv[i] === '--opens') options.opens = Math.max(1, Number(argv[++i]) || 1);
    else if (argv[i] === '--smoke') Object.assign(options, { keystrokes: 1, opens: 1 });
    else {
      console.error('usage: bench/conversations/run [--rounds N] [--opens N] [--smoke]');
      process.exit(2);
    }
  }
  return options;
}

const ms = (value) => `${value.toFixed(1)} ms`;
const sorted = (values) => [...values].sort((a, b) => a - b);
const median = (values) => sorted(values)[Math.floor((values.length - 1) / 2)];
const quantile = (values, q) => sorted(values)[Math.min(values.length - 1, Math.floor(q * values.length))];
const summary = (values) =>
  `median ${ms(median(values))}, 90th percentile ${ms(quantile(values, 0.9))}, worst ${ms(Math.max(...values))} (${values.length} samples)`;

// The page side: a probe that notes when a watched event happened and when the frame after the
// last DOM change that followed it was painted.
const INSTALL_PROBE = `
  const [eventType, watched] = arguments;
  const probe = window.__conversationsBench ??= {};
  probe.start = null;
  probe.painted = null;
  probe.changed = null;
  probe.observer?.disconnect();
  const afterPaint = () => {
    const start = probe.start;
    if (start === null) return;
    requestAnimationFrame(() => setTimeout(() => {
      if (probe.start === start) probe.painted = performance.now();
    }, 0));
  };
  probe.listener && document.removeEventListener(probe.eventType, probe.listener, true);
  probe.eventType = eventType;
  probe.listener = () => {
    probe.start = performance.now();
    probe.painted = null;
    probe.changed = null;
    afterPaint();
  };
  document.addEventListener(eventType, probe.listener, true);
  probe.observer = new MutationObserver(() => {
    if (probe.start !== null) probe.changed = performance.now();
    afterPaint();
  });
  probe.observer.observe(document.querySelector(watched), { subtree: true, childList: true, attributes: true, characterData: true });
  return true;`;

async function main() {
  const options = parseArgs(process.argv.slice(2));
  const service = await startService({ port: 47800, account: 'large', deliveryDelayMs: 300 });
  const newestOfLongThread = service.state.store.messagesOf(service.state.demo.userId, { phoneNumber: LARGE_THREAD_NUMBER })[0];
  let program;
  try {
    program = await Program.launch({ profile: makeProfile('conversations-bench') });
    await signInThroughPage(program);
    // Only the rows in and near view are drawn; each tells the size of the whole list.
    const rows = () =>
      program.execute(`return Number(document.querySelector('aside ul > li[aria-setsize]')?.getAttribute('aria-setsize') ?? 0)`);
    await waitFor(async () => (await rows()) > 0, { timeout: 30000, message: 'the first page of conversations' });
    const version = await program.execute(`return navigator.userAgent.match(/AppleWebKit\\/[\\d.]+/)[0]`);
    console.log(`conversations: the test build (${version}) against the large account; first page: ${await rows()} conversations`);

    // The pages of the recent list that the page has fetched so far, as the service saw them.
    const recentPages = () =>
      Math.max(
        0,
        ...service.state.requests
          .filter((r) => r.status === 200 && /^\/_api\/messages\?page=\d+&limit=100$/.test(r.path))
          .map((r) => Number(r.path.match(/page=(\d+)/)[1])),
      );
    let pagesLoaded = 1;
    // Whether the load-older button is there and usable, read from the document (a reference to
    // it goes stale whenever the list is drawn again).
    const loadOlderUsable = () =>
      program.execute(
        `const b = [...document.querySelectorAll('aside button')].find((e) => e.textContent === arguments[0]);
         return !!b && !b.disabled;`,
        [LOAD_OLDER],
      );
    const olderPageFetched = async () => (await recentPages()) > pagesLoaded;
    async function loadOlder() {
      // The driver now and then drops a click (see clickRow below), and the button is also
      // disabled while the list reloads for other reasons, so neither the press nor the button
      // tells whether a page was asked for: the service does. Without a new page after a while
      // the button is pressed again once it is usable, unless the page came meanwhile.
      for (let attempt = 1; ; attempt++) {
        await waitFor(loadOlderUsable, { timeout: 30000, message: 'load older usable' });
        if (await olderPageFetched()) break;
        if (attempt > 3) {
          const last = service.state.requests.slice(-4).map((r) => `${r.method} ${r.path} ${r.status}`);
          throw new Error(`load older: ${attempt - 1} presses and no older page; the service's last requests: ${last.join(', ')}`);
        }
        await program.clickElement(await program.waitForRole('button', LOAD_OLDER, { timeout: 30000 }));
        const fetched = await waitFor(olderPageFetched, { timeout: 15000, message: 'an older page fetched' }).then(
          () => true,
          () => false,
        );
        if (fetched) break;
      }
      pagesLoaded = await recentPages();
      // ...and drawn: the button usable again, or gone after the last page.
      await waitFor(
        () =>
          program.execute(
            `const b = [...document.querySelectorAll('aside button')].find((e) => e.textContent === arguments[0]);
             return !b || !b.disabled;`,
            [LOAD_OLDER],
          ),
        { timeout: 30000, message: 'the older page drawn' },
      );
    }
    // A conversation row by its number. The driver now and then answers a click on a row that
    // has just been scrolled to with an unknown error and no click; a row click is harmless to
    // repeat, so it is tried again.
    async function clickRow(number) {
      for (let attempt = 1; ; attempt++) {
        try {
          await program.clickElement(await program.byRole('button', number, { prefix: true }));
          return;
        } catch (error) {
          if (attempt === 3) throw error;
          await sleep(200);
        }
      }
    }
    const hasOlder = async () => (await program.byRole('button', LOAD_OLDER)) !== null;

    // Requests caused by one incoming text, counted at the service after the page settled.
    async function requestsForIncoming(from) {
      await sleep(1500);
      service.state.requests.length = 0;
      service.state.simulateIncoming('phone-pixel', from, `Benchmark text ${Date.now()}`, { subscriptionId: 1 });
      await sleep(3000);
      const paths = service.state.requests.map((r) => `${r.method} ${r.path}`);
      const kinds = {};
      for (const p of paths) {
        const kind = p.replace(/page=\d+/, 'page=N');
        kinds[kind] = (kinds[kind] ?? 0) + 1;
      }
      return { count: paths.length, kinds };
    }
    const describe = ({ count, kinds }) =>
      `${count} requests (${Object.entries(kinds).map(([k, n]) => `${n}× ${k}`).join(', ')})`;

    // 1. Five "load older" pages, then one incoming text.
    for (let i = 0; i < 5; i++) await loadOlder();
    console.log(`after five older pages (${pagesLoaded} pages): ${await rows()} conversations listed`);
    console.log(`one incoming text after five older pages: ${describe(await requestsForIncoming('+40700999001'))}`);

    // 2. Every page, until the list holds the whole account.
    const loadStart = performance.now();
    while (await hasOlder()) await loadOlder();
    const pages = pagesLoaded;
    console.log(
      `all ${pages} pages loaded by "load older" in ${ms(performance.now() - loadStart)}: ${await rows()} conversations listed`,
    );

    // 3. Search keystrokes: digits that narrow the list, then Backspace back to the whole list.
    const field = await program.waitForRole('textbox', 'Search or type a number');
    await program.execute(INSTALL_PROBE, ['keydown', 'aside']);
    const narrowing = [];
    const widening = [];
    for (let round = 0; round < options.keystrokes; round++) {
      for (const [key, into] of [['4', narrowing], ['0', narrowing], ['7', narrowing], ['2', narrowing],
        [BACKSPACE, widening], [BACKSPACE, widening], [BACKSPACE, widening], [BACKSPACE, widening]]) {
        await program.focusElement(field);
        await program.pressKey(key);
        await waitFor(
          () => program.execute(`const p = window.__conversationsBench; return p.painted !== null && p.painted - p.start;`),
          { timeout: 5000, message: 'the list painted after a keystroke' },
        );
        // Let any later frame of the same keystroke come in, then take the final figure.
        await sleep(150);
        into.push(await program.execute(`const p = window.__conversationsBench; return [p.painted - p.start, (p.changed ?? p.start) - p.start];`));
      }
    }
    console.log(`search keystroke to list painted, 1,000 conversations (goal under 16 ms):`);
    for (const [what, samples] of [['a digit that narrows the list', narrowing], ['Backspace that widens it', widening]]) {
      console.log(`  ${what}: painted ${summary(samples.map((s) => s[0]))}`);
      console.log(`    of which the page's own work up to its last DOM change: ${summary(samples.map((s) => s[1]))}`);
    }

    // 4. A click on the conversation of 500 texts until its newest text is painted.
    await program.execute(INSTALL_PROBE, ['click', 'main']);
    const newestShown = `
      const region = document.querySelector('main section[aria-label="' + arguments[0] + '"]');
      const p = window.__conversationsBench;
      const bubble = region && (region.querySelector('[data-message-id="' + arguments[1] + '"]') ??
        [...region.querySelectorAll('.pane-scroll *')].find((e) => e.childElementCount === 0 && e.textContent === arguments[2]));
      if (!bubble || p.painted === null) return false;
      const pane = region.querySelector('.pane-scroll').getBoundingClientRect();
      const box = bubble.getBoundingClientRect();
      return box.bottom <= pane.bottom + 1 && box.top >= pane.top - 1 && p.painted - p.start;`;
    const opens = [];
    for (let i = 0; i <= options.opens; i++) {
      // Another conversation first, so each click opens the long one anew.
      const other = await program.execute(
        `return [...document.querySelectorAll('aside ul:first-of-type > li:not([hidden]) button')]
           .map((b) => b.firstElementChild.firstElementChild.textContent).find((n) => n.startsWith('+') && n !== arguments[0])`,
        [LARGE_THREAD_NUMBER],
      );
      await clickRow(other);
      await sleep(300);
      await program.execute(INSTALL_PROBE, ['click', 'main']);
      await clickRow(LARGE_THREAD_NUMBER);
      await waitFor(
        () => program.execute(newestShown, [LARGE_THREAD_NUMBER, newestOfLongThread.id, newestOfLongThread.message]),
        { timeout: 10000, message: 'the newest text of the long conversation' },
      );
      await sleep(300);
      opens.push(await program.execute(`const p = window.__conversationsBench; return [p.painted - p.start, p.changed - p.start];`));
    }
    console.log(`click on a conversation of ${LARGE_THREAD_TEXTS} texts to its newest text painted (goal under 100 ms):`);
    console.log(`  first opening (its first page fetched): painted ${ms(opens[0][0])} (last DOM change ${ms(opens[0][1])})`);
    console.log(`  opened again (its page in the cache): painted ${summary(opens.slice(1).map((s) => s[0]))}`);
    console.log(`    of which the page's own work up to its last DOM change: ${summary(opens.slice(1).map((s) => s[1]))}`);

    // 5. One incoming text with every page loaded and the long conversation open.
    console.log(
      `one incoming text with all ${pages} pages loaded and the long conversation open: ` +
        describe(await requestsForIncoming(LARGE_THREAD_NUMBER)),
    );
  } catch (error) {
    // What the program and the driver said, for a run that broke off.
    if (program) console.error(`conversations: the program's log:\n${program.log.join('').split('\n').slice(-40).join('\n')}`);
    throw error;
  } finally {
    await program?.stop();
    await service.close();
  }
}

main().catch((error) => {
  console.error(`conversations: ${error.stack ?? error}`);
  process.exit(1);
});
