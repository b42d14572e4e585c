// Inputs a hostile client or certificate source may send: none of them ends
// the process, stalls everyone else or swells the memory. Each attack runs
// while another person keeps working (see attack-probe.mjs).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { signIn, startStack } from '../harness/index.mjs';
import { api, createWorkspace, mintId, startServiceProcess, stopServiceProcess } from './service-client.mjs';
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
