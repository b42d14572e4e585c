// Debian's Chromium driven by playwright-core; never a downloaded browser.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

// Without the background-networking flags Chromium keeps dialling Google's
// hosts, which this closed network refuses.
export const CHROMIUM_ARGS = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];
const CHROMIUM = process.env.CHROMIUM_BIN || '/usr/bin/chromium';
const GOOGLE_API_SHIM = fs.readFileSync(
  path.join(path.dirname(fileURLToPath(import.meta.url)), 'google-api-shim.js'), 'utf8');

/**
 * One headless Chromium with a fresh profile (playwright makes a new
 * user-data-dir per launch). `newUser()` opens an isolated context with its
 * own cookies and storage, as a separate person's browser would have; the
 * Google API loader that Firebase's sign-in pop-up needs is answered locally.
 */
export async function launchBrowser() {
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
  return {
    browser,
    async newUser(options = {}) {
      const context = await browser.newContext(options);
      await context.route(/^https:\/\/apis\.google\.com\/js\/api\.js/, (route) =>
        route.fulfill({ status: 200, contentType: 'text/javascript', body: GOOGLE_API_SHIM }));
      return context;
    },
    close: () => browser.close(),
  };
}
