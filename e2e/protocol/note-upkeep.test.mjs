// What the service keeps up around a note's document, against the real
// executable with real Yjs clients: summaries and updatedAt as workspace
// deltas, full-text search, the size limit with compaction, token renewal on
// an open socket, the client limit, ping/pong and the close at shutdown.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import * as Y from 'yjs';
import { signIn, startStack } from '../harness/index.mjs';
import {
  addMember, api, createNoteIn, createWorkspace, mintId, nodeUrl, startServiceProcess, stopServiceProcess, WorkspaceSocket,
} from './service-client.mjs';
import { NoteClient, writeParagraphs } from './note-client.mjs';

let stack, dataDir, service, owner, editor, stranger, wsId;

const at = () => ({ serviceUrl: service.url });
const DOC_LIMIT = 4194304;

const createNote = (kind) => createNoteIn(at(), wsId, owner, kind);

function writeTasks(doc, tasks) {
  const map = doc.getMap('todoTasks');
  tasks.forEach(([title, status], i) => {
    const task = new Y.Map();
    for (const [k, v] of Object.entries({ title, status, depth: 0, pos: `a${i}`, createdAt: 1, updatedAt: 1 })) task.set(k, v);
    task.set('notes', new Y.XmlFragment());
    map.set(`task${i}`, task);
  });
}

function writeShapes(doc, shapes) {
  const map = doc.getMap('drawElements');
  shapes.forEach((shape, i) => map.set(`el${i}`, { id: `el${i}`, index: `a${i}`, width: 10, height: 10, isDeleted: false, ...shape }));
}

// Unsigned emulator tokens are accepted while the service runs against the
// emulator: the same user's token with another expiry.
function tokenExpiringIn(user, seconds) {
  const [head, body] = user.idToken.split('.');
  const claims = JSON.parse(Buffer.from(body, 'base64url').toString());
  claims.exp = Math.floor(Date.now() / 1000) + seconds;
  return `${head}.${Buffer.from(JSON.stringify(claims)).toString('base64url')}.`;
}

async function search(user, q) {
  const res = await fetch(`${nodeUrl(service.url)}/v1/search?q=${encodeURIComponent(q)}`, {
    headers: { authorization: `Bearer ${user.idToken}` },
  });
  assert.equal(res.status, 200, `search ${JSON.stringify(q)}`);
  return (await res.json()).hits;
}

before(async () => {
  stack = await startStack({ withService: false });
  dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'scribbix-upkeep-'));
  service = await startServiceProcess(stack, dataDir);
  [owner, editor, stranger] = await Promise.all(
    ['owner', 'editor', 'stranger'].map((n) => signIn(stack, { email: `${n}-${mintId(6)}@example.com`, name: n })),
  );
  for (const u of [owner, editor, stranger]) await api(at(), u, 'POST', '/v1/session');
  wsId = await createWorkspace(at(), owner, 'Upkeep');
  await addMember(at(), owner, wsId, editor, 'editor');
});

after(async () => {
  if (service) await stopServiceProcess(service);
  await stack?.stop();
  if (dataDir) fs.rmSync(dataDir, { recursive: true, force: true });
});

test('summaries and updatedAt reach the workspace sockets as deltas, for each kind of note', async () => {
  const cases = [
    { kind: 'note', write: (d) => writeParagraphs(d, ['Grocery run', 'oat milk and eggs']),
      preview: 'Grocery run oat milk and eggs' },
    { kind: 'todo', write: (d) => writeTasks(d, [['milk', 'todo'], ['eggs', 'complete'], ['', 'draft']]),
      preview: '1/3 · milk · eggs' },
    { kind: 'draw', write: (d) => writeShapes(d, [{ type: 'rectangle' }]), preview: 'Drawing · 1 object' },
  ];
  const ws = await WorkspaceSocket.open(at(), wsId, editor);
  try {
    for (const c of cases) {
      const noteId = await createNote(c.kind);
      const created = (await ws.next((m) => m?.t === 'delta' && m.notes?.some((n) => n.id === noteId))).notes[0];
      assert.equal(created.hasContent, false, `${c.kind}: a new note is empty`);
      assert.equal(created.preview, '');
      const a = await NoteClient.open(service.url, noteId, owner);
      try {
        const start = Date.now();
        const seq = a.edit(c.write);
        await a.next((m) => m?.t === 'ack' && m.seq === seq);
        const delta = await ws.next((m) => m?.t === 'delta' && m.notes?.some((n) => n.id === noteId && n.hasContent));
        const note = delta.notes.find((n) => n.id === noteId);
        assert.equal(note.preview, c.preview, c.kind);
        assert.ok(note.updatedAt >= start - 1000 && note.updatedAt >= created.updatedAt, c.kind);
      } finally {
        await a.close();
      }
    }

    // A burst of edits gives one delta once it settles, carrying the last updatedAt.
    const noteId = await createNote();
    await ws.next((m) => m?.t === 'delta' && m.notes?.some((n) => n.id === noteId));
    const a = await NoteClient.open(service.url, noteId, owner);
    try {
      const seqs = ['one', 'two', 'three'].map((w) => a.edit((d) => writeParagraphs(d, [w])));
      for (const seq of seqs) await a.next((m) => m?.t === 'ack' && m.seq === seq);
      const delta = await ws.next((m) => m?.t === 'delta' && m.notes?.some((n) => n.id === noteId));
      assert.equal(delta.notes[0].preview, 'one two three');
      await new Promise((r) => setTimeout(r, 2500));
      assert.ok(!ws.messages.some((m) => m?.t === 'delta'), 'one delta for the burst');
    } finally {
      await a.close();
    }
  } finally {
    await ws.close();
  }
});

