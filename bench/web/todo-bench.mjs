#!/usr/bin/env node
// A to-do list of 5 000 tasks in Debian's Chromium against the real sync
// service and Auth emulator (the test export of the web app).
//
// The list (depth up to 6, 300 tags, priorities, due dates and mentions in the
// titles) is written to the note by a client of the note socket; Ann has it
// open in the to-do view at 1280 × 900 (counters and filters left, the
// description right). Measured, keydown (or click) to the next frame painted:
//  - typing a title in the middle of the list (p50, p95, max), with the token
//    pop-up coming and going;
//  - moving a task up and down with mod+↑/↓ (p50, p95, max);
//  - a filter change: a priority turned on and off from the filter column;
//  - opening the cached list: a reload of the note page, from navigation to
//    the first frame that shows its rows (from the device's cache), median;
//  - the same keystrokes into a bare field on an empty page (the floor of the
//    measurement on this machine).
// Options: --tasks N (5000), --keys N (keystrokes and moves measured, 120),
// --loads N (3), --profile FILE and --profile-moves FILE (V8 CPU profiles of the
// typing and of the moves, for Chromium's DevTools).
import fs from 'node:fs';
import { idTokenInPage, launchBrowser } from '../../e2e/harness/index.mjs';
import { startSiteStack } from '../../e2e/harness/site-stack.mjs';
import { NoteClient } from '../../e2e/protocol/note-client.mjs';
import { benchArgs, keystrokeFloor, pct, round, signedInBenchPage, spread } from './measure.mjs';

// The note client's own Yjs (one copy, so its document takes these types).
const Y = await import(new URL('../../e2e/node_modules/yjs/dist/yjs.mjs', import.meta.url));

const args = benchArgs({ tasks: 200, keys: 10, loads: 1 });
const TASKS = Number(args.tasks || 5000);
const KEYS = Number(args.keys || 120);
const LOADS = Number(args.loads || 3);
const TAGS = 300;
const MAX_DEPTH = 6;

const ALPHABET = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz';
const WORDS = ['call', 'plan', 'review', 'draft', 'send', 'order', 'fix', 'book', 'write', 'check', 'clean', 'pay'];
const THINGS = ['invoice', 'report', 'garden', 'flights', 'budget', 'slides', 'roof', 'notes', 'contract', 'boxes'];

/** A seeded generator, so every run measures the same list. */
function random(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

/** Fixed-width keys in list order; ids of the task alphabet. */
const keyOf = (i) => `V${[2, 1, 0].map((p) => ALPHABET[Math.floor(i / 62 ** p) % 62]).join('')}${ALPHABET[1 + (i % 61)]}`;
const idOf = (i) => `t${String(i).padStart(11, '0')}`;

function writeTasks(doc, count, memberHandle) {
  const next = random(17);
  const tasks = doc.getMap('todoTasks');
  const statuses = ['draft', 'todo', 'in_progress', 'complete', 'released'];
  const now = Date.now();
  let depth = 0;
  const depths = [];
  doc.transact(() => {
    for (let i = 0; i < count; i++) {
      depth = i === 0 ? 0 : Math.max(0, Math.min(MAX_DEPTH, depth + (next() < 0.45 ? 1 : next() < 0.5 ? 0 : -1 - Math.floor(next() * 2))));
      const parts = [WORDS[i % WORDS.length], THINGS[(i * 7) % THINGS.length], `#tag${Math.floor(next() * TAGS)}`];
      if (next() < 0.3) parts.push(`#tag${Math.floor(next() * TAGS)}`);
      if (next() < 0.25) parts.push(['!high', '!medium', '!low'][i % 3]);
      if (next() < 0.2) parts.push(`/${String(1 + (i % 28)).padStart(2, '0')}-0${1 + (i % 9)}-2027`);
      if (next() < 0.1) parts.push(`@${memberHandle}`);
      const task = new Y.Map();
      task.set('title', parts.join(' '));
      task.set('status', statuses[Math.floor(next() * statuses.length)]);
      task.set('depth', depth);
      depths.push(depth);
      task.set('pos', keyOf(i));
      task.set('createdAt', now - i * 1000);
      task.set('updatedAt', now - i * 1000);
      task.set('notes', new Y.XmlFragment());
      tasks.set(idOf(i), task);
    }
  });
  return depths;
}

/** From the middle on, the first task with a next sibling: a move down (and back up) always changes the list. */
function movableFrom(depths, start) {
  for (let i = start; i < depths.length; i++) {
    for (let j = i + 1; j < depths.length && depths[j] >= depths[i]; j++) if (depths[j] === depths[i]) return i;
  }
  return start;
}

/** Page-side probes, installed before the app's scripts on every load. */
function probes() {
  window.__bench = { keys: [], rowsAt: null, measure: false };
  const afterNextPaint = (fn) => requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => fn(performance.now());
    channel.port2.postMessage(0);
  });
  window.__afterNextPaint = afterNextPaint;
  new MutationObserver((_m, observer) => {
    if (document.querySelector('[data-todo-list] [data-task-id]')) {
      observer.disconnect();
      afterNextPaint((t) => { window.__bench.rowsAt = t; });
    }
  }).observe(document, { childList: true, subtree: true });
  window.addEventListener('keydown', (event) => {
    // A modifier's own keydown is no action of the list.
    if (!window.__bench.measure || ['Control', 'Shift', 'Meta', 'Alt'].includes(event.key)) return;
    const t0 = event.timeStamp;
    afterNextPaint((t) => window.__bench.keys.push(t - t0));
  }, true);
}

