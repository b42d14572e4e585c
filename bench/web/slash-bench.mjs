#!/usr/bin/env node
// The slash menu in a long text note, in Debian's Chromium against the real
// sync service and Auth emulator (the test export of the web app).
//
// Ann writes a note of about 20 000 words (pasted as markdown, 400 paragraphs)
// and, in its middle, opens the slash menu on a new line and filters it by
// typing "head", then closes it, many times over. Measured from each key's
// keydown to the first frame painted after the page changed for it:
//  - "/" opening the menu (p50, p95, max);
//  - each filtering keystroke (p50, p95, max);
//  - plain typing on the same line (p50, p95, max), for comparison;
//  - the same keystrokes into a bare contenteditable (the floor on this machine).
// Options: --words N (20000), --rounds N (menus opened, 20), --profile FILE (a
// V8 CPU profile of the "/" keystrokes, one after another), --trace FILE (a
// Chromium performance trace of the rounds; both open in Chromium's DevTools).
import fs from 'node:fs';
import { launchBrowser } from '../../e2e/harness/index.mjs';
import { startSiteStack } from '../../e2e/harness/site-stack.mjs';
import { benchArgs, keystrokeFloor, signedInBenchPage, spread } from './measure.mjs';

const args = benchArgs({ words: 1000, rounds: 2 });
const WORDS = Number(args.words || 20000);
const ROUNDS = Number(args.rounds || 20);
const PER_PARAGRAPH = 50;
const QUERY = 'head';

const VOCABULARY = ['the', 'meeting', 'notes', 'project', 'plan', 'garden', 'recipe', 'budget', 'travel', 'ideas', 'review',
  'journal', 'reading', 'design', 'launch', 'draft', 'weekly', 'house', 'books', 'sketch', 'market', 'coffee', 'river', 'stone'];

function longMarkdown(words) {
  const paragraphs = [];
  for (let w = 0, n = 0; w < words; n++) {
    const count = Math.min(PER_PARAGRAPH, words - w);
    const text = Array.from({ length: count }, (_, i) => VOCABULARY[(w + i * 7 + n) % VOCABULARY.length]).join(' ');
    paragraphs.push(n % 20 === 0 ? `## Section ${n / 20 + 1}\n\n${text}` : text);
    w += count;
  }
  return paragraphs.join('\n\n');
}

/** Page-side probe: a measured key's keydown to the first paint after the next change of the page. */
function probes() {
  window.__bench = { measure: null, times: { open: [], filter: [], typing: [] } };
  const afterNextPaint = (fn) => requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => fn(performance.now());
    channel.port2.postMessage(0);
  });
  window.addEventListener('keydown', (event) => {
    const kind = window.__bench.measure;
    if (!kind) return;
    const t0 = event.timeStamp;
    const observer = new MutationObserver(() => {
      observer.disconnect();
      afterNextPaint((t) => window.__bench.times[kind].push(t - t0));
    });
    observer.observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true });
  }, true);
}

/** Several CPU profiles as one, their samples one after another. */
function joinProfiles(profiles) {
  const joined = { nodes: [], samples: [], timeDeltas: [], startTime: profiles[0]?.startTime ?? 0, endTime: 0 };
  let offset = 0;
  let clock = joined.startTime;
  for (const profile of profiles) {
    const shift = (id) => id + offset;
    for (const node of profile.nodes) joined.nodes.push({ ...node, id: shift(node.id), children: node.children?.map(shift) });
    joined.samples.push(...profile.samples.map(shift));
    joined.timeDeltas.push(...profile.timeDeltas.map((delta, i) => (i === 0 ? 0 : delta)));
    clock += profile.endTime - profile.startTime;
    offset = Math.max(...joined.nodes.map((node) => node.id));
  }
  joined.endTime = clock;
  return joined;
}

const editorOf = (page) => page.locator('[data-text-note] [data-slate-editor]');

