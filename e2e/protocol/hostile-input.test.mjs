// Inputs a hostile client or certificate source may send: none of them ends
// the process, stalls everyone else or swells the memory. Each attack runs
// while another person keeps working (see attack-probe.mjs).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { signIn, startStack } from '../harness/index.mjs';
import * as Y from 'yjs';
import * as encoding from 'lib0/encoding';
import {
  addMember, api, createNoteIn, createWorkspace, mintId, startServiceProcess, stopServiceProcess,
} from './service-client.mjs';
import { encodeAwareness, NoteClient, writeParagraphs } from './note-client.mjs';
import { bystander, duringAttack, residentMiB } from './attack-probe.mjs';
import { SIGNED_PROJECT, signedToken, startKeyServer } from './signed-keys.mjs';

let stack, dataDir, service, attacker, watcher;
const at = () => ({ serviceUrl: service.url });

before(async () => {
  stack = await startStack({ withService: false });
  dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'scribbix-hostile-'));
  service = await startServiceProcess(stack, dataDir);
  attacker = await signIn(stack, { email: `mallory-${mintId(6)}@example.com`, name: 'Mallory' });
  await api(at(), attacker, 'POST', '/v1/session');
  watcher = await bystander(stack, at());
});

after(async () => {
  await watcher?.close();
  if (service) await stopServiceProcess(service);
  await stack?.stop();
  if (dataDir) fs.rmSync(dataDir, { recursive: true, force: true });
});

test('text that is not UTF-8 is refused with 400 wherever it would be echoed or stored', async () => {
  const wsId = await createWorkspace(at(), attacker, 'Bytes');
  const raw = (method, target, body) => fetch(`${service.url}${target}`, {
    method,
    headers: { authorization: `Bearer ${attacker.idToken}`, 'content-type': 'application/json' },
    body,
    signal: AbortSignal.timeout(10_000),
  });
  const cases = [
    ['GET', '/v1/users?uid=%ff'],
    ['GET', '/v1/users?email=%ff%fe'],
    ['GET', '/v1/users?uid=abc%c3'],
    ['GET', '/v1/users?uid=ok&email=%ed%a0%80@x.y'],
    ['GET', '/v1/search?q=%c3'],
    ['PATCH', `/v1/workspaces/${wsId}/members/%ff`, '{"role":"editor"}'],
    ['POST', '/v1/invites/%fe%ff/accept'],
    ['PATCH', `/v1/workspaces/${wsId}`, Buffer.from([...Buffer.from('{"name":"'), 0xff, 0xfe, ...Buffer.from('"}')])],
  ];
  await duringAttack({ pid: service.child.pid, watcher, maxMiB: 200, what: 'not UTF-8' }, async () => {
    for (let round = 0; round < 20; round++) {
      await Promise.all(cases.map(async ([method, target, body]) => {
        const res = await raw(method, target, body);
        assert.equal(res.status, 400, `${method} ${target}`);
        assert.equal(typeof (await res.json()).error, 'string');
      }));
    }
  });
  // The same lookups with proper text still answer.
  const ok = await api(at(), attacker, 'GET', `/v1/users?uid=${attacker.uid}&email=${encodeURIComponent('é@x.y')}`);
  assert.equal(ok.status, 200);
  assert.equal(ok.body.profiles[`uid:${attacker.uid}`].uid, attacker.uid);
});

test('a certificate source giving an absurd max-age does not end the process', async () => {
  const keys = await startKeyServer((req, res, send) => send({ 'cache-control': 'max-age=99999999999999999999' }));
  const signedDir = fs.mkdtempSync(path.join(os.tmpdir(), 'scribbix-hostile-keys-'));
  const signed = await startServiceProcess({ projectId: SIGNED_PROJECT, authEmulatorHost: '' }, signedDir,
    { args: ['--firebase-keys', keys.url] });
  try {
    const session = (token) => fetch(`${signed.url}/v1/session`, { method: 'POST', headers: { authorization: `Bearer ${token}` } });
    assert.equal((await session(signedToken())).status, 200);
    // An unknown key id asks the source again (at most every 30 s): still up.
    assert.equal((await session(signedToken({ kid: 'k9' }))).status, 401);
    assert.equal((await session(signedToken())).status, 200);
    assert.equal(keys.requests(), 1);
    assert.equal((await fetch(`${signed.url}/healthz`)).status, 200);
    assert.ok(residentMiB(signed.child.pid) > 0);
  } finally {
    assert.deepEqual(await stopServiceProcess(signed), { code: 0, signal: null });
    await keys.close();
    fs.rmSync(signedDir, { recursive: true, force: true });
  }
});

