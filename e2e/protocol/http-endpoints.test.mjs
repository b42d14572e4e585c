// Every HTTP endpoint of the service, called by each kind of person, against
// the real executable with tokens from the real Auth emulator.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { signIn } from '../harness/index.mjs';
import {
  addMember, api, createWorkspace, mintId, nodeUrl, socketUrl, startProtocolStack, WorkspaceSocket,
} from './service-client.mjs';

let stack, staticDir, owner, editor, viewer, other, stranger;
const serviceLog = [];

before(async () => {
  staticDir = fs.mkdtempSync(path.join(os.tmpdir(), 'scribbix-static-'));
  fs.mkdirSync(path.join(staticDir, 'notes'));
  fs.writeFileSync(path.join(staticDir, 'index.html'), '<p>home</p>');
  fs.writeFileSync(path.join(staticDir, 'notes', 'index.html'), '<p>notes</p>');
  fs.writeFileSync(path.join(staticDir, '404.html'), '<p>not here</p>');
  stack = await startProtocolStack({
    staticDir,
    serviceArgs: ['--log-level', 'debug'],
    log: (line) => { if (line.startsWith('[sync]')) serviceLog.push(line); },
  });
  assert.ok(stack.serviceUrl, 'scribbix-sync is not built (or SCRIBBIX_SYNC is not set)');
  [owner, editor, viewer, other, stranger] = await Promise.all(
    ['owner', 'editor', 'viewer', 'other', 'stranger'].map((n) =>
      signIn(stack, { email: `${n}-${mintId(6)}@Example.com`, name: `The ${n}`, picture: `https://example.com/${n}.png` })),
  );
  for (const u of [owner, editor, viewer, other, stranger]) {
    assert.equal((await api(stack, u, 'POST', '/v1/session')).status, 200);
  }
});

after(async () => {
  await stack?.stop();
  if (staticDir) fs.rmSync(staticDir, { recursive: true, force: true });
});

/** A fresh workspace with an owner, an editor, two viewers and an open invitation. */
async function freshWorkspace() {
  const wsId = await createWorkspace(stack, owner, 'Table');
  await addMember(stack, owner, wsId, editor, 'editor');
  await addMember(stack, owner, wsId, viewer, 'viewer');
  await addMember(stack, owner, wsId, other, 'viewer');
  const invite = await api(stack, owner, 'POST', '/v1/invites', { wsId, email: `pending-${mintId(6)}@example.com`, role: 'viewer' });
  assert.equal(invite.status, 201);
  return { wsId, inviteId: invite.body.id };
}

async function workspaceAs(user, wsId) {
  const res = await api(stack, user, 'GET', '/v1/workspaces');
  assert.equal(res.status, 200);
  return res.body.workspaces.find((w) => w.id === wsId) ?? null;
}

const callers = () => ({ stranger, viewer, editor, owner });

