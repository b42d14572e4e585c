// What was acknowledged survives a restart of the service, and an operation
// re-sent to the new process is acknowledged again without being applied twice.
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { signIn, startStack } from '../harness/index.mjs';
import { api, createWorkspace, mintId, WorkspaceSocket, startServiceProcess, stopServiceProcess } from './service-client.mjs';

let stack, dataDir, service;

const startService = () => startServiceProcess(stack, dataDir);

const stopService = (s) => stopServiceProcess(s);

before(async () => {
  stack = await startStack({ withService: false });
  dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'scribbix-restart-'));
});

after(async () => {
  if (service) await stopService(service);
  await stack?.stop();
  if (dataDir) fs.rmSync(dataDir, { recursive: true, force: true });
});

test('acknowledged changes survive a restart; re-sent operations stay applied once', async () => {
  service = await startService();
  const at = { serviceUrl: service.url };
  const user = await signIn(stack, { email: `restart-${mintId(6)}@example.com`, name: 'Restart' });
  await api(at, user, 'POST', '/v1/session');
  const wsId = await createWorkspace(at, user, 'Durable');
  const noteId = mintId(16);
  const opId = randomUUID();
  const socket = await WorkspaceSocket.open(at, wsId, user);
  socket.op({ kind: 'note.create', noteId, folderId: null, noteKind: 'note' }, opId);
  assert.equal((await socket.answer(opId)).t, 'ack');

  // A clean stop tells sockets it is a restart (1012) and exits 0.
  const stopped = await stopService(service);
  assert.equal((await socket.closeCode()).code, 1012);
  assert.deepEqual(stopped, { code: 0, signal: null });

  service = await startService();
  const again = { serviceUrl: service.url };
  const listed = await api(again, user, 'GET', '/v1/workspaces');
  assert.deepEqual(listed.body.workspaces.map((w) => w.name), ['Durable']);
  const back = await WorkspaceSocket.open(again, wsId, user);
  try {
    back.op({ kind: 'note.create', noteId, folderId: null, noteKind: 'note' }, opId);
    assert.equal((await back.answer(opId)).t, 'ack');
    assert.ok(!back.messages.some((m) => m?.t === 'delta'), 'a re-sent operation made a delta');
  } finally {
    await back.close();
  }
  const fresh = new WorkspaceSocket(`${service.url.replace(/^http/, 'ws')}/v1/workspace/${wsId}/socket?token=${user.idToken}`);
  const snap = await fresh.next((m) => m?.t === 'snapshot');
  await fresh.close();
  assert.deepEqual(snap.notes.map((n) => n.id), [noteId]);
});
