#!/usr/bin/env node
// A text note with 20 code drawings and 50 display equations in Chromium against
// the real sync service and Auth emulator (the test export of the web app).
//
// Ann pastes 50 paragraphs, each followed by an equation, then inserts the
// drawings from the slash menu (Mermaid and Graphviz, each source different).
// Measured over reloads of the cached note:
//  - navigation to the first frame showing the note's text;
//  - navigation to the first frame in which every drawing shows its image;
// then, with everything drawn, typing in a paragraph of the note: keydown to
// the next frame painted (p50, p95, max), beside a bare contenteditable (the
// floor on this machine).
// Options: --diagrams N (20), --equations N (50), --loads N (3), --keys N (120).
import { launchBrowser } from '../../e2e/harness/index.mjs';
import { startSiteStack } from '../../e2e/harness/site-stack.mjs';
import { benchArgs, keystrokeFloor, pct, round, signedInBenchPage, spread } from './measure.mjs';

const args = benchArgs({ diagrams: 2, equations: 3, loads: 1, keys: 10 });
const DIAGRAMS = Number(args.diagrams || 20);
const EQUATIONS = Number(args.equations || 50);
const LOADS = Number(args.loads || 3);
const KEYS = Number(args.keys || 120);

const diagramSource = (i) => (i % 4 === 3
  ? { type: 'Graphviz', code: `digraph { a${i} -> b${i}; b${i} -> c${i}; a${i} -> c${i} }` }
  : { type: 'Mermaid', code: `graph TD\n  A${i}[Step ${i}] --> B${i}{Check ${i}}\n  B${i} -->|yes| C${i}[Done]\n  B${i} -->|no| A${i}` });

function markdown(equations) {
  const parts = [];
  for (let i = 0; i < equations; i++) {
    parts.push(`Paragraph ${i + 1} of the diagram note, with words around its equation.`);
    parts.push(`$$\n\\sum_{k=1}^{${i + 2}} k^2 = \\frac{n(n+1)(2n+1)}{6}\n$$`);
  }
  return parts.join('\n\n');
}

/** Page-side probes, installed before the app's scripts on every load. */
function probes() {
  // How many drawings the note holds, set by the runner before a reload.
  window.__bench = { keys: [], textAt: null, drawnAt: null, want: Number(sessionStorage.getItem('bench.diagrams') ?? -1) };
  const afterNextPaint = (fn) => requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => fn(performance.now());
    channel.port2.postMessage(0);
  });
  const check = () => {
    const editor = document.querySelector('[data-text-note] [data-slate-editor]');
    if (!editor) return;
    if (window.__bench.textAt === null && editor.textContent.includes('Paragraph 1 ')) {
      window.__bench.textAt = -1;
      afterNextPaint((t) => { window.__bench.textAt = t; });
    }
    const want = window.__bench.want;
    if (want >= 0 && window.__bench.drawnAt === null) {
      const images = [...editor.querySelectorAll('[data-code-drawing] img[alt="Code drawing"]')];
      if (images.length >= want && images.every((img) => img.complete && img.naturalWidth > 0)) {
        window.__bench.drawnAt = -1;
        afterNextPaint((t) => { window.__bench.drawnAt = t; });
      }
    }
  };
  new MutationObserver(check).observe(document, { childList: true, subtree: true, characterData: true, attributes: true, attributeFilter: ['src'] });
  // Images decode after the node lands: look again on every load event too.
  document.addEventListener('load', check, true);
  window.addEventListener('keydown', (event) => {
    if (!window.__bench.measure) return;
    const t0 = event.timeStamp;
    afterNextPaint((t) => window.__bench.keys.push(t - t0));
  }, true);
}

const editorOf = (page) => page.locator('[data-text-note] [data-slate-editor]');

async function main() {
  const site = await startSiteStack();
  const browser = await launchBrowser();
  try {
    const { page } = await signedInBenchPage(browser, site, { initScripts: [probes] });
    await page.getByRole('button', { name: 'New note' }).click();
    await page.waitForURL((u) => u.pathname === '/w/n/' && u.searchParams.get('n'));
    await editorOf(page).waitFor();
    await editorOf(page).evaluate((el, text) => {
      const data = new DataTransfer();
      data.setData('text/plain', text);
      el.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    }, markdown(EQUATIONS));
    await page.waitForFunction((n) => document.querySelectorAll('[data-text-note] .slate-equation').length >= n, EQUATIONS, { timeout: 60_000 });

    const menu = page.getByRole('listbox', { name: 'Insert a block' });
    for (let i = 0; i < DIAGRAMS; i++) {
      await editorOf(page).focus();
      await page.keyboard.press('Control+End');
      await page.keyboard.press('Control+Enter');
      await page.keyboard.type('/');
      await menu.getByRole('option').first().waitFor();
      await page.keyboard.type('diagram');
      await menu.getByRole('option', { name: 'Code Drawing', exact: true }).waitFor();
      await page.keyboard.press('Enter');
      await menu.waitFor({ state: 'detached' });
      const drawing = editorOf(page).locator('[data-code-drawing]').nth(i);
      const { type, code } = diagramSource(i);
      if (type !== 'Mermaid') await drawing.getByRole('combobox', { name: 'Diagram type' }).selectOption(type);
      await drawing.getByRole('textbox', { name: 'Diagram source' }).fill(code);
    }
    await page.waitForFunction((n) => document.querySelectorAll('[data-code-drawing] img[alt="Code drawing"]').length >= n,
      DIAGRAMS, { timeout: 120_000 });

    const texts = [];
    const drawn = [];
    for (let load = 0; load < LOADS; load++) {
      await page.waitForTimeout(1500);
      await page.evaluate((n) => sessionStorage.setItem('bench.diagrams', String(n)), DIAGRAMS);
      await page.reload();
      await page.waitForFunction(() => window.__bench.textAt > 0 && window.__bench.drawnAt > 0, null, { timeout: 120_000, polling: 50 });
      const { textAt, drawnAt } = await page.evaluate(() => window.__bench);
      texts.push(textAt);
      drawn.push(drawnAt);
    }

    // Typing in a paragraph between the equations, everything drawn.
    await editorOf(page).getByText(`Paragraph ${Math.ceil(EQUATIONS / 2)} of`, { exact: false }).first().click();
    await page.keyboard.press('End');
    await page.waitForTimeout(1000);
    await page.evaluate(() => { window.__bench.measure = true; });
    const sentence = ' and the quick brown fox jumps over the lazy dog';
    for (let i = 0; i < KEYS; i++) {
      await page.keyboard.type(sentence[i % sentence.length]);
      await page.waitForTimeout(60);
    }
    await page.waitForTimeout(300);
    const keys = await page.evaluate(() => { window.__bench.measure = false; return window.__bench.keys; });
    const bare = await keystrokeFloor(page.context(), {
      html: '<div contenteditable style="min-height:200px">x</div>', selector: 'div', count: Math.min(KEYS, 60), gapMs: 50,
      text: 'abcdefghij',
    });

    console.log(JSON.stringify({
      diagrams: DIAGRAMS,
      equations: EQUATIONS,
      cached_note_loads: LOADS,
      navigation_to_text_ms_median: round(pct(texts, 0.5)),
      navigation_to_text_ms_max: round(Math.max(...texts)),
      navigation_to_all_diagrams_drawn_ms_median: round(pct(drawn, 0.5)),
      navigation_to_all_diagrams_drawn_ms_max: round(Math.max(...drawn)),
      keystrokes: keys.length,
      ...spread('typing_keystroke_ms', keys),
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
