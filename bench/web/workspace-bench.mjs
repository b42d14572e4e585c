#!/usr/bin/env node
// The workspace interface with a large workspace, in Debian's Chromium against
// the real sync service and Auth emulator (the test export of the web app).
//
// A user signs in through the emulator's Google page; 10 000 notes (a tenth of
// them in 20 folders) are seeded into the user's workspace over its workspace
// socket, as clients make them. Then, over several page loads:
//  - sidebar first render: from the directory snapshot's arrival at the page to
//    the first frame that shows note rows (this waits for the workspace list
//    too), the main-thread task that rendered the rows (0 when under the Long
//    Tasks API's 50 ms), and the longest task of the whole load;
//  - palette open: mod+P keydown to the next frame with the list shown;
//  - palette keystroke latency: keydown in the palette's field to the frame
//    that presents the filtered list (p50, p95, max over every keystroke);
//  - the floor of that measurement: the same keystrokes into a bare input on an
//    empty page of the same browser (frame alignment and the browser's own work).
// Options: --notes N (10000), --loads N (3), --keys N (queries typed per load, 4),
// --profile FILE (a V8 CPU profile of the last load, for Chromium's DevTools).
import { randomBytes, randomUUID } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { idTokenInPage, launchBrowser, signInThroughGooglePage } from '../../e2e/harness/index.mjs';
import { startSiteStack } from '../../e2e/harness/site-stack.mjs';
import { benchArgs, keystrokeFloor, pct, round, spread } from './measure.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const WebSocket = createRequire(path.join(ROOT, 'e2e/package.json'))('ws');

const args = benchArgs({ notes: 200, loads: 1, keys: 2 });
const NOTES = Number(args.notes || 10000);
const FOLDERS = 20;
const LOADS = Number(args.loads || 3);
const QUERIES = ['meeting notes', 'grocery', 'draw', 'project plan', 'recipe', 'travel', 'budget', 'ideas'];
const KEYS_PER_LOAD = Number(args.keys || 4);
const WINDOW = 64;

const ALPHABET = '0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ';
const mint = (n) => Array.from(randomBytes(n), (b) => ALPHABET[b % 62]).join('');
const WORDS = ['meeting', 'notes', 'grocery', 'list', 'project', 'plan', 'recipe', 'travel', 'budget', 'ideas', 'drawing',
  'sketch', 'weekly', 'review', 'journal', 'reading', 'books', 'garden', 'house', 'taxes', 'design', 'launch', 'retro', 'draft'];
const titleFor = (i) => `${WORDS[i % WORDS.length]} ${WORDS[(i * 7 + 3) % WORDS.length]} ${i}`;


/** Sends every operation over one workspace socket, WINDOW in flight, and waits for all acknowledgements. */
async function seed(serviceUrl, wsId, token, ops) {
  const ws = new WebSocket(`${serviceUrl.replace(/^http/, 'ws')}/v1/workspace/${wsId}/socket?token=${token}`);
  await new Promise((resolve, reject) => {
    ws.once('error', reject);
    ws.once('message', (data) => (JSON.parse(data.toString()).t === 'snapshot' ? resolve() : reject(new Error('no snapshot'))));
  });
  let next = 0, done = 0, refused = 0;
  await new Promise((resolve) => {
    const send = () => {
      if (next >= ops.length) return;
      ws.send(JSON.stringify({ t: 'op', opId: randomUUID(), op: ops[next++] }));
    };
    ws.on('message', (data) => {
      const msg = JSON.parse(data.toString());
      if (msg.t !== 'ack' && msg.t !== 'err') return;
      if (msg.t === 'err') refused++;
      if (++done === ops.length) resolve();
      else send();
    });
    for (let i = 0; i < WINDOW; i++) send();
  });
  ws.close();
  if (refused) throw new Error(`${refused} seeding operations refused`);
}

/** Page-side probes, installed before the app's scripts on every load. */
function probes() {
  window.__bench = { snapshotAt: null, rowsInsertedAt: null, rowsAt: null, longTasks: [], keys: [], paletteAt: null };
  const afterNextPaint = (fn) => requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => fn(performance.now());
    channel.port2.postMessage(0);
  });
  const Native = window.WebSocket;
  window.WebSocket = class extends Native {
    constructor(...a) {
      super(...a);
      this.addEventListener('message', (event) => {
        if (window.__bench.snapshotAt === null && typeof event.data === 'string' && event.data.includes('"t":"snapshot"')) {
          window.__bench.snapshotAt = performance.now();
        }
      });
    }
  };
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) window.__bench.longTasks.push([entry.startTime, entry.duration]);
  }).observe({ type: 'longtask', buffered: true });
  new MutationObserver((_m, observer) => {
    if (document.querySelector('[data-note-row]')) {
      observer.disconnect();
      window.__bench.rowsInsertedAt = performance.now();
      afterNextPaint((t) => { window.__bench.rowsAt = t; });
    }
  }).observe(document, { childList: true, subtree: true });
  window.addEventListener('keydown', (event) => {
    const t0 = event.timeStamp;
    if (event.target instanceof Element && event.target.matches('[cmdk-input]')) {
      afterNextPaint((t) => window.__bench.keys.push(t - t0));
    } else if (event.key.toLowerCase() === 'p' && (event.ctrlKey || event.metaKey)) {
      const check = () => (document.querySelector('[cmdk-item]') ? afterNextPaint((t) => { window.__bench.paletteAt = t - t0; })
        : requestAnimationFrame(check));
      requestAnimationFrame(check);
    }
  }, true);
}

