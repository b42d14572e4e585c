// Small clients for the sync service's HTTP endpoints and workspace socket,
// shared by the protocol tests.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { randomBytes, randomUUID } from 'node:crypto';
import path from 'node:path';
import WebSocket from 'ws';
import { testDatabaseArgs } from '../../scripts/test-postgres.mjs';
import { freePort, ROOT, startStack } from '../harness/index.mjs';

const ALPHABET = '0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ';

/** A client-made id of `length` symbols, as the app mints them. */
export function mintId(length) {
  let out = '';
  while (out.length < length) {
    for (const b of randomBytes(length * 2)) {
      if (b >= 248) continue;
      out += ALPHABET[b % 62];
      if (out.length === length) break;
    }
  }
  return out;
}

// The two-node run (suite protocol-2nodes, SCRIBBIX_TEST_NODES=2): every
// service these tests start is two nodes over one PostgreSQL database, joined
// by the Redis relay, and each new client of a case goes to the nodes in turn,
// as behind a load balancer. Clients keep to the address a test gives them
// otherwise.
export const TWO_NODES = process.env.SCRIBBIX_TEST_NODES === '2';
const RELAY = process.env.SCRIBBIX_TEST_REDIS;
if (TWO_NODES && !(RELAY && process.env.SCRIBBIX_TEST_PG)) {
  throw new Error('SCRIBBIX_TEST_NODES=2 needs SCRIBBIX_TEST_PG and SCRIBBIX_TEST_REDIS (scripts/with-test-*.sh)');
}

// The first node's address -> the addresses of all nodes of that service, and whose turn it is.
const spreads = new Map();

/** The address a new client of the service at `url` uses. */
export function nodeUrl(url) {
  const spread = spreads.get(url);
  if (!spread) return url;
  return spread.urls[spread.turn++ % spread.urls.length];
}

