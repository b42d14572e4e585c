// The sync client's modules driven in Chromium through the sync-page fixture,
// which the stack's own service serves (so no cross-origin requests).
import fs from 'node:fs';
import path from 'node:path';
import { ROOT, startStack } from '../../scripts/stack.mjs';
import { launchBrowser } from './browser.mjs';
import { bundleFixture } from './fixtures.mjs';

/** Returns { stack, browser, open(context, user), stop() }. */
export async function startSyncPage() {
  const fixtureDir = await bundleFixture('sync-page', { packagesFrom: path.join(ROOT, 'web') });
  let stack = null;
  let browser = null;
  const stop = async () => {
    await browser?.close();
    await stack?.stop();
    fs.rmSync(fixtureDir, { recursive: true, force: true });
  };
  try {
    stack = await startStack({ staticDir: fixtureDir });
    if (!stack.serviceUrl) throw new Error('the sync service is not built');
    browser = await launchBrowser();
  } catch (error) {
    await stop();
    throw error;
  }
  /** A page of `context` signed in as `user`, with its workspaces loaded. */
  async function open(context, user) {
    const page = await context.newPage();
    page.on('pageerror', (e) => console.error('[page]', e.message));
    const q = new URLSearchParams({ service: stack.serviceUrl, token: user.idToken, uid: user.uid, email: user.email });
    await page.goto(`${stack.serviceUrl}/?${q}`);
    await page.locator('#state', { hasText: 'ready' }).waitFor();
    await page.evaluate(() => window.sync.ready());
    return page;
  }
  return { stack, browser, open, stop };
}
