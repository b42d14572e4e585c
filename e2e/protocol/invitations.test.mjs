// The invitation lifecycle between real users, end to end.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { signIn } from '../harness/index.mjs';
import { api, createWorkspace, mintId, startProtocolStack } from './service-client.mjs';

let stack, alice;

before(async () => {
  stack = await startProtocolStack();
  assert.ok(stack.serviceUrl, 'scribbix-sync is not built (or SCRIBBIX_SYNC is not set)');
  alice = await signIn(stack, { email: `alice-${mintId(6)}@example.com`, name: 'Alice' });
  await api(stack, alice, 'POST', '/v1/session');
});

after(async () => {
  await stack?.stop();
});

async function feed(user) {
  const res = await api(stack, user, 'GET', '/v1/notifications');
  assert.equal(res.status, 200);
  return res.body.notifications;
}

test('an invitation to someone without an account reaches them once they sign in, and they join', async () => {
  const wsId = await createWorkspace(stack, alice, 'Garden club');
  const bobEmail = `Bob-${mintId(6)}@Example.com`;
  const sent = await api(stack, alice, 'POST', '/v1/invites', { wsId, email: bobEmail.toLowerCase(), role: 'editor' });
  assert.equal(sent.status, 201);
  // The owner sees the invitation; a second one to the same address is refused.
  const pending = (await api(stack, alice, 'GET', '/v1/workspaces')).body.workspaces.find((w) => w.id === wsId);
  assert.deepEqual(pending.invites.map((i) => [i.email, i.role, i.invited_by]), [[bobEmail.toLowerCase(), 'editor', alice.uid]]);
  const again = await api(stack, alice, 'POST', '/v1/invites', { wsId, email: bobEmail, role: 'viewer' });
  assert.deepEqual([again.status, again.body.error], [409, 'already invited']);

  // Bob signs in for the first time (capitals in the address do not matter).
  const bob = await signIn(stack, { email: bobEmail, name: 'Bob' });
  await api(stack, bob, 'POST', '/v1/session');
  const [notice] = await feed(bob);
  assert.equal(notice.kind, 'invite');
  assert.equal(notice.actionable, true);
  assert.equal(notice.read, false);
  assert.equal(notice.actorName, 'Alice');
  assert.equal(notice.actorEmail, alice.email.toLowerCase());
  assert.equal(notice.wsId, wsId);
  assert.equal(notice.wsName, 'Garden club');
  assert.equal(notice.inviteRole, 'editor');
  assert.equal(notice.subjectId, sent.body.id);
  assert.equal(typeof notice.createdAt, 'number');
  // Bob can already see who invited him.
  const who = await api(stack, bob, 'GET', `/v1/users?uid=${alice.uid}`);
  assert.equal(who.body.profiles[`uid:${alice.uid}`].name, 'Alice');

  assert.equal((await api(stack, bob, 'POST', `/v1/invites/${notice.subjectId}/accept`)).status, 200);
  const joined = (await api(stack, bob, 'GET', '/v1/workspaces')).body.workspaces.find((w) => w.id === wsId);
  assert.equal(joined.role, 'editor');
  assert.deepEqual(joined.invites, []);
  assert.ok(joined.members.some((m) => m.uid === bob.uid && m.email === bobEmail.toLowerCase()));

  const [after] = await feed(bob);
  assert.equal(after.actionable, false);
  assert.equal(after.inviteStatus, 'accepted');
  const [told] = await feed(alice);
  assert.equal(told.kind, 'invite_accepted');
  assert.equal(told.actorName, 'Bob');
  assert.equal(told.wsId, wsId);
  assert.equal(told.read, false);

  // Inviting him again: he is a member now.
  const member = await api(stack, alice, 'POST', '/v1/invites', { wsId, email: bobEmail, role: 'viewer' });
  assert.deepEqual([member.status, member.body.error], [409, 'already a member']);

  // Mark all read.
  assert.equal((await api(stack, alice, 'POST', '/v1/notifications/read', { ids: [] })).status, 200);
  assert.ok((await feed(alice)).every((n) => n.read));
});

test('declined and revoked invitations are closed and the owner hears of refusals', async () => {
  const wsId = await createWorkspace(stack, alice, 'Book club');
  const carol = await signIn(stack, { email: `carol-${mintId(6)}@example.com`, name: 'Carol' });
  const dave = await signIn(stack, { email: `dave-${mintId(6)}@example.com`, name: 'Dave' });
  const toCarol = await api(stack, alice, 'POST', '/v1/invites', { wsId, email: carol.email, role: 'viewer' });
  const toDave = await api(stack, alice, 'POST', '/v1/invites', { wsId, email: dave.email, role: 'editor' });

  // Dave cannot answer Carol's invitation.
  assert.equal((await api(stack, dave, 'POST', `/v1/invites/${toCarol.body.id}/accept`)).status, 404);

  assert.equal((await api(stack, carol, 'POST', `/v1/invites/${toCarol.body.id}/decline`)).status, 200);
  assert.equal((await feed(carol))[0].inviteStatus, 'declined');
  assert.equal((await feed(carol))[0].actionable, false);
  assert.equal((await feed(alice))[0].kind, 'invite_declined');
  assert.equal((await api(stack, carol, 'GET', '/v1/workspaces')).body.workspaces.length, 0);

  assert.equal((await api(stack, alice, 'DELETE', `/v1/invites/${toDave.body.id}`)).status, 200);
  const [withdrawn] = await feed(dave);
  assert.equal(withdrawn.actionable, false);
  assert.equal(withdrawn.inviteStatus, 'revoked');
  const late = await api(stack, dave, 'POST', `/v1/invites/${toDave.body.id}/accept`);
  assert.deepEqual([late.status, late.body.error], [404, 'not found']);
  assert.equal((await api(stack, dave, 'GET', '/v1/workspaces')).body.workspaces.length, 0);
});

test('deleting a workspace leaves its invitations unanswerable', async () => {
  const wsId = await createWorkspace(stack, alice, 'Short-lived');
  const erin = await signIn(stack, { email: `erin-${mintId(6)}@example.com`, name: 'Erin' });
  const sent = await api(stack, alice, 'POST', '/v1/invites', { wsId, email: erin.email, role: 'viewer' });
  assert.equal((await api(stack, alice, 'DELETE', `/v1/workspaces/${wsId}`)).status, 200);
  const [notice] = await feed(erin);
  assert.equal(notice.actionable, false);
  assert.equal((await api(stack, erin, 'POST', `/v1/invites/${sent.body.id}/accept`)).status, 404);
});