// Both nodes have heard each other's heartbeat, so nothing either publishes
// from here on is missed by the other.
async function nodesJoined(urls) {
  for (let i = 0; i < 100; i++) {
    const heard = await Promise.all(urls.map(async (url) => {
      const m = await (await fetch(`${url}/metrics`)).text();
      return Number(/^scribbix_relay_received_total (\d+)/m.exec(m)?.[1] ?? 0) > 0;
    }));
    if (heard.every(Boolean)) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('the nodes never heard each other over the relay');
}

/**
 * `startStack` of the harness; in the two-node run its service is joined by a
 * second node with the same public address (the load balancer's), and the
 * stack's clients are spread over both.
 */
export async function startProtocolStack(options = {}) {
  if (!TWO_NODES || options.withService === false) return startStack(options);
  const stack = await startStack({
    ...options, serviceArgs: [...(options.serviceArgs ?? []), '--relay', RELAY, '--node-id', 'node-1'],
  });
  let second;
  try {
    second = await startServiceProcess(stack, stack.dataDir, {
      single: true,
      // Its lines join the first node's, as the stack gives them.
      onLog: options.log && ((chunk) => {
        for (const line of chunk.toString().split('\n')) if (line.trim()) options.log(`[sync] ${line}`);
      }),
      args: ['--cors-origin', stack.serviceUrl, '--cors-origin', 'velvo://localhost', '--public-url', stack.serviceUrl,
        ...(stack.staticDir ? ['--static', stack.staticDir] : []), ...(options.serviceArgs ?? []),
        '--relay', RELAY, '--node-id', 'node-2'],
    });
    await nodesJoined([stack.serviceUrl, second.url]);
  } catch (error) {
    if (second) await stopServiceProcess(second);
    await stack.stop();
    throw error;
  }
  spreads.set(stack.serviceUrl, { urls: [stack.serviceUrl, second.url], turn: 0 });
  const stop = stack.stop;
  return {
    ...stack,
    nodeUrls: [stack.serviceUrl, second.url],
    stop: async () => {
      spreads.delete(stack.serviceUrl);
      await stopServiceProcess(second);
      await stop();
    },
  };
}

/** One request; gives { status, body, headers } with the body parsed when it is JSON. */
export async function api(stack, user, method, path, body, headers = {}) {
  const res = await fetch(`${nodeUrl(stack.serviceUrl)}${path}`, {
    method,
    headers: {
      'content-type': 'application/json',
      ...(user ? { authorization: `Bearer ${user.idToken}` } : {}),
      ...headers,
    },
    body: body === undefined ? undefined : (typeof body === 'string' ? body : JSON.stringify(body)),
    signal: AbortSignal.timeout(10_000),
  });
  const text = await res.text();
  let parsed = text;
  try { parsed = JSON.parse(text); } catch { /* not JSON */ }
  return { status: res.status, body: parsed, headers: res.headers };
}

/** Creates a workspace owned by `owner` and gives its id. */
export async function createWorkspace(stack, owner, name = 'Team') {
  const id = mintId(8);
  const res = await api(stack, owner, 'POST', '/v1/workspaces', { id, name });
  assert.equal(res.status, 201, JSON.stringify(res.body));
  return id;
}

/** Invites `user` into the workspace with `role` and has them accept. */
export async function addMember(stack, owner, wsId, user, role) {
  await api(stack, user, 'POST', '/v1/session');
  const sent = await api(stack, owner, 'POST', '/v1/invites', { wsId, email: user.email.toLowerCase(), role });
  assert.equal(sent.status, 201, JSON.stringify(sent.body));
  const accepted = await api(stack, user, 'POST', `/v1/invites/${sent.body.id}/accept`);
  assert.equal(accepted.status, 200, JSON.stringify(accepted.body));
}

export function socketUrl(stack, wsId, token) {
  const base = nodeUrl(stack.serviceUrl).replace(/^http/, 'ws');
  return `${base}/v1/workspace/${wsId}/socket?token=${encodeURIComponent(token)}`;
}

/**
 * A workspace socket that records every message, with waits that give up by
 * themselves after `timeoutMs`.
 */
export class WorkspaceSocket {
  constructor(url, options = {}) {
    this.messages = [];
    this.waiters = [];
    this.ws = new WebSocket(url, options);
    this.closed = new Promise((resolve) => {
      this.ws.on('close', (code, reason) => resolve({ code, reason: reason.toString() }));
    });
    this.ws.on('error', () => {});
    this.ws.on('message', (data, isBinary) => {
      const text = isBinary ? null : data.toString();
      let msg = text;
      if (text !== 'pong' && text !== null) {
        try { msg = JSON.parse(text); } catch { msg = text; }
      }
      this.messages.push(msg);
      for (const w of [...this.waiters]) w();
    });
  }

  static async open(stack, wsId, user) {
    const s = new WorkspaceSocket(socketUrl(stack, wsId, user.idToken));
    await s.next((m) => m?.t === 'snapshot');
    return s;
  }

  send(value) {
    this.ws.send(typeof value === 'string' ? value : JSON.stringify(value));
  }

  /** Sends an operation and gives its id. */
  op(op, opId = randomUUID()) {
    this.send({ t: 'op', opId, op });
    return opId;
  }

  /** The first message (seen or coming) that matches, removed from the record. */
  async next(match, timeoutMs = 5000) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const i = this.messages.findIndex(match);
      if (i >= 0) return this.messages.splice(i, 1)[0];
      const left = deadline - Date.now();
      if (left <= 0) throw new Error(`no matching message within ${timeoutMs} ms; got ${JSON.stringify(this.messages)}`);
      await new Promise((resolve) => {
        const timer = setTimeout(done, left);
        const self = this;
        function done() {
          clearTimeout(timer);
          self.waiters = self.waiters.filter((w) => w !== done);
          resolve();
        }
        this.waiters.push(done);
      });
    }
  }

  /** The answer ("ack" or "err") to an operation. */
  answer(opId, timeoutMs) {
    return this.next((m) => (m?.t === 'ack' || m?.t === 'err') && m.opId === opId, timeoutMs);
  }

  /** Waits for the close and gives { code, reason }; fails after `timeoutMs`. */
  async closeCode(timeoutMs = 5000) {
    return closedWithin(this.closed, timeoutMs);
  }

  async close() {
    if (this.ws.readyState === WebSocket.OPEN || this.ws.readyState === WebSocket.CONNECTING) {
      this.ws.close(1000, 'client');
    }
    await this.closeCode().catch(() => this.ws.terminate());
  }
}

