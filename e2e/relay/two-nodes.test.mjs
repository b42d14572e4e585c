// Two service nodes sharing one PostgreSQL database and joined by the relay:
// the clients of one note or workspace, split across the nodes, behave as one
// room, and a node killed outright loses nothing that was acknowledged.
// Run through scripts/with-test-postgres.sh and scripts/with-test-redis.sh.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { ROOT, signIn, startStack } from '../harness/index.mjs';
import { NoteClient } from '../protocol/note-client.mjs';
import {
  addMember, api, createNoteIn, createWorkspace, mintId, startServiceProcess, stopServiceProcess, WorkspaceSocket,
} from '../protocol/service-client.mjs';

const RELAY = process.env.SCRIBBIX_TEST_REDIS;
const skip = !(RELAY && process.env.SCRIBBIX_TEST_PG) && 'needs the private PostgreSQL and Redis of the relay suite';

let stack, dataDir;
const nodes = [];

async function startNode(name) {
  const node = await startServiceProcess(stack, dataDir, { args: ['--relay', RELAY, '--node-id', name] });
  nodes.push(node);
  return node;
}

// Both nodes have heard each other (their first heartbeats), so nothing one
// publishes from here on is missed by the other.
async function joined(a, b) {
  for (let i = 0; i < 100; i++) {
    const [ma, mb] = await Promise.all([a, b].map(async (n) => (await fetch(`${n.url}/metrics`)).text()));
    const heard = (m) => Number(/^scribbix_relay_received_total (\d+)/m.exec(m)?.[1] ?? 0) > 0
      || /^scribbix_relay_up 1/m.test(m);
    if (heard(ma) && heard(mb)) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('the nodes never joined');
}

let a, b, owner, editor;

before(async () => {
  if (skip) return;
  stack = await startStack({ withService: false });
  dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'scribbix-relay-'));
  a = await startNode('node-a');
  b = await startNode('node-b');
  await joined(a, b);
  owner = await signIn(stack, { email: `relay-owner-${mintId(6)}@example.com`, name: 'Owner' });
  editor = await signIn(stack, { email: `relay-editor-${mintId(6)}@example.com`, name: 'Editor' });
  await api({ serviceUrl: a.url }, owner, 'POST', '/v1/session');
});

after(async () => {
  for (const n of nodes) await stopServiceProcess(n);
  await stack?.stop();
  if (dataDir) fs.rmSync(dataDir, { recursive: true, force: true });
});

const at = (node) => ({ serviceUrl: node.url });

test('health and figures name the node and report the store and the relay', { skip }, async () => {
  for (const [node, name] of [[a, 'node-a'], [b, 'node-b']]) {
    const res = await fetch(`${node.url}/healthz`);
    assert.equal(res.status, 200);
    assert.deepEqual(await res.json(), { ok: true, node: name, store: 'up', relay: 'up' });
    const metrics = await (await fetch(`${node.url}/metrics`)).text();
    assert.match(metrics, new RegExp(`^scribbix_node_info\\{node="${name}"\\} 1$`, 'm'));
    assert.match(metrics, /^scribbix_relay_up 1$/m);
  }
});

test('a note open on both nodes: updates, roster, presence and leave cross over', { skip }, async () => {
  const wsId = await createWorkspace(at(a), owner, 'Relay');
  await addMember(at(b), owner, wsId, editor, 'editor');
  const noteId = await createNoteIn(at(a), wsId, owner);
  const x = await NoteClient.open(a.url, noteId, owner);
  x.setPresence({ data: { name: 'owner' } });
  const y = await NoteClient.open(b.url, noteId, editor);
  try {
    // x hears y join; y learns of x in its roster or right after it.
    assert.equal((await x.next((m) => m?.t === 'join')).peer.uid, editor.uid);
    const roster = (await y.next((m) => m?.t === 'roster')).peers.map((p) => p.clientId);
    if (!roster.includes(x.doc.clientID)) await y.next((m) => m?.t === 'join' && m.peer.clientId === x.doc.clientID);
    await y.until(() => y.awareness.getStates().get(x.doc.clientID)?.data?.name === 'Owner');
    y.setPresence({ data: { name: 'editor' } });
    await x.until(() => x.awareness.getStates().get(y.doc.clientID)?.data?.name === 'Editor');

    // Writes on each node reach the other, acknowledged where they were made.
    const s1 = x.edit((d) => d.getText('t').insert(0, 'from a. '));
    const s2 = y.edit((d) => d.getText('t').insert(0, 'from b. '));
    await x.next((m) => m?.t === 'ack' && m.seq === s1);
    await y.next((m) => m?.t === 'ack' && m.seq === s2);
    await x.until(() => x.text().includes('from b.'));
    await y.until(() => y.text().includes('from a.'));
    assert.equal(x.text(), y.text());

    // y goes without a word: x hears it leave and loses its presence.
    y.ws.terminate();
    assert.equal((await x.next((m) => m?.t === 'leave')).clientId, y.doc.clientID);
    await x.until(() => !x.awareness.getStates().has(y.doc.clientID));
  } finally {
    await x.close();
    await y.close();
  }
});