// Each row: the request, the status per caller, and how to see its effect.
const rows = [
  {
    what: 'rename the workspace',
    call: (u, w) => api(stack, u, 'PATCH', `/v1/workspaces/${w.wsId}`, { name: 'Renamed' }),
    expect: { stranger: 404, viewer: 403, editor: 403, owner: 200 },
    effect: async (w, done) => assert.equal((await workspaceAs(owner, w.wsId)).name, done ? 'Renamed' : 'Table'),
  },
  {
    what: 'set the vibe',
    call: (u, w) => api(stack, u, 'PATCH', `/v1/workspaces/${w.wsId}`, { vibe: { v: 1, preset: 'paper' } }),
    expect: { stranger: 404, viewer: 403, editor: 403, owner: 200 },
    effect: async (w, done) => assert.equal((await workspaceAs(owner, w.wsId)).vibe, done ? '{"v":1,"preset":"paper"}' : null),
  },
  {
    what: 'turn domain join off',
    call: (u, w) => api(stack, u, 'PATCH', `/v1/workspaces/${w.wsId}`, { domainJoin: false }),
    expect: { stranger: 404, viewer: 403, editor: 403, owner: 200 },
  },
  {
    what: 'delete the workspace',
    call: (u, w) => api(stack, u, 'DELETE', `/v1/workspaces/${w.wsId}`),
    expect: { stranger: 404, viewer: 403, editor: 403, owner: 200 },
    effect: async (w, done) => assert.equal(await workspaceAs(owner, w.wsId) === null, done),
  },
  {
    what: 'change a member\'s role',
    call: (u, w) => api(stack, u, 'PATCH', `/v1/workspaces/${w.wsId}/members/${other.uid}`, { role: 'editor' }),
    expect: { stranger: 404, viewer: 403, editor: 403, owner: 200 },
    effect: async (w, done) => assert.equal((await workspaceAs(other, w.wsId)).role, done ? 'editor' : 'viewer'),
  },
  {
    what: 'remove another member',
    call: (u, w) => api(stack, u, 'DELETE', `/v1/workspaces/${w.wsId}/members/${other.uid}`),
    expect: { stranger: 404, viewer: 403, editor: 403, owner: 200 },
    effect: async (w, done) => assert.equal(await workspaceAs(other, w.wsId) === null, done),
  },
  {
    what: 'leave (remove oneself)',
    call: (u, w) => api(stack, u, 'DELETE', `/v1/workspaces/${w.wsId}/members/${u.uid}`),
    expect: { stranger: 404, viewer: 200, editor: 200, owner: 409 },
  },
  {
    what: 'invite',
    call: (u, w) => api(stack, u, 'POST', '/v1/invites', { wsId: w.wsId, email: 'new.person@example.com', role: 'editor' }),
    expect: { stranger: 404, viewer: 403, editor: 403, owner: 201 },
    effect: async (w, done) => assert.equal(
      (await workspaceAs(owner, w.wsId)).invites.some((i) => i.email === 'new.person@example.com'), done),
  },
  {
    what: 'revoke an invitation',
    call: (u, w) => api(stack, u, 'DELETE', `/v1/invites/${w.inviteId}`),
    expect: { stranger: 404, viewer: 403, editor: 403, owner: 200 },
    effect: async (w, done) => assert.equal((await workspaceAs(owner, w.wsId)).invites.length, done ? 0 : 1),
  },
  {
    what: 'accept someone else\'s invitation',
    call: (u, w) => api(stack, u, 'POST', `/v1/invites/${w.inviteId}/accept`),
    expect: { stranger: 404, viewer: 404, editor: 404, owner: 404 },
  },
  {
    what: 'decline someone else\'s invitation',
    call: (u, w) => api(stack, u, 'POST', `/v1/invites/${w.inviteId}/decline`),
    expect: { stranger: 404, viewer: 404, editor: 404, owner: 404 },
  },
];

test('endpoint × caller: statuses and effects', async () => {
  for (const row of rows) {
    for (const [name, user] of Object.entries(callers())) {
      const w = await freshWorkspace();
      const res = await row.call(user, w);
      const want = row.expect[name];
      assert.equal(res.status, want, `${row.what} as ${name}: ${JSON.stringify(res.body)}`);
      if (want >= 400) assert.equal(typeof res.body.error, 'string', `${row.what} as ${name} has an error code`);
      if (want === 403) assert.equal(res.body.error, 'forbidden');
      if (want === 404) assert.equal(res.body.error, 'not found');
      if (want === 409) assert.equal(res.body.error, 'last owner');
      await row.effect?.(w, want < 300);
    }
  }
});

test('reads answer everyone with their own view', async () => {
  const { wsId } = await freshWorkspace();
  for (const [name, user] of Object.entries(callers())) {
    const ws = await workspaceAs(user, wsId);
    if (name === 'stranger') {
      assert.equal(ws, null);
      continue;
    }
    assert.equal(ws.role, name);
    assert.equal(ws.name, 'Table');
    assert.equal(ws.owner_uid, owner.uid);
    assert.equal(ws.domain, null);
    assert.equal(ws.domain_join, 0);
    assert.equal(typeof ws.created_at, 'number');
    const me = ws.members.find((m) => m.uid === user.uid);
    assert.equal(me.email, user.email.toLowerCase());
    assert.equal(me.display_name, `The ${name}`);
    assert.equal(me.photo_url, `https://example.com/${name}.png`);
    assert.equal(ws.members.length, 4);
    assert.equal(ws.invites.length, 1);
    const notes = await api(stack, user, 'GET', '/v1/notifications');
    assert.equal(notes.status, 200);
    assert.ok(Array.isArray(notes.body.notifications));
    assert.equal((await api(stack, user, 'POST', '/v1/notifications/read', { ids: [] })).status, 200);
  }
});

