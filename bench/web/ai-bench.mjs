#!/usr/bin/env node
// The AI assistant writing into a text note in Debian's Chromium against the
// real sync service and Auth emulator, with the local provider stand-in
// streaming an answer at 100 tokens a second. Measured:
//  - first token to paint: from the streamed answer's first token reaching
//    the page (its fetch resolving) to the first frame that shows answer text below the block;
//  - typing latency while the answer streams: keydown to the next frame painted
//    after it (p50, p95, max), typing in the note above the answer;
//  - the same typing before the answer is asked for, and the same keystrokes
//    into a bare contenteditable (this machine's floor).
// Options: --tokens N (answer length in tokens, 1500), --keys N (keystrokes, 120).
import { launchBrowser } from '../../e2e/harness/index.mjs';
import { STAND_IN_KEYS, startAiStandIn } from '../../e2e/harness/ai-providers.mjs';
import { startSiteStack } from '../../e2e/harness/site-stack.mjs';
import { benchArgs, keystrokeFloor, round, signedInBenchPage, spread } from './measure.mjs';

const args = benchArgs({ tokens: 100, keys: 10 });
const TOKENS = Number(args.tokens || 1500);
const KEYS = Number(args.keys || 120);
const TOKENS_PER_SECOND = 100;

/** An answer of about `tokens` four-character tokens, in paragraphs of plain prose. */
function answerText(tokens) {
  const words = ['Plans', 'change', 'when', 'people', 'read', 'them', 'aloud', 'and', 'notice', 'gaps'];
  const out = [];
  for (let chars = 0, i = 0; chars < tokens * 4; i++) {
    const word = words[i % words.length];
    out.push(i % 40 === 39 ? `${word}.\n\n` : `${word} `);
    chars += word.length + 1;
  }
  return out.join('');
}

function probes() {
  window.__bench = { keys: [], firstPaint: null, responseAt: null, measure: false };
  // The stand-in sends its first token with the headers: the answer's fetch
  // resolving is the first token reaching the page. Only the menu's streamed
  // answer counts, not the key test or a completion asked for while typing.
  const fetch = window.fetch;
  window.fetch = async (...args) => {
    const res = await fetch(...args);
    const streamed = String(args[0]).includes('/v1/messages') && /"stream":\s*true/.test(String(args[1]?.body ?? ''));
    if (streamed && window.__bench.answering && window.__bench.responseAt === null) window.__bench.responseAt = performance.now();
    return res;
  };
  const afterNextPaint = (fn) => requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => fn(performance.now());
    channel.port2.postMessage(0);
  });
  new MutationObserver(() => {
    if (window.__bench.firstPaint !== null || window.__bench.waiting) return;
    const answer = document.querySelector('[data-ai-answer-in-place]');
    if (answer && answer.textContent.trim()) {
      window.__bench.waiting = true;
      afterNextPaint((t) => { window.__bench.firstPaint = t; });
    }
  }).observe(document, { childList: true, subtree: true, characterData: true });
  window.addEventListener('keydown', (event) => {
    if (!window.__bench.measure) return;
    const t0 = event.timeStamp;
    afterNextPaint((t) => window.__bench.keys.push(t - t0));
  }, true);
}

async function main() {
  const ai = await startAiStandIn({
    answer: (r) => (r.system?.includes('autocomplete') ? { text: '<none>' } : { text: answerText(TOKENS), tokensPerSecond: TOKENS_PER_SECOND }),
  });
  const site = await startSiteStack({ aiBase: ai.base });
  const browser = await launchBrowser();
  try {
    const { context, page } = await signedInBenchPage(browser, site, { initScripts: [probes] });
    const wsId = new URL(page.url()).searchParams.get('w');
    await page.goto(`${site.url}/w/settings/?w=${wsId}`);
    await page.locator('#ai-key').fill(STAND_IN_KEYS.anthropic);
    await page.getByRole('button', { name: 'Test key' }).click();
    await page.getByRole('button', { name: 'Connected' }).waitFor();
    await page.goto(`${site.url}/w/?w=${wsId}`);
    await page.getByRole('button', { name: 'New note' }).click();
    await page.waitForURL((u) => u.pathname === '/w/n/' && u.searchParams.get('n'));
    const editor = page.locator('[data-text-note] [data-slate-editor][aria-label="Note content"]');
    await editor.waitFor();
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Note content');
    await page.keyboard.type('Meeting notes for the launch.');
    await page.keyboard.press('Enter');
    await page.keyboard.type('Open questions');

    // The same typing with no answer arriving, for comparison.
    const sentence = ' and the quick brown fox jumps over the lazy dog';
    const typeKeys = async () => {
      await page.evaluate(() => { window.__bench.keys = []; window.__bench.measure = true; });
      for (let i = 0; i < KEYS; i++) {
        await page.keyboard.type(sentence[i % sentence.length]);
        await page.waitForTimeout(60);
      }
      await page.waitForTimeout(300);
      return page.evaluate(() => { window.__bench.measure = false; return window.__bench.keys; });
    };
    await editor.locator('[data-slate-node="element"]').first().click();
    await page.keyboard.press('End');
    const idleKeys = await typeKeys();
    await editor.locator('[data-slate-node="element"]').last().click();
    await page.keyboard.press('End');

    await page.keyboard.press('Control+j');
    await page.locator('[data-ai-menu]').getByRole('option', { name: 'Continue writing' }).waitFor();
    await page.evaluate(() => { window.__bench.answering = true; });
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.__bench.firstPaint !== null, null, { timeout: 30_000 });
    // Type into the first line while the answer keeps arriving below the second.
    await editor.locator('[data-slate-node="element"]').first().click();
    await page.keyboard.press('End');
    const keys = await typeKeys();
    const streaming = await page.locator('[data-ai-status]').count();
    const result = await page.evaluate(() => ({ firstPaint: window.__bench.firstPaint, responseStart: window.__bench.responseAt }));
    const bare = await keystrokeFloor(context, {
      html: '<div contenteditable style="min-height:200px">x</div>', selector: 'div', count: Math.min(KEYS, 60), gapMs: 50,
      text: 'abcdefghij',
    });
    console.log(JSON.stringify({
      tokens_per_second: TOKENS_PER_SECOND,
      answer_tokens: TOKENS,
      still_streaming_after_typing: streaming > 0,
      first_token_to_paint_ms: result.responseStart === null ? null : round(result.firstPaint - result.responseStart),
      keystrokes: keys.length,
      ...spread('typing_while_streaming_keystroke_ms', keys),
      ...spread('typing_without_answer_keystroke_ms', idleKeys),
      ...spread('bare_contenteditable_keystroke_ms', bare, { max: false }),
    }));
  } finally {
    await browser.close();
    await site.stop();
    await ai.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