test('search finds a word typed into a note, by prefix, in the caller\'s workspaces only', async () => {
  const noteId = await createNote();
  const ws = await WorkspaceSocket.open(at(), wsId, owner);
  const a = await NoteClient.open(service.url, noteId, editor);
  try {
    const seq = a.edit((d) => writeParagraphs(d, ['Field notes', 'A striped zebrafish swam past the reef.']));
    await a.next((m) => m?.t === 'ack' && m.seq === seq);
    await ws.next((m) => m?.t === 'delta' && m.notes?.some((n) => n.id === noteId && n.hasContent));

    for (const q of ['zebrafish', 'zebra', 'ZEBRA', 'zébrafish', 'reef zebra', '"zebrafish', 'zebrafish*', '(zebra)']) {
      const hits = await search(owner, q);
      const hit = hits.find((h) => h.noteId === noteId);
      assert.ok(hit, `${q}: ${JSON.stringify(hits)}`);
      assert.match(hit.snippet, /zebrafish/i);
      assert.equal(typeof hit.score, 'number');
    }
    // Query syntax typed by the user is taken as words: nothing breaks, nothing widens.
    for (const q of ['"', '*', '.', '")', 'zebra OR x', 'NEAR(zebra', 'body:zebra', "'; DROP TABLE notes; --", '^', '-']) {
      const hits = await search(owner, q);
      assert.ok(Array.isArray(hits), q);
      if (q.includes('zebra')) assert.ok(!hits.some((h) => h.noteId === noteId), q);
    }
    assert.deepEqual(await search(owner, ''), []);
    assert.deepEqual(await search(owner, '   '), []);
    assert.deepEqual(await search(stranger, 'zebrafish'), []);
    // The title counts too.
    const opId = ws.op({ kind: 'note.rename', noteId, title: 'Aquarium log' });
    assert.equal((await ws.answer(opId)).t, 'ack');
    assert.ok((await search(owner, 'aquar')).some((h) => h.noteId === noteId));
  } finally {
    await a.close();
    await ws.close();
  }
});

test('a write that would pass the size limit is refused with doc_full; compaction that frees room announces "compacted"', async () => {
  const noteId = await createNote();
  const a = await NoteClient.open(service.url, noteId, owner);
  const b = await NoteClient.open(service.url, noteId, editor);
  try {
    const bulk = randomBytes(2_300_000).toString('base64'); // ~3 MB of text that does not shrink
    let seq = a.edit((d) => d.getText('t').insert(0, bulk));
    await a.next((m) => m?.t === 'ack' && m.seq === seq, 15_000);
    await b.until(() => b.text().length === bulk.length, 15_000);

    const more = randomBytes(1_000_000).toString('base64');
    seq = a.edit((d) => d.getText('t').insert(0, more));
    assert.deepEqual(await a.next((m) => m?.t === 'err', 15_000), { t: 'err', code: 'doc_full', seq });
    // Nothing of it was applied or relayed.
    const small = a.edit((d) => d.getText('t').insert(0, 'x'));
    assert.equal((await a.next((m) => m?.t === 'err' && m.seq === small)).code, 'doc_full', 'refused until room is made');
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(b.text().length, bulk.length);

    // Another writer deletes the bulk: the compaction collects it, and the
    // refused client is told, then sent back to send its rows again.
    const del = b.edit((d) => d.getText('t').delete(0, d.getText('t').length));
    await b.next((m) => m?.t === 'ack' && m.seq === del, 15_000);
    const compacted = await a.next((m) => m?.t === 'compacted', 15_000);
    assert.ok(compacted.docBytes < DOC_LIMIT, JSON.stringify(compacted));
    assert.equal((await a.closeCode(15_000)).code, 4010);

    const again = await NoteClient.open(service.url, noteId, owner, { doc: a.doc });
    try {
      await again.next((m) => m?.t === 'ack', 15_000);
      await b.until(() => b.text() === again.text(), 15_000);
      assert.equal(b.text().length, more.length + 1);
    } finally {
      await again.close();
    }
  } finally {
    await a.close();
    await b.close();
  }
});