async function main() {
  const site = await startSiteStack();
  const browser = await launchBrowser();
  try {
    const context = await browser.newUser({ viewport: { width: 1280, height: 800 } });
    await context.addInitScript(probes);
    const page = await context.newPage();
    await page.goto(`${site.url}/`);
    await signInThroughGooglePage(page, () => page.getByRole('button', { name: 'Continue with Google' }).click(),
      { email: 'bench@example.com', name: 'Bench User' });
    await page.waitForURL((u) => u.pathname.startsWith('/w') && u.searchParams.get('w'), { timeout: 30_000 });
    const wsId = new URL(page.url()).searchParams.get('w');

    const started = performance.now();
    const folderIds = Array.from({ length: FOLDERS }, () => mint(12));
    const ops = folderIds.map((folderId, i) => ({ kind: 'folder.create', folderId, name: `Folder ${i + 1}`, parentId: null }));
    for (let i = 0; i < NOTES; i++) {
      const noteId = mint(16);
      const folderId = i % 10 === 0 ? folderIds[(i / 10) % FOLDERS] : null;
      const noteKind = i % 7 === 0 ? 'draw' : i % 11 === 0 ? 'todo' : 'note';
      ops.push({ kind: 'note.create', noteId, folderId, noteKind });
      ops.push({ kind: 'note.rename', noteId, title: titleFor(i) });
    }
    await seed(site.stack.serviceUrl ?? site.url, wsId, await idTokenInPage(page), ops);
    const seedSeconds = (performance.now() - started) / 1000;

    const loads = [];
    const keys = [];
    const opens = [];
    for (let load = 0; load < LOADS; load++) {
      const profiler = args.profile && load === LOADS - 1 ? await context.newCDPSession(page) : null;
      if (profiler) {
        await profiler.send('Profiler.enable');
        await profiler.send('Profiler.setSamplingInterval', { interval: 200 });
        await profiler.send('Profiler.start');
      }
      await page.goto(`${site.url}/w/?w=${wsId}`);
      await page.waitForFunction(() => window.__bench.rowsAt !== null, null, { timeout: 60_000 });
      if (profiler) {
        const { profile } = await profiler.send('Profiler.stop');
        fs.writeFileSync(args.profile, JSON.stringify(profile));
        await profiler.detach();
      }
      const rows = await page.locator('[data-note-row]').count();
      const b = await page.evaluate(() => window.__bench);
      // The task that put the rows in: deriving the list, grouping, sorting and React's render and commit.
      const rowsTask = b.longTasks.find(([start, duration]) => start <= b.rowsInsertedAt && b.rowsInsertedAt <= start + duration);
      loads.push({
        snapshotToRows: b.rowsAt - b.snapshotAt, navigationToRows: b.rowsAt, rowsTask: rowsTask ? rowsTask[1] : 0,
        longestTask: Math.max(0, ...b.longTasks.map(([, d]) => d)), rows,
      });
      await page.waitForTimeout(500);
      for (let q = 0; q < KEYS_PER_LOAD; q++) {
        await page.evaluate(() => { window.__bench.paletteAt = null; });
        await page.locator('main').click({ position: { x: 600, y: 400 } });
        await page.keyboard.press('Control+p');
        await page.waitForFunction(() => window.__bench.paletteAt !== null);
        opens.push(await page.evaluate(() => window.__bench.paletteAt));
        const query = QUERIES[(load * KEYS_PER_LOAD + q) % QUERIES.length];
        for (const ch of query) {
          await page.keyboard.press(ch === ' ' ? 'Space' : ch);
          await page.waitForTimeout(40);
        }
        await page.waitForTimeout(300);
        await page.keyboard.press('Escape');
        await page.locator('[data-palette]').waitFor({ state: 'detached' });
      }
      keys.push(...await page.evaluate(() => window.__bench.keys));
    }
    const floor = await keystrokeFloor(context, {
      html: '<input cmdk-input>', selector: 'input', count: keys.length, gapMs: 40,
      text: 'meeting notes grocery project plan recipe travel budget ideas ',
    });
    const median = (field) => round(pct(loads.map((l) => l[field]), 0.5));
    console.log(JSON.stringify({
      notes: NOTES,
      folders: FOLDERS,
      seed_seconds: round(seedSeconds),
      page_loads: LOADS,
      sidebar_rows_rendered: loads[0].rows,
      sidebar_snapshot_to_rows_ms_median: median('snapshotToRows'),
      sidebar_navigation_to_rows_ms_median: median('navigationToRows'),
      sidebar_render_task_ms_median: median('rowsTask'),
      load_longest_task_ms_median: median('longestTask'),
      palette_open_ms_median: round(pct(opens, 0.5)),
      palette_open_ms_max: round(Math.max(...opens)),
      palette_keystrokes: keys.length,
      ...spread('palette_keystroke_ms', keys),
      ...spread('bare_input_keystroke_ms', floor, { max: false }),
    }, null, 2));
  } finally {
    await browser.close();
    await site.stop();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
