// Uploads: every accepted type is stored once by content and served back
// with its type and long caching; too large, wrong type, strangers and
// missing tokens are refused in the forms the client maps to its errors.
// Files of any type go through their own route and are served so that
// nothing uploaded can run on the service's origin.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { freePort, signIn, startStack } from '../harness/index.mjs';
import { startProcess, stopProcess } from '../../scripts/stack.mjs';
import { testDatabaseArgs } from '../../scripts/test-postgres.mjs';
import { addMember, api, createWorkspace, mintId, nodeUrl, startProtocolStack } from './service-client.mjs';

const MEDIA_MAX_BYTES = 8388608;
const TYPES = ['image/png', 'image/jpeg', 'image/gif', 'image/webp', 'image/bmp', 'image/svg+xml', 'image/avif',
  'image/jfif', 'image/x-icon'];

let stack, owner, viewer, stranger;

before(async () => {
  stack = await startProtocolStack();
  assert.ok(stack.serviceUrl, 'scribbix-sync is not built (or SCRIBBIX_SYNC is not set)');
  [owner, viewer, stranger] = await Promise.all(
    ['owner', 'viewer', 'stranger'].map((n) => signIn(stack, { email: `${n}-${mintId(6)}@example.com`, name: n })),
  );
  for (const u of [owner, viewer, stranger]) await api(stack, u, 'POST', '/v1/session');
  const wsId = await createWorkspace(stack, owner, 'Pictures');
  await addMember(stack, owner, wsId, viewer, 'viewer');
});

after(async () => {
  await stack?.stop();
});

function upload(user, body, type, { name = 'picture.png', origin, route = 'noteImage' } = {}) {
  return fetch(`${nodeUrl(stack.serviceUrl)}/v1/uploads/${route}`, {
    method: 'POST',
    headers: {
      ...(user ? { authorization: `Bearer ${user.idToken}` } : {}),
      ...(type ? { 'content-type': type } : {}),
      ...(origin ? { origin } : {}),
      'x-file-name': encodeURIComponent(name),
    },
    body,
    signal: AbortSignal.timeout(20_000),
  });
}

test('each accepted type is stored by content and served back with its type and long caching', async () => {
  for (const type of TYPES) {
    const bytes = Buffer.from(`${type} ${mintId(12)}`);
    const res = await upload(owner, bytes, type, { name: 'ünïcode name.png' });
    assert.equal(res.status, 201, type);
    const { key, url } = await res.json();
    assert.match(key, /^[0-9a-f]{64}\.[a-z]+$/, type);
    assert.equal(key.slice(0, 64), createHash('sha256').update(bytes).digest('hex'));
    assert.ok(url.startsWith(`${stack.serviceUrl}/`), url);
    const got = await fetch(url, { signal: AbortSignal.timeout(5000) });
    assert.equal(got.status, 200, type);
    assert.equal(got.headers.get('content-type'), type);
    assert.match(got.headers.get('cache-control'), /max-age=31536000.*immutable/);
    assert.equal(got.headers.get('access-control-allow-origin'), '*');
    assert.deepEqual(Buffer.from(await got.arrayBuffer()), bytes, type);
    if (type === 'image/svg+xml') assert.match(got.headers.get('content-security-policy'), /sandbox/);
    // The same bytes again: the same key, nothing stored twice.
    const again = await upload(owner, bytes, type);
    assert.equal((await again.json()).key, key);
    const cached = await fetch(url, { headers: { 'if-none-match': got.headers.get('etag') } });
    assert.equal(cached.status, 304);
  }
});

test('an upload of exactly the limit is accepted; one byte more is 413, also for a browser origin', async () => {
  const exact = Buffer.alloc(MEDIA_MAX_BYTES, 7);
  const ok = await upload(owner, exact, 'image/png');
  assert.equal(ok.status, 201);
  const { url } = await ok.json();
  assert.equal((await (await fetch(url)).arrayBuffer()).byteLength, MEDIA_MAX_BYTES);

  const over = await upload(owner, Buffer.alloc(MEDIA_MAX_BYTES + 1, 7), 'image/png', { origin: stack.serviceUrl });
  assert.equal(over.status, 413);
  // The browser can read the refusal (and tell "too large" from a network failure).
  assert.equal(over.headers.get('access-control-allow-origin'), stack.serviceUrl);
  // Other routes keep their small limit.
  const big = await api(stack, owner, 'POST', '/v1/workspaces', 'x'.repeat((1 << 20) + 1));
  assert.equal(big.status, 413);
});