async function main() {
  const site = await startSiteStack();
  const browser = await launchBrowser();
  try {
    const { context, page } = await signedInBenchPage(browser, site, { initScripts: [probes] });
    await page.getByRole('button', { name: 'New note' }).click();
    await page.waitForURL((u) => u.pathname === '/w/n/' && u.searchParams.get('n'));
    await editorOf(page).waitFor();
    await editorOf(page).evaluate((el, text) => {
      const data = new DataTransfer();
      data.setData('text/plain', text);
      el.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    }, longMarkdown(WORDS));
    await page.waitForFunction(() => document.querySelector('[data-text-note] [data-slate-editor]')?.textContent.includes('Section 1'));
    const wordCount = await editorOf(page).evaluate((el) => [...el.querySelectorAll('[data-slate-string]')]
      .map((s) => s.textContent).join(' ').split(/\s+/).filter(Boolean).length);

    const middle = Math.max(1, Math.floor(Math.ceil(WORDS / PER_PARAGRAPH) / 40));
    await editorOf(page).locator('h2', { hasText: `Section ${middle}` }).first().click();
    await page.keyboard.press('End');
    await page.keyboard.press('Enter');
    await page.waitForTimeout(1000);
    const menu = page.getByRole('listbox', { name: 'Insert a block' });
    const measured = async (kind, key) => {
      await page.evaluate((k) => { window.__bench.measure = k; }, kind);
      await page.keyboard.press(key);
      await page.waitForTimeout(80);
      await page.evaluate(() => { window.__bench.measure = null; });
    };
    const cdp = args.profile || args.trace ? await context.newCDPSession(page) : null;
    const traceEvents = [];
    const profiles = [];
    if (args.profile) {
      await cdp.send('Profiler.enable');
      await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
    }
    if (args.trace) {
      cdp.on('Tracing.dataCollected', ({ value }) => traceEvents.push(...value));
      await cdp.send('Tracing.start', {
        transferMode: 'ReportEvents',
        traceConfig: {
          includedCategories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'disabled-by-default-devtools.timeline.stack',
            'v8.execute', 'blink.user_timing', 'latencyInfo', 'toplevel'],
        },
      });
    }
    for (let round = 0; round < ROUNDS; round++) {
      if (args.profile) await cdp.send('Profiler.start');
      await measured('open', '/');
      if (args.profile) profiles.push((await cdp.send('Profiler.stop')).profile);
      await menu.waitFor({ timeout: 10_000 }).catch(async (error) => {
        const line = await page.evaluate(() => window.getSelection()?.anchorNode?.parentElement?.closest('[data-block-id]')?.textContent);
        throw new Error(`round ${round}: no menu; the caret's block reads ${JSON.stringify(line)}`, { cause: error });
      });
      for (const ch of QUERY) await measured('filter', ch);
      // Escape keeps "/head" as text; it goes again before the next round.
      await page.keyboard.press('Escape');
      await menu.waitFor({ state: 'detached' });
      // The line's new text reaches the page's selection with the next frame;
      // Shift+Home before it would start from where the list's element was.
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      await page.keyboard.press('Shift+Home');
      await page.keyboard.press('Backspace');
      await page.waitForTimeout(150);
    }
    if (args.profile) fs.writeFileSync(args.profile, JSON.stringify(joinProfiles(profiles)));
    if (args.trace) {
      const complete = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve));
      await cdp.send('Tracing.end');
      await complete;
      fs.writeFileSync(args.trace, JSON.stringify({ traceEvents }));
    }
    if (cdp) await cdp.detach();
    // Plain typing on the same line, for comparison.
    for (const ch of 'plaintypinghere') await measured('typing', ch);
    const { open, filter, typing } = await page.evaluate(() => window.__bench.times);
    const bare = await keystrokeFloor(context, {
      html: '<div contenteditable style="min-height:200px">x</div>', selector: 'div', count: 60, gapMs: 50, text: 'abcdefghij',
    });
    console.log(JSON.stringify({
      words: wordCount,
      menus_opened: open.length,
      ...spread('slash_open_keystroke_ms', open),
      filter_keystrokes: filter.length,
      ...spread('slash_filter_keystroke_ms', filter),
      ...spread('typing_keystroke_ms', typing),
      ...spread('bare_contenteditable_keystroke_ms', bare, { max: false }),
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
