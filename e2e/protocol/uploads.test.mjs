// Image uploads: every accepted type is stored once by content and served
// back with its type and long caching; too large, wrong type, strangers and
// missing tokens are refused in the forms the client maps to its errors.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { after, before, test } from 'node:test';
import { signIn, startStack } from '../harness/index.mjs';
import { addMember, api, createWorkspace, mintId } from './service-client.mjs';

const MEDIA_MAX_BYTES = 8388608;
const TYPES = ['image/png', 'image/jpeg', 'image/gif', 'image/webp', 'image/bmp', 'image/svg+xml', 'image/avif',
  'image/jfif', 'image/x-icon'];

let stack, owner, viewer, stranger;

before(async () => {
  stack = await startStack();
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

function upload(user, body, type, { name = 'picture.png', origin } = {}) {
  return fetch(`${stack.serviceUrl}/v1/uploads/noteImage`, {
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
  assert.equal((await fetch(`${stack.serviceUrl}/v1/media/${key}`)).status, 404);
  for (const bad of ['..%2F..%2Fscribbix.db', 'abc.png', `${'a'.repeat(64)}.exe`]) {
    assert.equal((await fetch(`${stack.serviceUrl}/v1/media/${bad}`)).status, 404, bad);
  }
});