async function main() {
  const site = await startSiteStack();
  const browser = await launchBrowser();
  try {
    const { context, page } = await signedInBenchPage(browser, site, { initScripts: [probes] });
    await page.getByText('Nothing here yet. The buffer is empty.').waitFor();
    await page.keyboard.press('/');
    await page.keyboard.type('new to-do list');
    await page.keyboard.press('Enter');
    await page.waitForURL((u) => u.pathname === '/w/n/' && u.searchParams.get('n'));
    const noteId = new URL(page.url()).searchParams.get('n');
    await page.locator('[data-add-task]').waitFor();

    const writer = await NoteClient.open(site.url, noteId, { idToken: await idTokenInPage(page) });
    const writeStarted = performance.now();
    let depths = [];
    const seq = writer.edit((doc) => { depths = writeTasks(doc, TASKS, 'ann'); });
    await writer.next((m) => m?.t === 'ack' && m.seq === seq, 60_000);
    await writer.close();
    await page.locator(`[data-todo-list][data-rows="${TASKS}"] [data-task-id]`).first().waitFor({ timeout: 120_000 });
    const arriveMs = performance.now() - writeStarted;

    // Typing a title in the middle of the list.
    const target = movableFrom(depths, Math.floor(TASKS / 2));
    await page.evaluate((top) => { document.querySelector('[data-todo-scroller]').scrollTop = top; }, target * 32);
    const middle = page.locator(`[data-task-id="${idOf(target)}"]`);
    await middle.waitFor();
    await middle.click({ position: { x: 4, y: 16 } });
    await page.keyboard.press('e');
    await page.getByRole('combobox', { name: 'Task title' }).waitFor();
    await page.waitForTimeout(1000);
    const profiler = args.profile ? await context.newCDPSession(page) : null;
    if (profiler) {
      await profiler.send('Profiler.enable');
      await profiler.send('Profiler.setSamplingInterval', { interval: 200 });
      await profiler.send('Profiler.start');
    }
    await page.evaluate(() => { window.__bench.keys = []; window.__bench.measure = true; });
    const sentence = ' and then the next step #tag1 ';
    for (let i = 0; i < KEYS; i++) {
      const ch = sentence[i % sentence.length];
      await page.keyboard.press(ch === ' ' ? 'Space' : ch);
      await page.waitForTimeout(60);
    }
    await page.waitForTimeout(500);
    const typing = await page.evaluate(() => { window.__bench.measure = false; return window.__bench.keys; });
    if (profiler) {
      const { profile } = await profiler.send('Profiler.stop');
      fs.writeFileSync(args.profile, JSON.stringify(profile));
      await profiler.detach();
    }

    // Moving the task down and up among its siblings.
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
    await page.waitForTimeout(500);
    const moveProfiler = args['profile-moves'] ? await context.newCDPSession(page) : null;
    if (moveProfiler) {
      await moveProfiler.send('Profiler.enable');
      await moveProfiler.send('Profiler.setSamplingInterval', { interval: 200 });
      await moveProfiler.send('Profiler.start');
    }
    await page.evaluate(() => { window.__bench.keys = []; window.__bench.measure = true; });
    for (let i = 0; i < KEYS; i++) {
      await page.keyboard.press(i % 2 === 0 ? 'Control+ArrowDown' : 'Control+ArrowUp');
      await page.waitForTimeout(100);
    }
    await page.waitForTimeout(500);
    const moving = await page.evaluate(() => { window.__bench.measure = false; return window.__bench.keys; });
    if (moveProfiler) {
      const { profile } = await moveProfiler.send('Profiler.stop');
      fs.writeFileSync(args['profile-moves'], JSON.stringify(profile));
      await moveProfiler.detach();
    }

    // A filter change: the first priority on, then off again.
    const filtering = await page.evaluate(async (rounds) => {
      const out = [];
      for (let i = 0; i < rounds; i++) {
        const button = document.querySelector('section[aria-label="Priority"] button');
        const t0 = performance.now();
        button.click();
        await new Promise((resolve) => window.__afterNextPaint((t) => { out.push(t - t0); resolve(); }));
        await new Promise((resolve) => setTimeout(resolve, 150));
      }
      return out;
    }, 20);

    const opens = [];
    for (let load = 0; load < LOADS; load++) {
      await page.waitForTimeout(1500);
      await page.reload();
      await page.waitForFunction(() => window.__bench.rowsAt !== null, null, { timeout: 60_000 });
      opens.push(await page.evaluate(() => window.__bench.rowsAt));
    }
    const rowsShown = Number(await page.locator('[data-todo-list]').getAttribute('data-rows'));
    const bare = await keystrokeFloor(context, {
      html: '<input style="width:400px">', selector: 'input', count: Math.min(KEYS, 60), gapMs: 50, text: 'abcdefghij',
    });

    console.log(JSON.stringify({
      tasks: rowsShown,
      max_depth: MAX_DEPTH,
      tags: TAGS,
      written_to_shown_ms: round(arriveMs),
      keystrokes: typing.length,
      ...spread('typing_title_keystroke_ms', typing),
      ...spread('bare_input_keystroke_ms', bare, { max: false }),
      moves: moving.length,
      ...spread('move_task_keystroke_ms', moving),
      ...spread('filter_change_ms', filtering),
      open_cached_list_ms_median: round(pct(opens, 0.5)),
      open_cached_list_ms: opens.map(round),
    }));
  } finally {
    await browser.close();
    await site.stop();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
