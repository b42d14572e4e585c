#!/usr/bin/env node
// A long text note in Debian's Chromium against the real sync service and
// Auth emulator (the test export of the web app).
//
// Ann writes a note of about 20 000 words (pasted as markdown, 400 paragraphs);
// Bob and Cy, members of her workspace, open it and type into it without pause
// while Ann types. Then the same with a note of 100 000 words. Measured:
//  - the first new note: on the freshly loaded page of the empty workspace, a
//    second after it shows, the click on "New note" to the first frame painted
//    after the new note's editor took the caret;
//  - typing latency: Ann's keydown to the next frame painted after it (p50,
//    p95, max), with both collaborators' edits and cursors arriving meanwhile,
//    in each of the two notes;
//  - the same keystrokes into a bare contenteditable on an empty page (the
//    floor of the measurement on this machine);
//  - opening the cached note (the first one): a reload of the note page, from
//    navigation to the first frame that shows the note's text (the document
//    comes from the device's cache; the note socket is not waited for),
//    median over loads.
// Options: --words N (20000), --large-words N (the second note, 100000; 0
// leaves it out), --keys N (keystrokes measured in each note, 120), --loads N
// (3), --typists N (collaborators typing meanwhile, 2; 0 shows the editor
// alone), --profile FILE (a V8 CPU profile of Ann's typing in the first note),
// --trace FILE (a Chromium performance trace of it; both open in Chromium's
// DevTools).
import fs from 'node:fs';
import { idTokenInPage, launchBrowser, signInThroughGooglePage } from '../../e2e/harness/index.mjs';
import { startSiteStack } from '../../e2e/harness/site-stack.mjs';
import { benchArgs, keystrokeFloor, pct, round, spread } from './measure.mjs';

const args = benchArgs({ words: 1000, 'large-words': 2000, keys: 10, loads: 1 });
const WORDS = Number(args.words || 20000);
const LARGE_WORDS = Number(args['large-words'] ?? 100000);
const KEYS = Number(args.keys || 120);
const LOADS = Number(args.loads || 3);
const TYPISTS = Number(args.typists ?? 2);
const PER_PARAGRAPH = 50;

const VOCABULARY = ['the', 'meeting', 'notes', 'project', 'plan', 'garden', 'recipe', 'budget', 'travel', 'ideas', 'review',
  'journal', 'reading', 'design', 'launch', 'draft', 'weekly', 'house', 'books', 'sketch', 'market', 'coffee', 'river', 'stone'];


function longMarkdown(words) {
  const paragraphs = [];
  for (let w = 0, n = 0; w < words; n++) {
    const count = Math.min(PER_PARAGRAPH, words - w);
    const text = Array.from({ length: count }, (_, i) => VOCABULARY[(w + i * 7 + n) % VOCABULARY.length]).join(' ');
    paragraphs.push(n % 20 === 0 ? `## Section ${n / 20 + 1}\n\n${text}` : n % 9 === 0 ? `**${text}**` : text);
    w += count;
  }
  return paragraphs.join('\n\n');
}

/** Page-side probes, installed before the app's scripts on every load. */
function probes() {
  window.__bench = { keys: [], contentAt: null, newNoteMs: null, editorCodeBeforeClick: null };
  const afterNextPaint = (fn) => requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => fn(performance.now());
    channel.port2.postMessage(0);
  });
  window.__afterNextPaint = afterNextPaint;
  new MutationObserver((_m, observer) => {
    const editor = document.querySelector('[data-text-note] [data-slate-editor]');
    if (editor && editor.textContent.includes('Section 1')) {
      observer.disconnect();
      afterNextPaint((t) => { window.__bench.contentAt = t; });
    }
  }).observe(document, { childList: true, subtree: true, characterData: true });
  window.addEventListener('keydown', (event) => {
    if (!window.__bench.measure) return;
    const t0 = event.timeStamp;
    afterNextPaint((t) => window.__bench.keys.push(t - t0));
  }, true);
  // "New note" clicked, to the first frame after a note's editor took the caret.
  let newNoteClick = null;
  window.addEventListener('click', (event) => {
    const button = event.target instanceof Element ? event.target.closest('button') : null;
    if (button?.textContent.trim() !== 'New note') return;
    newNoteClick = event.timeStamp;
    // Whether the text editor's code had arrived before the click (its chunk is named after its module).
    window.__bench.editorCodeBeforeClick = performance.getEntriesByType('resource').some((e) => /\/TextNoteEditor-[^/]*\.js$/.test(e.name));
  }, true);
  window.addEventListener('focusin', (event) => {
    if (newNoteClick === null || !(event.target instanceof Element) || !event.target.matches('[data-text-note] [data-slate-editor]')) return;
    const t0 = newNoteClick;
    newNoteClick = null;
    afterNextPaint((t) => { window.__bench.newNoteMs = t - t0; });
  }, true);
}

