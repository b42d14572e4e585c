// The note socket against the real service with real Yjs clients: the initial
// exchange, convergence, acknowledgements only after the update is stored,
// presence, and who may open or write.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import * as Y from 'yjs';
import { signIn, startStack } from '../harness/index.mjs';
import {
  addMember, api, createNoteIn, createWorkspace, mintId, nodeUrl, WorkspaceSocket, startServiceProcess, stopServiceProcess,
  TWO_NODES,
} from './service-client.mjs';
import { NoteClient } from './note-client.mjs';

let stack, dataDir, service, owner, editor, viewer, stranger, wsId;

const startService = () => startServiceProcess(stack, dataDir);

const stopService = stopServiceProcess;

const at = () => ({ serviceUrl: service.url });

const createNote = (kind) => createNoteIn(at(), wsId, owner, kind);

before(async () => {
  stack = await startStack({ withService: false });
  dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'scribbix-notes-'));
  service = await startService();
  [owner, editor, viewer, stranger] = await Promise.all(
    ['owner', 'editor', 'viewer', 'stranger'].map((n) => signIn(stack, { email: `${n}-${mintId(6)}@example.com`, name: n })),
  );
  for (const u of [owner, editor, viewer, stranger]) await api(at(), u, 'POST', '/v1/session');
  wsId = await createWorkspace(at(), owner, 'Notes');
  await addMember(at(), owner, wsId, editor, 'editor');
  await addMember(at(), owner, wsId, viewer, 'viewer');
});

after(async () => {
  if (service) await stopService(service);
  await stack?.stop();
  if (dataDir) fs.rmSync(dataDir, { recursive: true, force: true });
});

test('two editors converge on concurrent edits; each row is acknowledged and relayed to the other only', async () => {
  const noteId = await createNote();
  const a = await NoteClient.open(service.url, noteId, owner);
  const b = await NoteClient.open(service.url, noteId, editor);
  try {
    assert.equal(a.messages.find((m) => m?.t === 'hello')?.role, 'editor');
    assert.equal(b.messages.find((m) => m?.t === 'hello')?.role, 'editor');

    // Concurrent inserts at the same place, several rows each.
    const rowsA = [a.edit((d) => d.getText('t').insert(0, 'apple ')), a.edit((d) => d.getText('t').insert(0, 'avocado '))];
    const rowsB = [b.edit((d) => d.getText('t').insert(0, 'banana ')), b.edit((d) => d.getText('t').insert(0, 'berry '))];
    for (const [client, rows] of [[a, rowsA], [b, rowsB]]) {
      for (const seq of rows) await client.next((m) => m?.t === 'ack' && m.seq === seq);
    }
    await a.until(() => a.text() === b.text() && a.text().length === 'apple avocado banana berry '.length);
    for (const word of ['apple', 'avocado', 'banana', 'berry']) assert.ok(a.text().includes(word), a.text());

    // The service relayed each row to the other client, never back to its sender:
    // a's relayed updates are exactly b's two rows.
    assert.equal(a.binary.filter((f) => f.kind === 'sync-update').length, 2);
    assert.equal(b.binary.filter((f) => f.kind === 'sync-update').length, 2);

    // A third client starts from the whole document.
    const c = await NoteClient.open(service.url, noteId, viewer);
    assert.equal(c.text(), a.text());
    await c.close();
  } finally {
    await a.close();
    await b.close();
  }
});

