// What the sync client keeps on the device, in real Chromium: the note lock
// across tabs, the document cache, and sign-out with unsent changes.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { signIn } from '../harness/index.mjs';
import { startSyncPage } from '../harness/sync-page.mjs';

let env, stack, browser;

before(async () => {
  env = await startSyncPage();
  ({ stack, browser } = env);
});

after(() => env?.stop());

const open = (context, user) => env.open(context, user);

test('a second tab reads the cached note but waits for the lock until the first tab closes it', async () => {
  const user = await signIn(stack);
  const context = await browser.newUser();
  const first = await open(context, user);
  await first.evaluate(() => window.sync.openNote('note-lock-1'));
  await first.evaluate(() => window.sync.sessionWrite('hello from tab one'));
  await first.evaluate(() => window.sync.until(() => window.sync.sessionState().leader));

  const second = await open(context, user);
  await second.evaluate(() => window.sync.openNote('note-lock-1'));
  assert.equal(await second.evaluate(() => window.sync.sessionText()), 'hello from tab one');
  await second.waitForTimeout(500);
  assert.deepEqual(await second.evaluate(() => window.sync.sessionState()), { phase: 'connecting', leader: false });

  await first.evaluate(() => window.sync.closeNote());
  await second.evaluate(() => window.sync.until(() => window.sync.sessionState().leader));
  await context.close();
});

test('sign-out asks about unsent changes; declined it keeps everything, accepted it removes only this user\'s data', async () => {
  const [user, other] = await Promise.all([signIn(stack), signIn(stack)]);
  const context = await browser.newUser();
  const page = await open(context, user);
  await page.evaluate((uid) => new Promise((resolve) => {
    const req = indexedDB.open(`memoquay:${uid}:n1`, 1);
    req.onsuccess = () => { req.result.close(); resolve(); };
  }), other.uid);
  await page.evaluate(() => window.sync.leaveOutboxRow('n-unsent'));
  await page.evaluate(() => window.sync.openNote('n-unsent'));
  await page.evaluate(() => window.sync.until(() => window.sync.hasPendingWrites()));

  assert.equal(await page.evaluate((uid) => window.sync.cleanSignOut(uid, false), user.uid), false);
  assert.equal(await page.evaluate(() => window.asked),
    "Some changes haven't reached sync yet. Sign out anyway and discard them from this device?");
  const kept = await page.evaluate(() => window.sync.databases());
  assert.ok(kept.includes(`memoquay-outbox:${user.uid}:n-unsent`));

  await page.evaluate(() => window.sync.closeNote());
  assert.equal(await page.evaluate((uid) => window.sync.cleanSignOut(uid, true), user.uid), true);
  assert.equal(await page.evaluate(() => window.signedOut), true);
  const left = await page.evaluate(() => window.sync.databases());
  assert.deepEqual(left.filter((n) => n.includes(user.uid)), []);
  assert.ok(left.includes(`memoquay:${other.uid}:n1`), 'another user\'s cache stays');
  await context.close();
});