/** Searches as `user`; gives { status, body }. */
async function search(user, q) {
  const res = await fetch(`${service.url}/v1/search?q=${encodeURIComponent(q)}`, {
    headers: { authorization: `Bearer ${user.idToken}` }, signal: AbortSignal.timeout(30_000),
  });
  return { status: res.status, body: await res.json() };
}

test('searches of many short words over a large note are bounded and stall nobody else', async () => {
  const wsId = await createWorkspace(at(), attacker, 'Words');
  const noteId = await createNoteIn(at(), wsId, attacker);
  const writer = await NoteClient.open(service.url, noteId, attacker);
  // A note as large as its search text gets, of one- to three-letter words.
  const words = Array.from({ length: 30_000 }, (_, i) => ['a', 'ab', 'abc', 'b'][i % 4]).join(' ');
  const seq = writer.edit((d) => writeParagraphs(d, [words, 'needle']));
  await writer.next((m) => m?.t === 'ack' && m.seq === seq);
  await writer.close();
  for (let i = 0; i < 100 && !(await search(attacker, 'needle')).body.hits?.length; i++) {
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.equal((await search(attacker, 'needle')).body.hits.length, 1);

  const queries = [
    Array(2500).fill('a').join(' '),
    'a a',
    Array.from({ length: 2500 }, (_, i) => ['a', 'ab', 'b'][i % 3]).join(' '),
    Array.from({ length: 1000 }, (_, i) => `a${i}`).join(' '),
  ];
  const statuses = await duringAttack({ pid: service.child.pid, watcher, maxMiB: 250, what: 'search' }, async () => {
    const answers = [];
    for (let round = 0; round < 3; round++) {
      answers.push(...await Promise.all(Array.from({ length: 20 }, (_, i) => search(attacker, queries[i % queries.length]))));
    }
    return answers;
  });
  for (const { status, body } of statuses) {
    // Answered, refused for running too long, or for too many at once: always in words.
    assert.ok([200, 429, 503].includes(status), `${status} ${JSON.stringify(body)}`);
    if (status !== 200) assert.equal(typeof body.error, 'string');
  }
  assert.ok(statuses.some((a) => a.status === 200), 'some searches were answered');
  // The person's ordinary searches still work afterwards.
  assert.equal((await search(attacker, 'needle')).body.hits[0].noteId, noteId);
});

test('an update that would swell in memory is refused with the size error', async () => {
  const wsId = await createWorkspace(at(), attacker, 'Swell');
  const noteId = await createNoteIn(at(), wsId, attacker);
  const client = await NoteClient.open(service.url, noteId, attacker);
  try {
    // One item of the root list "a" holding four million `undefined`
    // (one byte each on the wire), as Yjs encodes it.
    const e = encoding.createEncoder();
    for (const v of [1, 1, 4242, 0]) encoding.writeVarUint(e, v);  // 1 client, 1 struct, client id, clock
    encoding.writeUint8(e, 8);  // an item with "any" content, parent named by key
    encoding.writeVarUint(e, 1);
    encoding.writeVarString(e, 'a');
    encoding.writeVarUint(e, 4_000_000);
    encoding.writeUint8Array(e, new Uint8Array(4_000_000).fill(127));
    encoding.writeVarUint(e, 0);  // no deletions
    const update = encoding.toUint8Array(e);
    assert.ok(update.length < 4194304, 'under the stored size limit');
    const answer = await duringAttack({ pid: service.child.pid, watcher, maxMiB: 250, what: 'swelling update' }, async () => {
      const seq = client.sendUpdate(update);
      return client.next((m) => (m?.t === 'ack' || m?.t === 'err') && m.seq === seq, 30_000);
    });
    assert.deepEqual(answer, { t: 'err', code: 'doc_full', seq: answer.seq });
  } finally {
    await client.close();
  }
});

test('presence is taken only for the sender\'s own client id and as the person signed in', async () => {
  const wsId = await createWorkspace(at(), attacker, 'Presence');
  const member = await signIn(stack, { email: `member-${mintId(6)}@example.com`, name: 'Member' });
  await addMember(at(), attacker, wsId, member, 'viewer');
  const noteId = await createNoteIn(at(), wsId, attacker);
  const honest = await NoteClient.open(service.url, noteId, attacker);
  const viewer = await NoteClient.open(service.url, noteId, member, { canWrite: false });
  try {
    honest.setPresence({ data: { name: 'Mallory', color: '#009664', photoURL: null, email: null }, cursor: 1 });
    await viewer.until(() => viewer.awareness.getStates().get(honest.doc.clientID)?.cursor === 1);

    // The viewer claims the owner's client id and a million invented ones, in someone else's name.
    const forged = (ids, state) => {
      const e = encoding.createEncoder();
      encoding.writeVarUint(e, ids.length);
      for (const id of ids) {
        encoding.writeVarUint(e, id);
        encoding.writeVarUint(e, 1000);
        encoding.writeVarString(e, JSON.stringify(state));
      }
      return encodeAwareness(encoding.toUint8Array(e));
    };
    const frames = [
      forged([honest.doc.clientID], { data: { name: 'Not Mallory' }, cursor: 2 }),
      forged(Array.from({ length: 500_000 }, (_, i) => 1_000_000 + i), {}),
      forged([viewer.doc.clientID], { data: { name: 'Someone Else', email: 'ceo@example.com' }, cursor: 3 }),
    ];
    await duringAttack({ pid: service.child.pid, watcher, maxMiB: 250, what: 'presence flood' }, async () => {
      for (const frame of frames) viewer.ws.send(frame);
      await honest.until(() => honest.awareness.getStates().get(viewer.doc.clientID)?.cursor === 3, 10_000);
    });
    // The viewer's own presence carries their own name, whatever they sent.
    const seen = honest.awareness.getStates().get(viewer.doc.clientID);
    assert.equal(seen.data.name, 'Member');
    assert.equal(seen.data.email, member.email.toLowerCase());
    // A newcomer gets the presence of the people there, nothing invented.
    const late = await NoteClient.open(service.url, noteId, attacker, { canWrite: false });
    try {
      await late.until(() => late.awareness.getStates().has(viewer.doc.clientID));
      const ids = [...late.awareness.getStates().keys()].filter((id) => id !== late.doc.clientID);
      assert.deepEqual(ids.sort(), [honest.doc.clientID, viewer.doc.clientID].sort());
      // The owner's presence is still the owner's own.
      assert.equal(late.awareness.getStates().get(honest.doc.clientID).data.name, 'Mallory');
      assert.equal(late.awareness.getStates().get(honest.doc.clientID).cursor, 1);
    } finally {
      await late.close();
    }
  } finally {
    await honest.close();
    await viewer.close();
  }
});

test('many readers of a large published note cost one rebuild and stall nobody else', async () => {
  const wsId = await createWorkspace(at(), attacker, 'Published');
  const noteId = await createNoteIn(at(), wsId, attacker);
  const writer = await NoteClient.open(service.url, noteId, attacker);
  // About 3 MB of text in many rows, as a long-edited note would hold it.
  for (let i = 0; i < 30; i++) {
    const seq = writer.edit((d) => writeParagraphs(d, [`part ${i} ${'lorem ipsum '.repeat(8000)}`]));
    await writer.next((m) => m?.t === 'ack' && m.seq === seq, 30_000);
  }
  assert.equal((await api(at(), attacker, 'POST', `/v1/notes/${noteId}/publish`, { public: true })).status, 200);
  const read = async () => {
    const res = await fetch(`${service.url}/v1/public/note/${noteId}/state`, { signal: AbortSignal.timeout(60_000) });
    return { status: res.status, bytes: new Uint8Array(await res.arrayBuffer()) };
  };
  const answers = await duringAttack({ pid: service.child.pid, watcher, maxMiB: 400, what: 'published note readers' },
    async () => {
      const all = [];
      for (let round = 0; round < 2; round++) all.push(...await Promise.all(Array.from({ length: 20 }, read)));
      return all;
    });
  for (const { status } of answers) assert.ok(status === 200 || status === 503, String(status));
  const served = answers.filter((a) => a.status === 200);
  assert.ok(served.length > 0);
  for (const { bytes } of served) {
    const doc = new Y.Doc();
    Y.applyUpdate(doc, bytes);
    assert.equal(doc.get('content', Y.XmlText).length, 30);
  }
  // A change is served on the next read.
  const seq = writer.edit((d) => writeParagraphs(d, ['the newest line']));
  await writer.next((m) => m?.t === 'ack' && m.seq === seq);
  const after = await read();
  const doc = new Y.Doc();
  Y.applyUpdate(doc, after.bytes);
  assert.equal(doc.get('content', Y.XmlText).length, 31);
  await writer.close();
});
