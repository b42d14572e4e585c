// The workspace socket against the real service: snapshots, deltas between
// sockets, operations applied once, refusals, and bad input that harms nobody.
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { after, before, test } from 'node:test';
import { signIn } from '../harness/index.mjs';
import {
  addMember, api, createWorkspace, mintId, socketUrl, startProtocolStack, WorkspaceSocket,
} from './service-client.mjs';

let stack, owner, editor, viewer, stranger, wsId;

before(async () => {
  stack = await startProtocolStack();
  assert.ok(stack.serviceUrl, 'scribbix-sync is not built (or SCRIBBIX_SYNC is not set)');
  [owner, editor, viewer, stranger] = await Promise.all(
    ['owner', 'editor', 'viewer', 'stranger'].map((n) => signIn(stack, { email: `${n}-${mintId(6)}@example.com`, name: n })),
  );
  for (const u of [owner, editor, viewer, stranger]) await api(stack, u, 'POST', '/v1/session');
  wsId = await createWorkspace(stack, owner, 'Sockets');
  await addMember(stack, owner, wsId, editor, 'editor');
  await addMember(stack, owner, wsId, viewer, 'viewer');
});

after(async () => {
  await stack?.stop();
});

const noteCreate = (noteId, folderId = null, noteKind = 'note') => ({ kind: 'note.create', noteId, folderId, noteKind });

test('two sockets of a workspace see each other\'s operations as deltas', async () => {
  const a = await WorkspaceSocket.open(stack, wsId, owner);
  const b = await WorkspaceSocket.open(stack, wsId, editor);
  try {
    const noteId = mintId(16);
    const opId = a.op(noteCreate(noteId, null, 'todo'));
    assert.equal((await a.answer(opId)).t, 'ack');
    const seen = await b.next((m) => m?.t === 'delta' && m.notes?.some((n) => n.id === noteId));
    const note = seen.notes.find((n) => n.id === noteId);
    assert.equal(note.kind, 'todo');
    assert.equal(note.createdBy, owner.uid);
    assert.equal(note.status, 'active');
    assert.equal(note.public, false);
    assert.equal(typeof note.updatedAt, 'number');
    // The sender hears the same delta.
    await a.next((m) => m?.t === 'delta' && m.notes?.some((n) => n.id === noteId));

    const renameId = b.op({ kind: 'note.rename', noteId, title: 'Groceries' });
    assert.equal((await b.answer(renameId)).t, 'ack');
    const renamed = await a.next((m) => m?.t === 'delta' && m.notes?.some((n) => n.id === noteId));
    assert.equal(renamed.notes[0].title, 'Groceries');

    const folderId = mintId(12);
    assert.equal((await b.answer(b.op({ kind: 'folder.create', folderId, name: 'Home', parentId: null }))).t, 'ack');
    const folderDelta = await a.next((m) => m?.t === 'delta' && m.folders?.some((f) => f.id === folderId));
    assert.deepEqual(folderDelta.folders[0], { id: folderId, parentId: null, name: 'Home', ord: folderDelta.folders[0].ord });

    assert.equal((await a.answer(a.op({ kind: 'note.move', noteId, folderId }))).t, 'ack');
    assert.equal((await a.answer(a.op({ kind: 'folder.remove', folderId }))).t, 'ack');
    const removal = await b.next((m) => m?.t === 'delta' && m.removedFolders?.includes(folderId));
    assert.equal(removal.notes.find((n) => n.id === noteId).folderId, null);

    // A new socket starts from a snapshot that holds all of it.
    const c = await WorkspaceSocket.open(stack, wsId, viewer);
    await c.close();
    const snapshotSocket = new WorkspaceSocket(socketUrl(stack, wsId, viewer.idToken));
    const snap = await snapshotSocket.next((m) => m?.t === 'snapshot');
    await snapshotSocket.close();
    assert.equal(snap.notes.find((n) => n.id === noteId).title, 'Groceries');
    assert.deepEqual(snap.folders, []);
  } finally {
    await a.close();
    await b.close();
  }
});

test('an operation re-sent after reconnecting is applied once and acknowledged again', async () => {
  const noteId = mintId(16);
  const opId = randomUUID();
  const first = await WorkspaceSocket.open(stack, wsId, editor);
  first.op(noteCreate(noteId), opId);
  assert.equal((await first.answer(opId)).t, 'ack');
  await first.close();

  const watcher = await WorkspaceSocket.open(stack, wsId, owner);
  const second = new WorkspaceSocket(socketUrl(stack, wsId, editor.idToken));
  // Sent before the snapshot arrives, as a reconnecting client does.
  await new Promise((resolve) => second.ws.once('open', resolve));
  second.op(noteCreate(noteId), opId);
  const snap = await second.next((m) => m?.t === 'snapshot');
  assert.equal(snap.notes.filter((n) => n.id === noteId).length, 1);
  assert.equal((await second.answer(opId)).t, 'ack');
  // Nothing new was applied, so nobody hears a delta for it.
  const marker = mintId(16);
  assert.equal((await second.answer(second.op(noteCreate(marker)))).t, 'ack');
  const next = await watcher.next((m) => m?.t === 'delta');
  assert.equal(next.notes[0].id, marker);
  await second.close();
  await watcher.close();
});