test('refusals: wrong type 415, viewers and strangers 403, no token 401; nothing is stored', async () => {
  const png = Buffer.from('not really a png');
  const cases = [
    ['a pdf', owner, 'application/pdf', 415],
    ['no type', owner, undefined, 415],
    ['a type with a path in it', owner, '../../etc/passwd', 415],
    ['a viewer', viewer, 'image/png', 403],
    ['a stranger', stranger, 'image/png', 403],
    ['no token', null, 'image/png', 401],
  ];
  for (const [what, user, type, status] of cases) {
    const res = await upload(user, png, type);
    assert.equal(res.status, status, what);
    assert.equal(typeof (await res.json()).error, 'string', what);
  }
  const key = `${createHash('sha256').update(png).digest('hex')}.png`;
  assert.equal((await fetch(`${nodeUrl(stack.serviceUrl)}/v1/media/${key}`)).status, 404);
  for (const bad of ['..%2F..%2Fscribbix.db', 'abc.png', `${'a'.repeat(64)}.exe`]) {
    assert.equal((await fetch(`${nodeUrl(stack.serviceUrl)}/v1/media/${bad}`)).status, 404, bad);
  }
});

test('files of any type: media plays in place, everything else only downloads, nothing runs here', async () => {
  const cases = [
    // declared type, type served, shown in place
    ['video/mp4', 'video/mp4', true],
    ['video/webm; codecs=vp9', 'video/webm', true],
    ['audio/mpeg', 'audio/mpeg', true],
    ['AUDIO/OGG', 'audio/ogg', true],
    ['image/png', 'image/png', true],
    ['application/pdf', 'application/pdf', false],
    ['text/html', 'application/octet-stream', false],
    ['image/svg+xml', 'image/svg+xml', true],
    ['application/x-made-up', 'application/octet-stream', false],
    ['video/x-unheard-of', 'application/octet-stream', false],
  ];
  for (const [type, served, inPlace] of cases) {
    const bytes = Buffer.from(`<script>alert(1)</script> ${type} ${mintId(12)}`);
    const res = await upload(owner, bytes, type, { route: 'noteFile', name: 'report final.pdf' });
    assert.equal(res.status, 201, type);
    const { key, url } = await res.json();
    assert.equal(key.slice(0, 64), createHash('sha256').update(bytes).digest('hex'), type);
    const got = await fetch(url, { signal: AbortSignal.timeout(5000) });
    assert.equal(got.status, 200, type);
    assert.equal(got.headers.get('content-type'), served, type);
    assert.equal(got.headers.get('x-content-type-options'), 'nosniff', type);
    assert.match(got.headers.get('content-security-policy'), /default-src 'none'.*sandbox/, type);
    assert.equal(got.headers.get('access-control-allow-origin'), '*', type);
    const disposition = got.headers.get('content-disposition');
    if (inPlace) assert.equal(disposition, null, type);
    else assert.match(disposition, /^attachment/, type);
    assert.deepEqual(Buffer.from(await got.arrayBuffer()), bytes, type);
  }
});

test('the file route keeps the image route\'s limits and rights; the image route still takes images only', async () => {
  const bytes = Buffer.from(`a video ${mintId(8)}`);
  const cases = [
    ['a video to the image route', owner, 'video/mp4', 'noteImage', 415],
    ['no type', owner, undefined, 'noteFile', 415],
    ['a type that is not one', owner, 'nonsense', 'noteFile', 415],
    ['a type with a path in it', owner, '../../etc/passwd', 'noteFile', 415],
    ['a viewer', viewer, 'video/mp4', 'noteFile', 403],
    ['a stranger', stranger, 'video/mp4', 'noteFile', 403],
    ['no token', null, 'video/mp4', 'noteFile', 401],
  ];
  for (const [what, user, type, route, status] of cases) {
    const res = await upload(user, bytes, type, { route });
    assert.equal(res.status, status, what);
    assert.equal(typeof (await res.json()).error, 'string', what);
  }
  const key = `${createHash('sha256').update(bytes).digest('hex')}.mp4`;
  assert.equal((await fetch(`${nodeUrl(stack.serviceUrl)}/v1/media/${key}`)).status, 404);

  const exact = await upload(owner, Buffer.alloc(MEDIA_MAX_BYTES, 9), 'audio/wav', { route: 'noteFile' });
  assert.equal(exact.status, 201);
  const over = await upload(owner, Buffer.alloc(MEDIA_MAX_BYTES + 1, 9), 'audio/wav', { route: 'noteFile' });
  assert.equal(over.status, 413);
});