async function person(browser, site, email, name) {
  const context = await browser.newUser({ viewport: { width: 1280, height: 900 } });
  await context.addInitScript(probes);
  const page = await context.newPage();
  await page.goto(`${site.url}/`);
  await signInThroughGooglePage(page, () => page.getByRole('button', { name: 'Continue with Google' }).click(), { email, name });
  await page.waitForURL((u) => u.pathname.startsWith('/w') && u.searchParams.get('w'), { timeout: 30_000 });
  return { context, page, email };
}

async function api(site, page, method, path, body) {
  const res = await fetch(`${site.url}${path}`, {
    method,
    headers: { authorization: `Bearer ${await idTokenInPage(page)}`, 'content-type': 'application/json' },
    ...(body ? { body: JSON.stringify(body) } : {}),
  });
  if (!res.ok) throw new Error(`${method} ${path}: HTTP ${res.status}`);
  return res.status === 204 ? null : res.json().catch(() => null);
}

const editorOf = (page) => page.locator('[data-text-note] [data-slate-editor]');

/** Types without pause at the end of the note until `stop()` is called. */
function keepTyping(page, text) {
  let running = true;
  const done = (async () => {
    await editorOf(page).click();
    await page.keyboard.press('Control+End');
    await page.keyboard.press('Enter');
    while (running) {
      for (const ch of text) {
        if (!running) break;
        await page.keyboard.type(ch);
        await page.waitForTimeout(60);
      }
    }
  })();
  return async () => {
    running = false;
    await done;
  };
}

/**
 * The first note of an empty workspace, made as a person would on opening the
 * app: the workspace page freshly loaded, "New note" clicked a second after it
 * shows. Returns the click to the focused editor painted (ms) and whether the
 * editor's code had loaded before the click (codeBefore).
 */
async function firstNewNote(page, workspaceUrl) {
  await page.goto(workspaceUrl);
  const button = page.getByRole('button', { name: 'New note', exact: true });
  await button.waitFor();
  await page.waitForTimeout(1000);
  await button.click();
  await page.waitForURL((u) => u.pathname === '/w/n/' && u.searchParams.get('n'));
  await page.waitForFunction(() => window.__bench.newNoteMs !== null, null, { timeout: 30_000 });
  return page.evaluate(() => ({ ms: window.__bench.newNoteMs, codeBefore: window.__bench.editorCodeBeforeClick }));
}

/** Another note, through the palette's "New note". */
async function paletteNewNote(page) {
  const before = page.url();
  await page.keyboard.press('Control+p');
  await page.locator('[data-palette] [cmdk-item]', { hasText: 'New note' }).first().click();
  await page.waitForURL((u) => u.href !== before && u.pathname === '/w/n/' && u.searchParams.get('n'));
}

/**
 * Fills the note Ann has open with `words` words, has the collaborators open
 * it and type, and measures KEYS of Ann's keystrokes in its middle (with a
 * profile or trace to the files named by `profile` and `trace`).
 */