test('workspace sockets on both nodes hear directory deltas and membership changes', { skip }, async () => {
  const wsId = await createWorkspace(at(a), owner, 'Directory');
  await addMember(at(a), owner, wsId, editor, 'editor');
  const onA = await WorkspaceSocket.open(at(a), wsId, owner);
  const onB = await WorkspaceSocket.open(at(b), wsId, editor);
  try {
    const noteId = mintId(16);
    const opId = onA.op({ kind: 'note.create', noteId, folderId: null, noteKind: 'note' });
    assert.equal((await onA.answer(opId)).t, 'ack');
    const delta = await onB.next((m) => m?.t === 'delta' && m.notes?.some((n) => n.id === noteId));
    assert.ok(delta);

    // The editor's note socket on node b closes when node a removes the editor.
    const note = await NoteClient.open(b.url, noteId, editor);
    const removed = await api(at(a), owner, 'DELETE', `/v1/workspaces/${wsId}/members/${editor.uid}`);
    assert.equal(removed.status, 200, JSON.stringify(removed.body));
    assert.equal((await note.closeCode()).code, 4003);
    await note.close();
  } finally {
    await onA.close();
    await onB.close();
  }
});

test('a node killed outright loses no acknowledged update; its clients finish on the other node', { skip }, async () => {
  const wsId = await createWorkspace(at(b), owner, 'Crash');
  const noteId = await createNoteIn(at(b), wsId, owner);
  const victim = await startNode('node-c');
  await joined(victim, b);
  const onVictim = await NoteClient.open(victim.url, noteId, owner);
  const watcher = await NoteClient.open(b.url, noteId, owner);
  let acked = [];
  try {
    for (let i = 0; i < 20; i++) acked.push(onVictim.edit((d) => d.getText('t').insert(d.getText('t').length, `c${i} `)));
    for (const seq of acked) await onVictim.next((m) => m?.t === 'ack' && m.seq === seq);
    // Written but maybe never acknowledged: the client keeps it and sends it again.
    onVictim.edit((d) => d.getText('t').insert(d.getText('t').length, 'late '));
    victim.child.kill('SIGKILL');
    await victim.exited;
    await onVictim.closeCode();

    // The client comes back on node b with what it holds.
    const back = await NoteClient.open(b.url, noteId, owner, { doc: onVictim.doc });
    back.edit((d) => d.getText('t').insert(d.getText('t').length, 'after '));
    const want = back.text();
    for (let i = 0; i < 20; i++) assert.ok(want.includes(`c${i} `));
    await watcher.until(() => watcher.text() === want, 10_000);
    await back.close();

    // A newcomer reads the same from the store through node b.
    const fresh = await NoteClient.open(b.url, noteId, owner);
    assert.equal(fresh.text(), want);
    await fresh.close();
    const health = await (await fetch(`${b.url}/healthz`)).json();
    assert.equal(health.ok, true);
  } finally {
    await onVictim.close();
    await watcher.close();
  }
});