test('with a shared database, a second node serves what the first one stored', {
  skip: !process.env.SCRIBBIX_TEST_PG && 'only with PostgreSQL: the embedded store keeps files in its own data folder',
}, async () => {
  const bytes = Buffer.from(`shared ${mintId(12)}`);
  const res = await upload(owner, bytes, 'video/mp4', { route: 'noteFile' });
  assert.equal(res.status, 201);
  const { key } = await res.json();
  assert.ok(!fs.existsSync(path.join(stack.dataDir, 'media')), 'nothing is kept in the first node\'s data folder');

  const port = await freePort();
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'scribbix-node2-'));
  const node = startProcess('sync-2', process.env.SCRIBBIX_SYNC || path.resolve('../build/service/scribbix-sync'), [
    '--listen', `127.0.0.1:${port}`, '--data', data, '--public-url', `http://127.0.0.1:${port}`,
    '--firebase-project', stack.projectId, ...testDatabaseArgs(stack.dataDir),
  ], { env: { FIREBASE_AUTH_EMULATOR_HOST: stack.authEmulatorHost } });
  try {
    let got = null;
    for (let i = 0; i < 100 && !got; i++) {
      got = await fetch(`http://127.0.0.1:${port}/v1/media/${key}`, { signal: AbortSignal.timeout(2000) })
        .catch(() => null);
      if (!got) await new Promise((r) => setTimeout(r, 100));
    }
    assert.equal(got?.status, 200);
    assert.equal(got.headers.get('content-type'), 'video/mp4');
    assert.deepEqual(Buffer.from(await got.arrayBuffer()), bytes);
  } finally {
    await stopProcess(node);
    fs.rmSync(data, { recursive: true, force: true });
  }
});

test('uploads that clients ask for and never read take their share of the memory budget, then are refused', async () => {
  const small = await startStack({ serviceArgs: ['--inflight-budget-mib', '32'] });
  const sockets = [];
  try {
    const who = await signIn(small, { email: `reader-${mintId(6)}@example.com`, name: 'reader' });
    await api(small, who, 'POST', '/v1/session');
    await createWorkspace(small, who, 'Big');
    const res = await fetch(`${small.serviceUrl}/v1/uploads/noteFile`, {
      method: 'POST',
      headers: { authorization: `Bearer ${who.idToken}`, 'content-type': 'video/mp4' },
      body: Buffer.alloc(MEDIA_MAX_BYTES, 3),
    });
    assert.equal(res.status, 201);
    const { key } = await res.json();
    const pid = small.processes.find((p) => p.name === 'sync').pid;
    const rssMiB = () => Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;
    const before = rssMiB();
    // Twenty requests for 8 MiB from one address, whose clients read the
    // answer's first bytes and then nothing more.
    const { port } = new URL(small.serviceUrl);
    const statuses = await Promise.all(Array.from({ length: 20 }, () => new Promise((resolve) => {
      const s = net.connect({ host: '127.0.0.1', port: Number(port) });
      sockets.push(s);
      s.on('error', () => resolve('reset'));
      s.once('data', (chunk) => {
        s.pause();
        resolve(Number(/^HTTP\/1\.1 (\d+)/.exec(chunk.toString('latin1'))?.[1]));
      });
      s.write(`GET /v1/media/${key} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n`);
    })));
    assert.ok(statuses.includes(200), statuses.join());
    assert.ok(statuses.filter((st) => st === 503).length >= 15, statuses.join());
    // Held, the twenty would be 160 MiB; reading them (the database's copy
    // too) leaves some with the allocator.
    assert.ok(rssMiB() - before < 100, `grew ${Math.round(rssMiB() - before)} MiB`);
  } finally {
    for (const s of sockets) s.destroy();
    await small.stop();
  }
});