test('presence: roster, join, leave, awareness relay and removal when a client goes', async () => {
  const noteId = await createNote();
  const a = await NoteClient.open(service.url, noteId, owner);
  const roster = await a.next((m) => m?.t === 'roster');
  assert.deepEqual(roster.peers.map((p) => p.clientId), [a.doc.clientID]);
  assert.equal(roster.peers[0].uid, owner.uid);
  assert.match(roster.peers[0].color, /^#[0-9a-f]{6}$/);
  assert.equal(roster.peers[0].email, owner.email.toLowerCase());
  assert.ok('photoURL' in roster.peers[0] && 'name' in roster.peers[0]);
  a.setPresence({ data: { name: 'owner', color: roster.peers[0].color } });

  const b = await NoteClient.open(service.url, noteId, editor);
  try {
    const joined = await a.next((m) => m?.t === 'join');
    assert.equal(joined.peer.clientId, b.doc.clientID);
    assert.equal(joined.peer.uid, editor.uid);
    const bRoster = (await b.next((m) => m?.t === 'roster')).peers.map((p) => p.uid);
    // A node that opens the note hears of the peers on other nodes right
    // after it: they come as joins.
    if (TWO_NODES && !bRoster.includes(owner.uid)) bRoster.push((await b.next((m) => m?.t === 'join')).peer.uid);
    assert.deepEqual(bRoster.sort(), [owner.uid, editor.uid].sort());
    // The newcomer sees presence set before it came.
    await b.until(() => b.awareness.getStates().get(a.doc.clientID)?.data?.name === 'owner');

    b.setPresence({ data: { name: 'editor' } });
    await a.until(() => a.awareness.getStates().get(b.doc.clientID)?.data?.name === 'editor');
    // b's own presence is not echoed back: the only presence frame b got is a's.
    assert.equal(b.binary.filter((f) => f.kind === 'awareness').length, 1);

    // b drops without saying goodbye: a hears "leave" and loses b's presence.
    b.ws.terminate();
    const left = await a.next((m) => m?.t === 'leave');
    assert.equal(left.clientId, b.doc.clientID);
    await a.until(() => !a.awareness.getStates().has(b.doc.clientID));
  } finally {
    await a.close();
    await b.close();
  }
});

test('who may open and write: viewers read only, strangers and unknown notes are refused', async () => {
  const noteId = await createNote();
  const writer = await NoteClient.open(service.url, noteId, owner);
  writer.edit((d) => d.getText('t').insert(0, 'kept'));
  await writer.next((m) => m?.t === 'ack');

  const v = await NoteClient.open(service.url, noteId, viewer, { canWrite: false });
  try {
    assert.equal(v.messages.find((m) => m?.t === 'hello')?.role, 'viewer');
    assert.equal(v.text(), 'kept');
    v.edit((d) => d.getText('t').insert(0, 'vandal '));
    assert.equal((await v.next((m) => m?.t === 'err')).code, 'viewer_write');
    await new Promise((r) => setTimeout(r, 200));
    assert.equal(writer.text(), 'kept');
    assert.ok(!v.messages.some((m) => m?.t === 'ack'));
  } finally {
    await v.close();
    await writer.close();
  }

  const cases = [
    ['a stranger', noteId, stranger, 4003],
    ['an unknown note', mintId(16), owner, 4004],
    ['a malformed note id', 'x', owner, 4004],
    ['a bad token', noteId, { idToken: 'not-a-token' }, 4001],
  ];
  for (const [what, id, user, code] of cases) {
    const c = new NoteClient(service.url, id, user);
    assert.equal((await c.closeCode()).code, code, what);
    assert.ok(!c.messages.some((m) => m?.t === 'hello'), what);
    await c.close();
  }
});

test('an acknowledged update survives the service being killed; offline edits reach it on reconnect', async () => {
  const noteId = await createNote();
  const a = await NoteClient.open(service.url, noteId, owner);
  const seq = a.edit((d) => d.getText('t').insert(0, 'durable'));
  await a.next((m) => m?.t === 'ack' && m.seq === seq);
  // No clean shutdown: whatever was acknowledged must already be on disk.
  assert.equal((await stopService(service, 'SIGKILL')).signal, 'SIGKILL');
  await a.closeCode();
  await a.close();

  service = await startService();
  // An offline edit made meanwhile travels as the first difference.
  const offline = new Y.Doc();
  Y.applyUpdate(offline, Y.encodeStateAsUpdate(a.doc));
  offline.getText('t').insert(7, ' offline');
  const back = await NoteClient.open(service.url, noteId, owner, { doc: offline });
  const fresh = await NoteClient.open(service.url, noteId, editor);
  try {
    await back.next((m) => m?.t === 'ack');
    await fresh.until(() => fresh.text() === 'durable offline');
    assert.equal(back.text(), 'durable offline');
  } finally {
    await back.close();
    await fresh.close();
  }

  // And once more after a restart, from disk alone.
  await stopService(service);
  service = await startService();
  const last = await NoteClient.open(service.url, noteId, viewer, { canWrite: false });
  assert.equal(last.text(), 'durable offline');
  await last.close();
});

test('a purged note closes its sockets with 4410', async () => {
  const noteId = await createNote();
  const a = await NoteClient.open(service.url, noteId, editor);
  const socket = await WorkspaceSocket.open(at(), wsId, owner);
  try {
    const opId = socket.op({ kind: 'note.purge', noteId });
    assert.equal((await socket.answer(opId)).t, 'ack');
    assert.equal((await a.closeCode()).code, 4410);
  } finally {
    await socket.close();
    await a.close();
  }
});

test('a member removed from the workspace loses their open note socket (4003); a demoted one may no longer write', async () => {
  const team = await createWorkspace(at(), owner, 'Short-lived');
  const [leaver, demoted] = await Promise.all(
    ['leaver', 'demoted'].map((n) => signIn(stack, { email: `${n}-${mintId(6)}@example.com`, name: n })),
  );
  await addMember(at(), owner, team, leaver, 'editor');
  await addMember(at(), owner, team, demoted, 'editor');
  const noteId = mintId(16);
  const ws = await WorkspaceSocket.open(at(), team, owner);
  try {
    assert.equal((await ws.answer(ws.op({ kind: 'note.create', noteId, folderId: null, noteKind: 'note' }))).t, 'ack');
  } finally {
    await ws.close();
  }
  const gone = await NoteClient.open(service.url, noteId, leaver);
  const down = await NoteClient.open(service.url, noteId, demoted);
  try {
    assert.equal((await api(at(), owner, 'DELETE', `/v1/workspaces/${team}/members/${leaver.uid}`)).status, 200);
    assert.equal((await gone.closeCode()).code, 4003);
    assert.equal((await api(at(), owner, 'PATCH', `/v1/workspaces/${team}/members/${demoted.uid}`, { role: 'viewer' })).status, 200);
    assert.equal((await down.next((m) => m?.t === 'hello' && m.role === 'viewer')).role, 'viewer');
    down.edit((d) => d.getText('t').insert(0, 'late'));
    assert.equal((await down.next((m) => m?.t === 'err')).code, 'viewer_write');
  } finally {
    await gone.close();
    await down.close();
  }
});

test('a stored edit moves the note\'s updatedAt, seen by the workspace sockets as a delta', async () => {
  const noteId = await createNote();
  const ws = await WorkspaceSocket.open(at(), wsId, viewer);
  const a = await NoteClient.open(service.url, noteId, editor);
  try {
    const start = Date.now();
    const seq = a.edit((d) => d.getText('t').insert(0, 'fresh'));
    await a.next((m) => m?.t === 'ack' && m.seq === seq);
    const delta = await ws.next((m) => m?.t === 'delta' && m.notes?.some((n) => n.id === noteId));
    const note = delta.notes.find((n) => n.id === noteId);
    assert.ok(note.updatedAt >= start - 1000, `${note.updatedAt} < ${start}`);
    // A refused write changes nothing in the directory.
    const v = await NoteClient.open(service.url, noteId, viewer, { canWrite: false });
    v.edit((d) => d.getText('t').insert(0, 'no'));
    await v.next((m) => m?.t === 'err');
    await new Promise((r) => setTimeout(r, 200));
    assert.ok(!ws.messages.some((m) => m?.t === 'delta'), 'a refused write made a delta');
    await v.close();
  } finally {
    await a.close();
    await ws.close();
  }
});

test('publishing: owners only; the public routes show a published note and nothing of any other', async () => {
  const noteId = await createNote();
  const a = await NoteClient.open(service.url, noteId, owner);
  const seq = a.edit((d) => d.getText('t').insert(0, 'for everyone'));
  await a.next((m) => m?.t === 'ack' && m.seq === seq);
  await a.close();
  const empty = await createNote('draw');
  const publicNote = (id) => fetch(`${nodeUrl(service.url)}/v1/public/note/${id}`, { signal: AbortSignal.timeout(5000) });
  const publicState = (id) => fetch(`${nodeUrl(service.url)}/v1/public/note/${id}/state`, { signal: AbortSignal.timeout(5000) });

  // Before publishing, the public routes cannot tell the note from one that does not exist.
  for (const id of [noteId, mintId(16)]) {
    assert.equal((await publicNote(id)).status, 404);
    assert.equal((await publicState(id)).status, 404);
  }

  const refusals = [
    ['an editor', editor, { public: true }, 403],
    ['a stranger', stranger, { public: true }, 404],
    ['no flag', owner, { public: 'yes' }, 400],
  ];
  for (const [what, user, body, status] of refusals) {
    assert.equal((await api(at(), user, 'POST', `/v1/notes/${noteId}/publish`, body)).status, status, what);
  }
  assert.equal((await api(at(), owner, 'POST', `/v1/notes/${mintId(16)}/publish`, { public: true })).status, 404);

  const ws = await WorkspaceSocket.open(at(), wsId, editor);
  try {
    assert.equal((await api(at(), owner, 'POST', `/v1/notes/${noteId}/publish`, { public: true })).status, 200);
    const delta = await ws.next((m) => m?.t === 'delta' && m.notes?.some((n) => n.id === noteId));
    assert.equal(delta.notes[0].public, true);
  } finally {
    await ws.close();
  }
  const shown = await publicNote(noteId);
  assert.equal(shown.status, 200);
  const { note } = await shown.json();
  assert.equal(note.kind, 'note');
  assert.equal(typeof note.title, 'string');
  assert.equal(typeof note.updated_at, 'number');
  const state = await publicState(noteId);
  assert.equal(state.status, 200);
  assert.equal(state.headers.get('content-type'), 'application/octet-stream');
  const doc = new Y.Doc();
  Y.applyUpdate(doc, new Uint8Array(await state.arrayBuffer()));
  assert.equal(doc.getText('t').toString(), 'for everyone');

  assert.equal((await api(at(), owner, 'POST', `/v1/notes/${empty}/publish`, { public: true })).status, 200);
  assert.equal((await publicState(empty)).status, 204);

  assert.equal((await api(at(), owner, 'POST', `/v1/notes/${noteId}/publish`, { public: false })).status, 200);
  assert.equal((await publicNote(noteId)).status, 404);
  assert.equal((await publicState(noteId)).status, 404);
});

test('a large document arrives whole in one first difference', async () => {
  const noteId = await createNote();
  const big = new Y.Doc();
  const text = 'lorem ipsum dolor '.repeat(60_000); // about 1 MB, far beyond a directory message
  big.getText('t').insert(0, text);
  const a = await NoteClient.open(service.url, noteId, owner, { doc: big });
  const b = new NoteClient(service.url, noteId, editor);
  try {
    await a.next((m) => m?.t === 'ack', 15_000);
    await b.next((m) => m?.t === 'synced', 15_000);
    await b.until(() => b.text().length === text.length, 15_000);
  } finally {
    await a.close();
    await b.close();
  }
});

// SCRIBBIX_CRASH_RUNS=200 for a longer run.
const CRASH_RUNS = Number(process.env.SCRIBBIX_CRASH_RUNS || 20);

test(`every acknowledged update survives SIGKILL while clients write (${CRASH_RUNS} runs)`, async () => {
  const noteId = await createNote();
  const acked = [];
  for (let run = 0; run < CRASH_RUNS; run++) {
    const writers = await Promise.all([owner, editor].map((u) => NoteClient.open(service.url, noteId, u)));
    const words = new Map();  // `${client}:${seq}` -> word
    for (const [i, w] of writers.entries()) {
      w.ws.on('message', (data, isBinary) => {
        if (isBinary) return;
        try {
          const m = JSON.parse(data.toString());
          if (m.t === 'ack') acked.push(words.get(`${i}:${m.seq}`));
        } catch { /* pong */ }
      });
    }
    let stop = false;
    const typing = writers.map(async (w, i) => {
      for (let k = 0; !stop && w.ws.readyState === 1; k++) {
        const word = ` r${run}c${i}k${k}`;
        const seq = w.edit((d) => d.getText('t').insert(d.getText('t').length, word));
        words.set(`${i}:${seq}`, word);
        await new Promise((r) => setTimeout(r, 2));
      }
    });
    await new Promise((r) => setTimeout(r, 30 + Math.floor(Math.random() * 150)));
    await stopService(service, 'SIGKILL');
    stop = true;
    await Promise.all(typing);
    for (const w of writers) await w.close();
    service = await startService();
  }
  const reader = await NoteClient.open(service.url, noteId, viewer, { canWrite: false });
  try {
    const text = reader.text();
    assert.ok(acked.length > CRASH_RUNS, `too few acknowledged updates (${acked.length}) to mean anything`);
    const missing = acked.filter((word) => !text.includes(`${word} `) && !text.endsWith(word));
    assert.deepEqual(missing, [], 'acknowledged updates lost');
  } finally {
    await reader.close();
  }
});