test('profiles are answered for people one shares a workspace with', async () => {
  await freshWorkspace();
  const query = `uid=${owner.uid}&email=${encodeURIComponent(viewer.email.toLowerCase())}&uid=${stranger.uid}&uid=nobody`;
  const seen = await api(stack, editor, 'GET', `/v1/users?${query}`);
  assert.equal(seen.status, 200);
  assert.deepEqual(seen.body.profiles[`uid:${owner.uid}`], {
    email: owner.email.toLowerCase(), name: 'The owner', photoUrl: 'https://example.com/owner.png', uid: owner.uid,
  });
  assert.equal(seen.body.profiles[`email:${viewer.email.toLowerCase()}`].uid, viewer.uid);
  assert.equal(seen.body.profiles[`uid:${stranger.uid}`], null);
  assert.equal(seen.body.profiles['uid:nobody'], null);
  const tooMany = Array.from({ length: 101 }, (_, i) => `uid=u${i}`).join('&');
  assert.equal((await api(stack, editor, 'GET', `/v1/users?${tooMany}`)).status, 400);
});

test('every endpoint refuses requests without a valid token', async () => {
  const wsId = mintId(8);
  const requests = [
    ['POST', '/v1/session'], ['GET', '/v1/workspaces'], ['POST', '/v1/workspaces', { id: wsId, name: 'x' }],
    ['PATCH', `/v1/workspaces/${wsId}`, { name: 'x' }], ['DELETE', `/v1/workspaces/${wsId}`],
    ['PATCH', `/v1/workspaces/${wsId}/members/u`, { role: 'viewer' }], ['DELETE', `/v1/workspaces/${wsId}/members/u`],
    ['POST', '/v1/invites', { wsId, email: 'a@b.co', role: 'viewer' }], ['DELETE', '/v1/invites/x'],
    ['POST', '/v1/invites/x/accept'], ['POST', '/v1/invites/x/decline'], ['GET', '/v1/notifications'],
    ['POST', '/v1/notifications/read', { ids: [] }], ['GET', '/v1/users?uid=a'],
  ];
  for (const [method, p, body] of requests) {
    for (const user of [null, { idToken: 'garbage' }, { idToken: `${owner.idToken}x` }]) {
      const res = await api(stack, user, method, p, body);
      assert.equal(res.status, 401, `${method} ${p}`);
      assert.deepEqual(res.body, { error: 'unauthorized' });
    }
  }
});

test('malformed requests get clear 4xx answers and the service carries on', async () => {
  const { wsId } = await freshWorkspace();
  const cases = [
    ['POST', '/v1/workspaces', '{"id":', 400],
    ['POST', '/v1/workspaces', '', 400],
    ['POST', '/v1/workspaces', { id: 'short', name: 'x' }, 400],
    ['POST', '/v1/workspaces', { id: mintId(8), name: '   ' }, 400],
    ['PATCH', `/v1/workspaces/${wsId}`, { vibe: { v: 2, preset: 'paper' } }, 400],
    ['PATCH', `/v1/workspaces/${wsId}`, { domainJoin: 'yes' }, 400],
    ['PATCH', `/v1/workspaces/${wsId}`, {}, 400],
    ['PATCH', `/v1/workspaces/${wsId}/members/${viewer.uid}`, { role: 'admin' }, 400],
    ['POST', '/v1/invites', { wsId, email: 'not an address', role: 'viewer' }, 400],
    ['POST', '/v1/invites', { wsId, email: editor.email, role: 'viewer' }, 409],
    ['POST', '/v1/notifications/read', { ids: 'all' }, 400],
    ['GET', '/v1/nothing-here', undefined, 404],
    ['PUT', '/v1/workspaces', { id: mintId(8), name: 'x' }, 405],
  ];
  for (const [method, p, body, status] of cases) {
    const res = await api(stack, owner, method, p, body);
    assert.equal(res.status, status, `${method} ${p} ${JSON.stringify(body)}: ${JSON.stringify(res.body)}`);
    assert.equal(typeof res.body.error, 'string');
    assert.ok(res.body.error.length > 0);
  }
  const duplicate = await api(stack, owner, 'POST', '/v1/invites', { wsId, email: editor.email.toUpperCase(), role: 'viewer' });
  assert.equal(duplicate.body.error, 'already a member');

  // A body over the limit is refused before it is read in full.
  const huge = await api(stack, owner, 'POST', '/v1/workspaces', JSON.stringify({ id: mintId(8), name: 'x'.repeat(2 << 20) }));
  assert.equal(huge.status, 413);
  assert.equal((await api(stack, owner, 'GET', '/v1/workspaces')).status, 200);
});

