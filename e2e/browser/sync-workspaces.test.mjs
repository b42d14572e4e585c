// The sync client's repositories in real Chromium against the real service.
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

const openAs = async (user) => env.open(await browser.newUser(), user);

test('a new user gets "My workspace", and two members see each other\'s note operations live', async () => {
  const [ann, bob] = await Promise.all([signIn(stack, { name: 'Ann' }), signIn(stack, { name: 'Bob' })]);
  const annPage = await openAs(ann);
  const workspaces = await annPage.evaluate(() => window.sync.workspaces());
  assert.deepEqual(workspaces.map((w) => [w.name, w.role]), [['My workspace', 'owner']]);
  const wsId = await annPage.evaluate(() => window.sync.activeId());
  assert.equal(wsId, workspaces[0].id);

  // Bob is invited, accepts, and follows Ann's workspace.
  await annPage.evaluate(([id, email]) => window.sync.invite(id, email, 'editor'), [wsId, bob.email.toUpperCase()]);
  const headers = { authorization: `Bearer ${bob.idToken}` };
  const { notifications } = await (await fetch(`${stack.serviceUrl}/v1/notifications`, { headers })).json();
  const invite = notifications.find((n) => n.kind === 'invite' && n.wsId === wsId);
  assert.ok(invite, 'Bob is notified of the invitation');
  const accepted = await fetch(`${stack.serviceUrl}/v1/invites/${invite.subjectId}/accept`, { method: 'POST', headers });
  assert.equal(accepted.status < 300, true);
  const bobPage = await openAs(bob);
  await bobPage.evaluate((id) => window.sync.setActive(id), wsId);
  await bobPage.evaluate(() => window.sync.until(() => window.sync.notes()));

  // Ann's note appears for Bob; Bob's rename and folder reach Ann, and Ann (an
  // owner: editors may not move notes) files the note in Bob's folder.
  const noteId = await annPage.evaluate(() => window.sync.createNote('todo'));
  const seen = await bobPage.evaluate((id) => window.sync.until(() => window.sync.notes().find((n) => n.id === id)), noteId);
  assert.equal(seen.type, 'todo');
  assert.equal(seen.role, 'editor');
  await bobPage.evaluate((id) => window.sync.rename(id, 'Groceries'), noteId);
  const folderId = await bobPage.evaluate(() => window.sync.createFolder('Home'));
  await annPage.evaluate((f) => window.sync.until(() => window.sync.folders().some((x) => x.id === f)), folderId);
  await annPage.evaluate(([id, f]) => window.sync.move(id, f), [noteId, folderId]);
  const atAnn = await annPage.evaluate(([id, f]) => window.sync.until(() => {
    const n = window.sync.notes().find((x) => x.id === id);
    return n && n.title === 'Groceries' && n.folderId === f && n;
  }), [noteId, folderId]);
  assert.equal(atAnn.ownerUid, ann.uid);
  await bobPage.evaluate(([id, f]) => window.sync.until(() => window.sync.notes().find((n) => n.id === id)?.folderId === f), [noteId, folderId]);
  assert.deepEqual(await annPage.evaluate(() => window.sync.folders().map((f) => f.label)), ['Home']);

  // Removing the folder (an owner's operation) leaves the note loose everywhere.
  await annPage.evaluate((f) => window.sync.removeFolder(f), folderId);
  await bobPage.evaluate((id) => window.sync.until(() => window.sync.notes().find((n) => n.id === id)?.folderId === ''), noteId);
});