/** The socket's `closed` promise, or a failure after `timeoutMs`. */
export async function closedWithin(closed, timeoutMs = 5000) {
  let timer;
  const timeout = new Promise((_, reject) => { timer = setTimeout(() => reject(new Error('socket did not close')), timeoutMs); });
  try {
    return await Promise.race([closed, timeout]);
  } finally {
    clearTimeout(timer);
  }
}

const SERVICE_BIN = process.env.SCRIBBIX_SYNC || path.join(ROOT, 'build/service/scribbix-sync');

/**
 * A service of its own over `dataDir` beside the stack's emulator, for tests
 * that kill and restart it; gives { child, exited, url }. Options: more
 * `args`, `env`, a descriptor limit (`fdLimit`, soft and hard) and `onLog`,
 * which receives its output. In the two-node run it is two nodes (`nodes`),
 * `url` being the first one's and spread over both, `child` and `exited` the
 * first one's; `single` keeps it to one process.
 */
export async function startServiceProcess(stack, dataDir, options = {}) {
  const { args = [], single = false } = options;
  if (!TWO_NODES || single || args.includes('--relay')) return startOneProcess(stack, dataDir, options);
  const nodes = [];
  try {
    for (const name of ['node-1', 'node-2']) {
      nodes.push(await startOneProcess(stack, dataDir, { ...options, args: [...args, '--relay', RELAY, '--node-id', name] }));
    }
    await nodesJoined(nodes.map((n) => n.url));
  } catch (error) {
    for (const n of nodes) await stopServiceProcess(n, 'SIGKILL');
    throw error;
  }
  spreads.set(nodes[0].url, { urls: nodes.map((n) => n.url), turn: 0 });
  return { ...nodes[0], nodes };
}

async function startOneProcess(stack, dataDir, { args = [], env = {}, fdLimit, onLog } = {}) {
  const port = await freePort();
  const url = `http://127.0.0.1:${port}`;
  const argv = ['--listen', `127.0.0.1:${port}`, '--data', dataDir,
    '--firebase-project', stack.projectId, ...(args.includes('--log-level') ? [] : ['--log-level', 'warn']),
    ...testDatabaseArgs(dataDir), ...args];
  // prlimit sets the limit and then runs the service in its own place (same pid).
  const [command, commandArgs] = fdLimit
    ? ['prlimit', [`--nofile=${fdLimit}:${fdLimit}`, SERVICE_BIN, ...argv]] : [SERVICE_BIN, argv];
  const child = spawn(command, commandArgs, {
    env: { ...process.env, FIREBASE_AUTH_EMULATOR_HOST: stack.authEmulatorHost, ...env },
    stdio: onLog ? ['ignore', 'pipe', 'pipe'] : 'ignore',
  });
  if (onLog) {
    child.stdout.on('data', onLog);
    child.stderr.on('data', onLog);
  }
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  for (let i = 0; i < 100; i++) {
    try {
      if ((await fetch(`${url}/healthz`)).ok) return { child, exited, url };
    } catch { /* starting */ }
    await new Promise((r) => setTimeout(r, 100));
  }
  child.kill('SIGKILL');
  throw new Error('scribbix-sync did not start');
}

/** Stops a service of `startServiceProcess` (if it still runs, every node of it) and gives how it (the first node) exited. */
export async function stopServiceProcess(s, signal = 'SIGTERM') {
  if (s.nodes) {
    spreads.delete(s.url);
    const [first] = await Promise.all(s.nodes.map((n) => stopServiceProcess(n, signal)));
    return first;
  }
  if (s.child.exitCode === null && s.child.signalCode === null) s.child.kill(signal);
  return s.exited;
}

/** Creates a note of `kind` in the workspace over its socket, as the app does, and gives its id. */
export async function createNoteIn(stack, wsId, owner, kind = 'note') {
  const noteId = mintId(16);
  const socket = await WorkspaceSocket.open(stack, wsId, owner);
  try {
    const opId = socket.op({ kind: 'note.create', noteId, folderId: null, noteKind: kind });
    assert.equal((await socket.answer(opId)).t, 'ack');
  } finally {
    await socket.close();
  }
  return noteId;
}
