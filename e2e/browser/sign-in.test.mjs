import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, test } from 'node:test';
import {
  bundleFixture, launchBrowser, serveDirectory, signIn, signInThroughGooglePage, startStack,
} from '../harness/index.mjs';

let stack, browser, site, fixtureDir;

before(async () => {
  stack = await startStack({ withService: false });
  fixtureDir = await bundleFixture('auth-page');
  site = await serveDirectory(fixtureDir);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await site?.close();
  await stack?.stop();
  if (fixtureDir) fs.rmSync(fixtureDir, { recursive: true, force: true });
});

test('signs in through the emulator\'s Google page with the real Firebase SDK', async () => {
  const context = await browser.newUser();
  const page = await context.newPage();
  await page.goto(`${site.url}/?emulator=${stack.authEmulatorHost}`);
  await page.locator('#user', { hasText: 'signed-out' }).waitFor();

  await signInThroughGooglePage(page, () => page.getByText('Sign in with Google').click(), {
    email: 'ada.lovelace@example.com', name: 'Ada Lovelace',
  });

  await page.waitForFunction(() => document.getElementById('user').textContent.startsWith('{'));
  const user = JSON.parse(await page.locator('#user').textContent());
  assert.equal(user.email, 'ada.lovelace@example.com');
  assert.equal(user.name, 'Ada Lovelace');
  assert.equal(user.provider, 'google.com');
  assert.ok(user.uid && user.token);

  // The session survives a reload, as the SDK keeps it in the page's storage.
  await page.reload();
  await page.waitForFunction(() => document.getElementById('user').textContent.startsWith('{'));
  assert.equal(JSON.parse(await page.locator('#user').textContent()).uid, user.uid);
  await context.close();
});

test('REST-made users get distinct accounts and verifiable emulator tokens', async () => {
  const [a, b] = await Promise.all([signIn(stack, { name: 'A' }), signIn(stack, { name: 'B' })]);
  assert.notEqual(a.uid, b.uid);
  const claims = JSON.parse(Buffer.from(a.idToken.split('.')[1], 'base64url').toString());
  assert.equal(claims.sub, a.uid);
  assert.equal(claims.aud, stack.projectId);
  assert.equal(claims.iss, `https://securetoken.google.com/${stack.projectId}`);
  assert.equal(claims.email_verified, true);
  assert.equal(claims.firebase.sign_in_provider, 'google.com');
});
