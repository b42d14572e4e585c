// Outside emulator mode the service takes only RS256 tokens signed by a key
// from its certificate source (here a local HTTP server standing in for
// Google's), and never the emulator's unsigned ones.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { generateKeyPairSync } from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { testDatabaseArgs } from '../../scripts/test-postgres.mjs';
import { freePort, ROOT } from '../harness/index.mjs';
import { SIGNED_PROJECT as PROJECT, signedToken as token, startKeyServer } from './signed-keys.mjs';

const SERVICE_BIN = process.env.SCRIBBIX_SYNC || path.join(ROOT, 'build/service/scribbix-sync');
let keyServer, service, serviceUrl, dataDir;
const foreignKey = generateKeyPairSync('rsa', { modulusLength: 2048 });

before(async () => {
  keyServer = await startKeyServer();
  const port = await freePort();
  serviceUrl = `http://127.0.0.1:${port}`;
  dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'scribbix-signed-'));
  const env = { ...process.env };
  delete env.FIREBASE_AUTH_EMULATOR_HOST;
  service = spawn(SERVICE_BIN, [
    '--listen', `127.0.0.1:${port}`, '--data', dataDir, '--firebase-project', PROJECT,
    '--firebase-keys', keyServer.url, ...testDatabaseArgs(dataDir),
  ], { env, stdio: 'ignore' });
  for (let i = 0; i < 100; i++) {
    try {
      if ((await fetch(`${serviceUrl}/healthz`)).ok) return;
    } catch { /* not up yet */ }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('scribbix-sync did not start');
});

after(async () => {
  if (service && service.exitCode === null) {
    const exited = new Promise((resolve) => service.once('exit', resolve));
    service.kill('SIGTERM');
    await exited;
  }
  await keyServer?.close();
  if (dataDir) fs.rmSync(dataDir, { recursive: true, force: true });
});

async function session(tok) {
  const res = await fetch(`${serviceUrl}/v1/session`, { method: 'POST', headers: { authorization: `Bearer ${tok}` } });
  return res.status;
}

test('a token signed by a published key is accepted; everything else is not', async () => {
  assert.equal(await session(token()), 200);
  const cases = {
    'unknown key id': token({ kid: 'k2' }),
    'signed by another key': token({ signer: foreignKey.privateKey }),
    'unsigned (emulator) token': token({ alg: 'none' }),
    expired: token({ exp: Math.floor(Date.now() / 1000) - 5 }),
    'other project': token({ aud: 'someone-else' }),
    'other issuer': token({ iss: 'https://accounts.example.com' }),
  };
  for (const [what, tok] of Object.entries(cases)) assert.equal(await session(tok), 401, what);
  // The certificates are cached as their answer allows; unknown key ids
  // trigger at most one early refetch within a short window.
  assert.ok(keyServer.requests() >= 1 && keyServer.requests() <= 2, `fetched keys ${keyServer.requests()} times`);
});
