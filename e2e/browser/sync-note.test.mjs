// Note sessions of two members in real Chromium against the real note socket.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { signIn } from '../harness/index.mjs';
import { startSyncPage } from '../harness/sync-page.mjs';

let env;

before(async () => {
  env = await startSyncPage();
});

after(() => env?.stop());

test('two members edit one note and converge; every row is acknowledged', async () => {
  const { stack, browser } = env;
  const [ann, bob] = await Promise.all([signIn(stack, { name: 'Ann' }), signIn(stack, { name: 'Bob' })]);
  const annPage = await env.open(await browser.newUser(), ann);
  const wsId = await annPage.evaluate(() => window.sync.activeId());
  await annPage.evaluate(([id, email]) => window.sync.invite(id, email, 'editor'), [wsId, bob.email]);
  const headers = { authorization: `Bearer ${bob.idToken}` };
  const { notifications } = await (await fetch(`${stack.serviceUrl}/v1/notifications`, { headers })).json();
  const invite = notifications.find((n) => n.kind === 'invite' && n.wsId === wsId);
  assert.ok((await fetch(`${stack.serviceUrl}/v1/invites/${invite.subjectId}/accept`, { method: 'POST', headers })).ok);

  const noteId = await annPage.evaluate(() => window.sync.createNote('text'));
  await annPage.evaluate((id) => window.sync.until(() => window.sync.notes()?.some((n) => n.id === id)), noteId);
  const bobPage = await env.open(await browser.newUser(), bob);

  await annPage.evaluate((id) => window.sync.openNote(id), noteId);
  await bobPage.evaluate((id) => window.sync.openNote(id), noteId);
  for (const page of [annPage, bobPage]) {
    await page.evaluate(() => window.sync.until(() => window.sync.sessionState().phase === 'live', 20000));
  }

  await annPage.evaluate(() => window.sync.sessionWrite('Ann was here. '));
  await bobPage.evaluate(() => window.sync.sessionWrite('Bob too. '));
  const converged = async (page) => page.evaluate(() => window.sync.until(() => {
    const text = window.sync.sessionText();
    return text.includes('Ann was here.') && text.includes('Bob too.') && text;
  }, 20000));
  const [a, b] = [await converged(annPage), await converged(bobPage)];
  assert.equal(a, b);
  for (const page of [annPage, bobPage]) {
    await page.evaluate(() => window.sync.until(() => !window.sync.hasPendingWrites(), 20000));
  }
});

test('an edit made while the service is down is kept and arrives once it is back', async () => {
  const { stack, browser } = env;
  const ann = await signIn(stack, { name: 'Ann' });
  const page = await env.open(await browser.newUser(), ann);
  const noteId = await page.evaluate(() => window.sync.createNote('text'));
  await page.evaluate((id) => window.sync.until(() => window.sync.notes()?.some((n) => n.id === id)), noteId);
  await page.evaluate((id) => window.sync.openNote(id), noteId);
  await page.evaluate(() => window.sync.until(() => window.sync.sessionState().phase === 'live', 20000));

  await stack.restartService({
    kill: true,
    whileDown: async () => {
      await page.evaluate(() => window.sync.until(() => window.sync.sessionState().phase !== 'live', 20000));
      await page.evaluate(() => window.sync.sessionWrite('Written offline. '));
      // Batched, then held in the outbox as unsent.
      await page.evaluate(() => window.sync.until(() => window.sync.hasPendingWrites(), 5000));
    },
  });
  await page.evaluate(() => window.sync.until(() => !window.sync.hasPendingWrites(), 30000));

  // Another device of the same user gets the edit from the service alone.
  const other = await env.open(await browser.newUser(), ann);
  await other.evaluate((id) => window.sync.openNote(id), noteId);
  const text = await other.evaluate(() => window.sync.until(() => window.sync.sessionText().includes('Written offline.')
    && window.sync.sessionText(), 20000));
  assert.match(text, /Written offline\./);
});