async function typingIn(ann, collaborators, words, { profile, trace } = {}) {
  const noteUrl = ann.page.url();
  await editorOf(ann.page).waitFor();
  const markdown = longMarkdown(words);
  const pasteStarted = performance.now();
  await editorOf(ann.page).evaluate((el, text) => {
    const data = new DataTransfer();
    data.setData('text/plain', text);
    el.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  }, markdown);
  await ann.page.waitForFunction(() => document.querySelector('[data-text-note] [data-slate-editor]')?.textContent.includes('Section 1'),
    null, { timeout: 120_000 });
  const pasteMs = performance.now() - pasteStarted;
  // From the text nodes: innerText leaves out runs of blocks that are off screen.
  const wordCount = await editorOf(ann.page).evaluate((el) => [...el.querySelectorAll('[data-slate-string]')]
    .map((s) => s.textContent).join(' ').split(/\s+/).filter(Boolean).length);

  for (const member of collaborators) {
    await member.page.goto(noteUrl);
    await member.page.waitForFunction(() => document.querySelector('[data-text-note] [data-slate-editor]')?.textContent.includes('Section 1'),
      null, { timeout: 120_000 });
  }
  // Each page runs in this one browser on the same cores: the collaborators'
  // own rendering competes with Ann's.
  const stops = collaborators.slice(0, TYPISTS).map((member, i) => keepTyping(member.page, COLLABORATOR_TEXT[i % COLLABORATOR_TEXT.length]));

  // Ann types in the middle of the note.
  const middle = Math.max(1, Math.floor(Math.ceil(words / PER_PARAGRAPH) / 40));
  await editorOf(ann.page).locator('h2', { hasText: `Section ${middle}` }).first().click();
  await ann.page.keyboard.press('End');
  await ann.page.waitForTimeout(1000);
  const profiler = profile || trace ? await ann.context.newCDPSession(ann.page) : null;
  const traceEvents = [];
  if (trace) {
    profiler.on('Tracing.dataCollected', ({ value }) => traceEvents.push(...value));
    await profiler.send('Tracing.start', {
      transferMode: 'ReportEvents',
      traceConfig: {
        includedCategories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'disabled-by-default-devtools.timeline.stack',
          'v8.execute', 'blink.user_timing', 'latencyInfo', 'toplevel'],
      },
    });
  }
  if (profile) {
    await profiler.send('Profiler.enable');
    await profiler.send('Profiler.setSamplingInterval', { interval: 200 });
    await profiler.send('Profiler.start');
  }
  await ann.page.evaluate(() => { window.__bench.keys = []; window.__bench.measure = true; });
  const sentence = ' and the quick brown fox jumps over the lazy dog';
  for (let i = 0; i < KEYS; i++) {
    await ann.page.keyboard.type(sentence[i % sentence.length]);
    await ann.page.waitForTimeout(60);
  }
  await ann.page.waitForTimeout(300);
  const keys = await ann.page.evaluate(() => { window.__bench.measure = false; return window.__bench.keys; });
  if (profile) {
    const { profile: result } = await profiler.send('Profiler.stop');
    fs.writeFileSync(profile, JSON.stringify(result));
  }
  if (trace) {
    const complete = new Promise((resolve) => profiler.once('Tracing.tracingComplete', resolve));
    await profiler.send('Tracing.end');
    await complete;
    fs.writeFileSync(trace, JSON.stringify({ traceEvents }));
  }
  if (profiler) await profiler.detach();
  const remoteCursors = await ann.page.locator('[data-remote-cursor]').count();
  for (const stop of stops) await stop();
  return { noteUrl, words: wordCount, pasteMs, keys, remoteCursors };
}

const COLLABORATOR_TEXT = ['Bob keeps writing here. ', 'Cy adds a thought. '];

async function main() {
  const site = await startSiteStack();
  const browser = await launchBrowser();
  try {
    const ann = await person(browser, site, 'ann@example.com', 'Ann Archer');
    const bob = await person(browser, site, 'bob@example.com', 'Bob Baker');
    const cy = await person(browser, site, 'cy@example.com', 'Cy Clark');
    const wsId = new URL(ann.page.url()).searchParams.get('w');
    for (const member of [bob, cy]) {
      await api(site, ann.page, 'POST', '/v1/invites', { wsId, email: member.email, role: 'editor' });
      const { notifications } = await api(site, member.page, 'GET', '/v1/notifications');
      const invite = notifications.find((n) => n.kind === 'invite' && n.wsId === wsId);
      await api(site, member.page, 'POST', `/v1/invites/${invite.subjectId}/accept`);
    }

    const newNote = await firstNewNote(ann.page, `${site.url}/w/?w=${wsId}`);
    const long = await typingIn(ann, [bob, cy], WORDS, { profile: args.profile, trace: args.trace });

    const opens = [];
    for (let load = 0; load < LOADS; load++) {
      await ann.page.waitForTimeout(1000);
      await ann.page.reload();
      await ann.page.waitForFunction(() => window.__bench.contentAt !== null, null, { timeout: 60_000 });
      opens.push(await ann.page.evaluate(() => window.__bench.contentAt));
    }

    let large = null;
    if (LARGE_WORDS > 0) {
      await paletteNewNote(ann.page);
      large = await typingIn(ann, [bob, cy], LARGE_WORDS);
    }

    const bare = await keystrokeFloor(ann.context, {
      html: '<div contenteditable style="min-height:200px">x</div>', selector: 'div', count: Math.min(KEYS, 60), gapMs: 50,
      text: 'abcdefghij',
    });

    console.log(JSON.stringify({
      first_new_note_click_to_focused_editor_ms: round(newNote.ms),
      first_new_note_editor_code_loaded_before_click: newNote.codeBefore,
      words: long.words,
      paste_to_shown_ms: round(long.pasteMs),
      collaborators_typing: TYPISTS,
      remote_cursors_shown: long.remoteCursors,
      keystrokes: long.keys.length,
      ...spread('typing_keystroke_ms', long.keys),
      ...(large ? {
        large_words: large.words,
        large_paste_to_shown_ms: round(large.pasteMs),
        large_remote_cursors_shown: large.remoteCursors,
        large_keystrokes: large.keys.length,
        ...spread('large_typing_keystroke_ms', large.keys),
      } : {}),
      ...spread('bare_contenteditable_keystroke_ms', bare, { max: false }),
      cached_note_open_loads: LOADS,
      cached_note_navigation_to_text_ms_median: round(pct(opens, 0.5)),
      cached_note_navigation_to_text_ms_max: round(Math.max(...opens)),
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
