// RS256 ID tokens signed by a key of our own, and a local HTTP server standing
// in for Google's certificate source, for services run outside emulator mode.
import { createSign, generateKeyPairSync } from 'node:crypto';
import http from 'node:http';

export const SIGNED_PROJECT = 'demo-signed';
export const signingKey = generateKeyPairSync('rsa', { modulusLength: 2048 });

const b64 = (value) => Buffer.from(typeof value === 'string' ? value : JSON.stringify(value)).toString('base64url');

/** A token for SIGNED_PROJECT; claims and header fields may be replaced. */
export function signedToken({ kid = 'k1', signer = signingKey.privateKey, alg = 'RS256', ...claims } = {}) {
  const now = Math.floor(Date.now() / 1000);
  const body = {
    iss: `https://securetoken.google.com/${SIGNED_PROJECT}`, aud: SIGNED_PROJECT, sub: 'user-1', iat: now, auth_time: now,
    exp: now + 3600, email: 'signed@example.com', email_verified: true, name: 'Signed',
    firebase: { sign_in_provider: 'google.com' }, ...claims,
  };
  const head = `${b64({ alg, kid, typ: 'JWT' })}.${b64(body)}`;
  if (alg !== 'RS256') return `${head}.`;
  return `${head}.${createSign('RSA-SHA256').update(head).sign(signer).toString('base64url')}`;
}

/**
 * A certificate source publishing the signing key as "k1". `answer(req, res,
 * send)` may replace the answer; `send(headers)` gives the usual one.
 * Gives { url, requests(), close() }.
 */
export async function startKeyServer(answer) {
  let requests = 0;
  const send = (res, headers = { 'cache-control': 'public, max-age=3600' }) => {
    res.writeHead(200, { 'content-type': 'application/json', ...headers });
    res.end(JSON.stringify({ k1: signingKey.publicKey.export({ type: 'spki', format: 'pem' }) }));
  };
  const server = http.createServer((req, res) => {
    requests++;
    if (answer) answer(req, res, (headers) => send(res, headers));
    else send(res);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/certs`,
    requests: () => requests,
    close: () => {
      server.closeAllConnections();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}