test('a compaction keeps every row another node stored, heard of or not', { skip }, async () => {
  const wsId = await createWorkspace(at(a), owner, 'Compaction');
  const noteId = await createNoteIn(at(a), wsId, owner);
  const x = await NoteClient.open(a.url, noteId, owner);
  // Rows node a never hears of (as while its relay connection is down): a
  // node on the same database that publishes nothing.
  const deaf = await startServiceProcess(stack, dataDir, { args: ['--node-id', 'node-e'] });
  const y = await NoteClient.open(deaf.url, noteId, owner);
  try {
    let last;
    for (let i = 0; i < 300; i++) last = y.edit((d) => d.getMap('m').set(`y${i}`, i));
    await y.until(() => y.messages.some((m) => m?.t === 'ack' && m.seq === last), 30_000);
    // Past the row count that starts a compaction on node a.
    for (let i = 0; i < 600; i++) last = x.edit((d) => d.getMap('m').set(`x${i}`, i));
    await x.until(() => x.messages.some((m) => m?.t === 'ack' && m.seq === last), 30_000);
    await x.next((m) => m?.t === 'compacted', 15_000);

    // A node that has never seen the note reads it from the store alone.
    const d = await startNode('node-d');
    const fresh = await NoteClient.open(d.url, noteId, owner);
    const keys = new Set(fresh.doc.getMap('m').keys());
    await fresh.close();
    await stopServiceProcess(d);
    const missing = [...x.doc.getMap('m').keys(), ...y.doc.getMap('m').keys()].filter((k) => !keys.has(k));
    assert.deepEqual(missing, []);
    assert.equal(keys.size, 900);
  } finally {
    await x.close();
    await y.close();
    await stopServiceProcess(deaf);
  }
});

test('while the relay is down the nodes say so; once it is back they catch up from the store', { skip }, async () => {
  // A relay of this test's own, stopped and started again on its port.
  const script = path.join(ROOT, 'service/tests/redis_test_server.sh');
  const state = fs.mkdtempSync(path.join(os.tmpdir(), 'scribbix-relay-own-'));
  const run = (...args) => execFileSync(script, args, { stdio: ['ignore', 'ignore', 'inherit'], timeout: 60_000 });
  run('start', state);
  const url = fs.readFileSync(path.join(state, 'url'), 'utf8').trim();
  const started = [];
  try {
    for (const name of ['node-p', 'node-q']) {
      started.push(await startServiceProcess(stack, dataDir, { args: ['--relay', url, '--node-id', name] }));
    }
    const [p, q] = started;
    await joined(p, q);
    const wsId = await createWorkspace(at(p), owner, 'Outage');
    const noteId = await createNoteIn(at(p), wsId, owner);
    const x = await NoteClient.open(p.url, noteId, owner);
    const y = await NoteClient.open(q.url, noteId, owner);
    const dir = await WorkspaceSocket.open(at(q), wsId, owner);
    try {
      run('stop', state);
      for (const n of started) {
        await waitUntil(async () => (await fetch(`${n.url}/healthz`)).status === 503);
        assert.deepEqual(await (await fetch(`${n.url}/healthz`)).json(),
          { ok: false, node: n === p ? 'node-p' : 'node-q', store: 'up', relay: 'down' });
      }
      // Stored on p while q cannot hear of it.
      const seq = x.edit((d) => d.getText('t').insert(0, 'written during the outage'));
      await x.next((m) => m?.t === 'ack' && m.seq === seq);
      run('start', state, url.split(':').at(-1));
      await y.until(() => y.text() === 'written during the outage', 15_000);
      // Directory sockets on q start again from a snapshot: deltas may have been missed.
      assert.equal((await dir.closeCode(15_000)).code, 1012);
      for (const n of started) await waitUntil(async () => (await fetch(`${n.url}/healthz`)).status === 200);
    } finally {
      await x.close();
      await y.close();
      await dir.close();
    }
  } finally {
    for (const n of started) await stopServiceProcess(n);
    run('stop', state);
    fs.rmSync(state, { recursive: true, force: true });
  }
});