test('health, metrics, CORS and the static site', async () => {
  const health = await fetch(`${stack.serviceUrl}/healthz`);
  assert.equal(health.status, 200);

  const metrics = await (await fetch(`${stack.serviceUrl}/metrics`)).text();
  for (const name of ['scribbix_http_requests_total', 'scribbix_http_request_duration_seconds',
    'scribbix_http_connections', 'scribbix_sockets', 'scribbix_errors_total', 'scribbix_storage_batches_total']) {
    assert.match(metrics, new RegExp(`^# TYPE ${name} `, 'm'), name);
  }
  assert.match(metrics, /^scribbix_http_request_duration_seconds_bucket\{route="GET \/v1\/workspaces",le="\+Inf"\} \d+$/m);
  assert.doesNotMatch(metrics, /eyJ/, 'no token in metrics');

  for (const origin of ['velvo://localhost', stack.serviceUrl]) {
    const pre = await fetch(`${nodeUrl(stack.serviceUrl)}/v1/workspaces`, {
      method: 'OPTIONS',
      headers: { origin, 'access-control-request-method': 'PATCH', 'access-control-request-headers': 'authorization, content-type' },
    });
    assert.equal(pre.status, 204);
    assert.equal(pre.headers.get('access-control-allow-origin'), origin);
    assert.match(pre.headers.get('access-control-allow-methods'), /PATCH/);
    assert.match(pre.headers.get('access-control-allow-headers'), /authorization/);
  }
  const foreign = await fetch(`${nodeUrl(stack.serviceUrl)}/v1/workspaces`, { headers: { origin: 'https://evil.example' } });
  assert.equal(foreign.headers.get('access-control-allow-origin'), null);

  const page = async (p) => {
    const res = await fetch(`${nodeUrl(stack.serviceUrl)}${p}`);
    return [res.status, await res.text(), res.headers.get('content-type')];
  };
  assert.deepEqual(await page('/'), [200, '<p>home</p>', 'text/html; charset=utf-8']);
  assert.deepEqual((await page('/notes/')).slice(0, 2), [200, '<p>notes</p>']);
  assert.deepEqual((await page('/notes')).slice(0, 2), [200, '<p>notes</p>']);
  assert.deepEqual((await page('/missing/page')).slice(0, 2), [404, '<p>not here</p>']);
  assert.deepEqual((await page('/%2e%2e/%2e%2e/etc/passwd')).slice(0, 2), [404, '<p>not here</p>']);
});

test('tokens never reach the log, even in debug mode', async () => {
  const { wsId } = await freshWorkspace();
  // A token in a query string, on a socket and on a plain request.
  const socket = await WorkspaceSocket.open(stack, wsId, owner);
  await socket.close();
  await fetch(`${stack.serviceUrl}/v1/workspaces?token=${encodeURIComponent(owner.idToken)}`);
  assert.ok(serviceLog.some((line) => line.includes('GET /v1/workspaces?')), 'requests are logged in debug mode');
  for (const user of [owner, editor, viewer, other, stranger]) {
    const secret = user.idToken.split('.')[1];
    assert.ok(!serviceLog.some((line) => line.includes(secret)), 'a token appeared in the log');
  }
  assert.ok(socketUrl(stack, wsId, owner.idToken).includes(owner.idToken.split('.')[1]));
});
