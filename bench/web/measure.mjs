// Figures and the keystroke floor shared by the web benchmarks.
import { signInThroughGooglePage } from '../../e2e/harness/index.mjs';

export const pct = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))];
};
// `--name value` pairs of the command line, as { name: value }. With
// BENCH_SMOKE set (the test run's check that `make bench` works), `smoke`
// gives small sizes for what the command line leaves unset.
export const benchArgs = (smoke = {}, argv = process.argv.slice(2)) => ({
  ...(process.env.BENCH_SMOKE ? smoke : {}),
  ...Object.fromEntries(argv.reduce((acc, a, i, all) => {
    if (a.startsWith('--')) acc.push([a.slice(2), all[i + 1]]);
    return acc;
  }, [])),
});
export const round = (v) => (Number.isFinite(v) ? Number(v.toFixed(1)) : null);
// `<name>_p50` and `<name>_p95` of a set of timings, and `<name>_max` unless
// `max` is false.
export const spread = (name, values, { max = true } = {}) => ({
  [`${name}_p50`]: round(pct(values, 0.5)),
  [`${name}_p95`]: round(pct(values, 0.95)),
  ...(max ? { [`${name}_max`]: round(Math.max(...values)) } : {}),
});

/**
 * Keydown-to-paint in a bare field of `html`, focused through `selector`: what
 * no page can go below in this browser on this machine.
 */
export async function keystrokeFloor(context, { html, selector, text, gapMs, count }) {
  const page = await context.newPage();
  await page.setContent(html);
  await page.click(selector);
  await page.evaluate(() => {
    window.__floor = [];
    window.addEventListener('keydown', (event) => {
      const t0 = event.timeStamp;
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => window.__floor.push(performance.now() - t0);
        channel.port2.postMessage(0);
      });
    }, true);
  });
  for (let i = 0; i < count; i++) {
    const ch = text[i % text.length];
    await page.keyboard.press(ch === ' ' ? 'Space' : ch);
    await page.waitForTimeout(gapMs);
  }
  const keys = await page.evaluate(() => window.__floor);
  await page.close();
  return keys;
}

/**
 * A person's own browser context with `initScripts` (the page probes) added,
 * signed in through the emulator's Google page and arrived on their
 * workspace. Returns { context, page }.
 */
export async function signedInBenchPage(browser, site, {
  initScripts, email = 'ann@example.com', name = 'Ann Archer', viewport = { width: 1280, height: 900 },
}) {
  const context = await browser.newUser({ viewport });
  for (const script of initScripts) await context.addInitScript(script);
  const page = await context.newPage();
  await page.goto(`${site.url}/`);
  await signInThroughGooglePage(page, () => page.getByRole('button', { name: 'Continue with Google' }).click(), { email, name });
  await page.waitForURL((u) => u.pathname.startsWith('/w') && u.searchParams.get('w'), { timeout: 30_000 });
  return { context, page };
}