test('a node stopped with SIGTERM sends its clients elsewhere and the others hear them leave', { skip }, async () => {
  const wsId = await createWorkspace(at(b), owner, 'Drain');
  const noteId = await createNoteIn(at(b), wsId, owner);
  const leaving = await startNode('node-f');
  await joined(leaving, b);
  const moving = await NoteClient.open(leaving.url, noteId, owner);
  const staying = await NoteClient.open(b.url, noteId, owner);
  try {
    await staying.next((m) => (m?.t === 'roster' && m.peers.some((p) => p.clientId === moving.doc.clientID))
      || (m?.t === 'join' && m.peer.clientId === moving.doc.clientID));
    const seq = moving.edit((d) => d.getText('t').insert(0, 'before the stop '));
    await moving.next((m) => m?.t === 'ack' && m.seq === seq);
    const started = Date.now();
    await stopServiceProcess(leaving);
    // Told to reconnect at once (the document moves), and gone from the
    // others' rosters well before a silent node would be given up.
    assert.equal((await moving.closeCode()).code, 4010);
    assert.equal((await staying.next((m) => m?.t === 'leave', 3000)).clientId, moving.doc.clientID);
    assert.ok(Date.now() - started < 3500);
    const back = await NoteClient.open(b.url, noteId, owner, { doc: moving.doc });
    assert.equal(back.text(), staying.text());
    await back.close();
  } finally {
    await moving.close();
    await staying.close();
  }
});

test('a writer refused for the size limit on one node is let in again when a writer on the other frees the room', { skip }, async () => {
  const wsId = await createWorkspace(at(a), owner, 'Full');
  const noteId = await createNoteIn(at(a), wsId, owner);
  const full = await NoteClient.open(a.url, noteId, owner);
  const freeing = await NoteClient.open(b.url, noteId, owner);
  try {
    const bulk = randomBytes(2_300_000).toString('base64');
    const seq = full.edit((d) => d.getText('t').insert(0, bulk));
    await full.next((m) => m?.t === 'ack' && m.seq === seq, 15_000);
    await freeing.until(() => freeing.text().length === bulk.length, 15_000);
    full.edit((d) => d.getText('t').insert(0, randomBytes(1_000_000).toString('base64')));
    assert.equal((await full.next((m) => m?.t === 'err', 15_000)).code, 'doc_full');

    // Stored on node b, which counts the one row and has no one waiting.
    const del = freeing.edit((d) => d.getText('t').delete(0, d.getText('t').length));
    await freeing.next((m) => m?.t === 'ack' && m.seq === del, 15_000);
    assert.ok((await full.next((m) => m?.t === 'compacted', 15_000)).docBytes < 4194304);
    assert.equal((await full.closeCode(15_000)).code, 4010);
    const back = await NoteClient.open(a.url, noteId, owner, { doc: full.doc });
    await back.next((m) => m?.t === 'ack', 15_000);
    await freeing.until(() => freeing.text() === back.text(), 15_000);
    await back.close();
  } finally {
    await full.close();
    await freeing.close();
  }
});

test('a relay address that cannot be used stops the node at once, its password never shown', async () => {
  const bin = process.env.SCRIBBIX_SYNC || path.join(ROOT, 'build/service/scribbix-sync');
  const cases = [
    { args: ['--db', 'postgres://u@127.0.0.1:1/x', '--relay', 'redis://:hunter2secret@h:notaport'], says: /--relay: expected/ },
    { args: ['--db', 'postgres://u@127.0.0.1:1/x', '--relay', 'http://:hunter2secret@h:1'], says: /--relay: expected/ },
    { args: ['--relay', 'redis://:hunter2secret@h:1'], says: /--relay: .*--db/ },
  ];
  for (const c of cases) {
    const r = spawnSync(bin, ['--firebase-project', 'demo-x', '--listen', '127.0.0.1:0', ...c.args],
      { encoding: 'utf8', timeout: 10_000 });
    assert.equal(r.status, 2, JSON.stringify(c.args));
    assert.match(r.stderr, c.says);
    assert.ok(!`${r.stdout}${r.stderr}`.includes('hunter2secret'));
  }
});

async function waitUntil(check, timeoutMs = 15_000) {
  const deadline = Date.now() + timeoutMs;
  while (!(await check())) {
    if (Date.now() > deadline) throw new Error('condition not met in time');
    await new Promise((r) => setTimeout(r, 100));
  }
}