test('an expiring token is renewed on the same connection; without renewal the socket closes with 4001', async () => {
  const noteId = await createNote();
  const renewing = new NoteClient(service.url, noteId, { ...owner, idToken: tokenExpiringIn(owner, 3) });
  const lapsing = new NoteClient(service.url, noteId, { ...editor, idToken: tokenExpiringIn(editor, 3) });
  try {
    for (const c of [renewing, lapsing]) await c.next((m) => m?.t === 'token_expired');
    renewing.ws.send(JSON.stringify({ t: 'token', jwt: owner.idToken }));
    assert.equal((await lapsing.closeCode(8000)).code, 4001);
    const seq = renewing.edit((d) => d.getText('t').insert(0, 'still here'));
    await renewing.next((m) => m?.t === 'ack' && m.seq === seq);
    await new Promise((r) => setTimeout(r, 1500));
    assert.equal(renewing.ws.readyState, renewing.ws.OPEN);

    // Another person's token cannot take over a connection.
    const other = new NoteClient(service.url, noteId, { ...owner, idToken: tokenExpiringIn(owner, 30) });
    await other.next((m) => m?.t === 'synced');
    other.ws.send(JSON.stringify({ t: 'token', jwt: editor.idToken }));
    assert.equal((await other.closeCode()).code, 4001);
    await other.close();
  } finally {
    await renewing.close();
    await lapsing.close();
  }
});

test('ping is answered with pong on both sockets; a note takes at most 64 clients (4429)', async () => {
  const noteId = await createNote();
  const clients = [];
  try {
    for (let i = 0; i < 64; i++) clients.push(await NoteClient.open(service.url, noteId, i % 2 ? owner : editor));
    // The first two (on both nodes, when there are two) know the whole room.
    const room = (c) => {
      const ids = new Set([c.doc.clientID]);
      for (const m of c.messages) {
        if (m?.t === 'roster') m.peers.forEach((p) => ids.add(p.clientId));
        else if (m?.t === 'join') ids.add(m.peer.clientId);
        else if (m?.t === 'leave') ids.delete(m.clientId);
      }
      return ids.size;
    };
    for (const c of clients.slice(0, 2)) await c.until(() => room(c) === 64);
    const extra = new NoteClient(service.url, noteId, owner);
    assert.equal((await extra.closeCode()).code, 4429);
    await extra.close();

    clients[0].ws.send('ping');
    await clients[0].next((m) => m === 'pong');
    const ws = await WorkspaceSocket.open(at(), wsId, owner);
    ws.send('ping');
    await ws.next((m) => m === 'pong');
    await ws.close();

    // A place frees up when one leaves.
    await clients.pop().close();
    for (const c of clients.slice(0, 2)) await c.until(() => room(c) === 63);
    clients.push(await NoteClient.open(service.url, noteId, owner));
  } finally {
    await Promise.all(clients.map((c) => c.close()));
  }
});

test('at shutdown note sockets close with 4010 and workspace sockets with 1012', async () => {
  const noteId = await createNote();
  const a = await NoteClient.open(service.url, noteId, owner);
  const ws = await WorkspaceSocket.open(at(), wsId, owner);
  // Every node of the service stops (one in the usual run).
  const nodes = service.nodes ?? [service];
  for (const n of nodes) n.child.kill('SIGTERM');
  assert.equal((await a.closeCode()).code, 4010);
  assert.equal((await ws.closeCode()).code, 1012);
  for (const n of nodes) assert.equal((await n.exited).code, 0);
  await a.close();
  await ws.close();
});