test('refused operations are answered "err" and change nothing', async () => {
  const v = await WorkspaceSocket.open(stack, wsId, viewer);
  const e = await WorkspaceSocket.open(stack, wsId, editor);
  try {
    const noteId = mintId(16);
    const refused = await v.answer(v.op(noteCreate(noteId)));
    assert.equal(refused.t, 'err');
    assert.equal(refused.code, 'viewer_write');

    assert.equal((await e.answer(e.op(noteCreate(noteId)))).t, 'ack');
    // Editors may not purge; nor move; nor reuse a note id.
    assert.equal((await e.answer(e.op({ kind: 'note.purge', noteId }))).t, 'err');
    assert.equal((await e.answer(e.op(noteCreate(noteId)))).t, 'err');
    assert.equal((await e.answer(e.op({ kind: 'note.rename', noteId: mintId(16), title: 'x' }))).t, 'err');
    assert.equal((await e.answer(e.op({ kind: 'note.teleport', noteId }))).t, 'err');
    assert.equal((await e.answer(e.op({ kind: 'folder.create', folderId: 'bad', name: 'x', parentId: null }))).t, 'err');

    const check = new WorkspaceSocket(socketUrl(stack, wsId, owner.idToken));
    const snap = await check.next((m) => m?.t === 'snapshot');
    await check.close();
    assert.ok(snap.notes.some((n) => n.id === noteId));
  } finally {
    await v.close();
    await e.close();
  }
});

test('bad input is refused without harming other connections', async () => {
  const bystander = await WorkspaceSocket.open(stack, wsId, owner);
  const noisy = await WorkspaceSocket.open(stack, wsId, editor);
  try {
    noisy.send('{not json');
    noisy.send('[1,2,3]');
    noisy.send({ t: 'mystery' });
    noisy.send({ t: 'op', op: noteCreate(mintId(16)) }); // no opId
    noisy.ws.send(Buffer.from([0, 0, 1, 0])); // binary frames mean nothing here
    noisy.send('ping');
    await noisy.next((m) => m === 'pong');
    // Still alive and useful.
    assert.equal((await noisy.answer(noisy.op(noteCreate(mintId(16))))).t, 'ack');

    // An oversize frame closes that socket only (1009: message too big).
    noisy.send('x'.repeat(1024 * 1024));
    const closed = await noisy.closeCode();
    assert.equal(closed.code, 1009);

    bystander.send('ping');
    await bystander.next((m) => m === 'pong');
    const noteId = mintId(16);
    assert.equal((await bystander.answer(bystander.op(noteCreate(noteId)))).t, 'ack');
  } finally {
    await bystander.close();
    await noisy.close();
  }
});

test('sockets are refused to strangers, unknown workspaces and bad tokens', async () => {
  const cases = [
    { what: 'stranger', url: socketUrl(stack, wsId, stranger.idToken), code: 4003 },
    { what: 'unknown workspace', url: socketUrl(stack, mintId(8), owner.idToken), code: 4004 },
    { what: 'malformed workspace id', url: socketUrl(stack, 'nope', owner.idToken), code: 4004 },
    { what: 'bad token', url: socketUrl(stack, wsId, 'not-a-token'), code: 4001 },
    { what: 'no token', url: `${stack.serviceUrl.replace(/^http/, 'ws')}/v1/workspace/${wsId}/socket`, code: 4001 },
  ];
  for (const c of cases) {
    const s = new WorkspaceSocket(c.url);
    const { code } = await s.closeCode();
    assert.equal(code, c.code, c.what);
    assert.ok(!s.messages.some((m) => m?.t === 'snapshot'), `${c.what} got a snapshot`);
  }
  // Browsers from other origins are turned away before the upgrade.
  const foreign = new WorkspaceSocket(socketUrl(stack, wsId, owner.idToken), { origin: 'https://evil.example' });
  const { code } = await foreign.closeCode();
  assert.equal(code, 1006);
  const allowed = new WorkspaceSocket(socketUrl(stack, wsId, owner.idToken), { origin: 'velvo://localhost' });
  await allowed.next((m) => m?.t === 'snapshot');
  await allowed.close();
});

test('a vibe change reaches the sockets as "wsMeta"; removal and deletion close them', async () => {
  const member = await signIn(stack, { email: `member-${mintId(6)}@example.com`, name: 'Member' });
  const ws = await createWorkspace(stack, owner, 'Doomed');
  await addMember(stack, owner, ws, member, 'editor');
  const ownerSocket = await WorkspaceSocket.open(stack, ws, owner);
  const memberSocket = await WorkspaceSocket.open(stack, ws, member);

  const vibe = { v: 1, preset: 'paper', tune: { radius: 3.3 } };
  assert.equal((await api(stack, owner, 'PATCH', `/v1/workspaces/${ws}`, { vibe })).status, 200);
  const meta = await memberSocket.next((m) => m?.t === 'wsMeta');
  assert.deepEqual(JSON.parse(meta.vibe), { v: 1, preset: 'paper', tune: { radius: 3.5 } });

  assert.equal((await api(stack, owner, 'DELETE', `/v1/workspaces/${ws}/members/${member.uid}`)).status, 200);
  assert.equal((await memberSocket.closeCode()).code, 4003);

  assert.equal((await api(stack, owner, 'DELETE', `/v1/workspaces/${ws}`)).status, 200);
  assert.equal((await ownerSocket.closeCode()).code, 4410);
});
