// What the note sync benchmarks share: the ID tokens of the service's
// emulator mode, the edits of a workload (real Yjs updates made once), the
// plan the load tool replays (its format is described in loadgen.cpp), the
// load tool's run, and the fresh client of the convergence check.
import { spawn } from 'node:child_process';
import { randomBytes, randomUUID } from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import * as decoding from 'lib0/decoding';
import * as encoding from 'lib0/encoding';
import WebSocket from 'ws';
import * as Y from 'yjs';

export const PROJECT = 'demo-bench';

/** `--name value` pairs of the command line. */
export const commandArgs = () => Object.fromEntries(process.argv.slice(2).reduce((acc, a, i, all) => {
  if (a.startsWith('--')) acc.push([a.slice(2), all[i + 1]]);
  return acc;
}, []));

/** The service to measure: `--bin`, SCRIBBIX_SYNC, or the build folder's. */
export const serviceBin = (args, root) =>
  args.bin || process.env.SCRIBBIX_SYNC || path.join(root, process.env.BUILD_DIR || 'build', 'service/scribbix-sync');
export const IDLE_PER_DOC = 10;
// A command run on one core, or left to the scheduler when `core` is null (taskset from util-linux).
export const pinned = (core, cmd, argv) => (core === null ? [cmd, argv] : ['taskset', ['-c', String(core), cmd, ...argv]]);

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
export const pct = (sorted, p) => (sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))] : null);
export const round = (x, digits = 1) => (x === null ? null : Number(x.toFixed(digits)));
export const rssKiB = (pid) => Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
export function cpuSeconds(pid) {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100;
}
export async function storageFigures(base) {
  const text = await (await fetch(`${base}/metrics`)).text();
  const value = (name) => Number(new RegExp(`^${name} (\\S+)$`, 'm').exec(text)?.[1] ?? 0);
  return { batches: value('scribbix_storage_batches_total'), jobs: value('scribbix_storage_jobs_total') };
}
export async function freePort() {
  const s = net.createServer().listen(0, '127.0.0.1');
  await new Promise((r) => s.once('listening', r));
  const { port } = s.address();
  await new Promise((r) => s.close(r));
  return port;
}
const ALPHABET = '0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ';
export const mint = (n) => Array.from(randomBytes(n), (b) => ALPHABET[b % 62]).join('');
const b64 = (v) => Buffer.from(JSON.stringify(v)).toString('base64url');
// The service runs in emulator mode, which takes unsigned ID tokens.
export function idToken(uid) {
  const now = Math.floor(Date.now() / 1000);
  return `${b64({ alg: 'none', typ: 'JWT' })}.${b64({
    iss: `https://securetoken.google.com/${PROJECT}`, aud: PROJECT, sub: uid, iat: now, auth_time: now, exp: now + 3600,
    email: `${uid.toLowerCase()}@bench.example`, email_verified: true, name: uid,
  })}.`;
}


// Documents to open: names for the Node servers; notes created through the
// workspace socket for scribbix-sync (one owner, one workspace).
export async function prepareDocs(server, count) {
  if (server.kind !== 'scribbix') return Array.from({ length: count }, (_, i) => `doc-${i}-${mint(6)}`);
  const uid = 'benchowner';
  const wsId = mint(8);
  const res = await fetch(`${server.base}/v1/workspaces`, {
    method: 'POST', headers: { authorization: `Bearer ${idToken(uid)}`, 'content-type': 'application/json' },
    body: JSON.stringify({ id: wsId, name: 'Sync bench' }),
  });
  if (!res.ok) throw new Error(`create workspace: ${res.status} ${await res.text()}`);
  const ws = new WebSocket(`${server.base.replace(/^http/, 'ws')}/v1/workspace/${wsId}/socket?token=${idToken(uid)}`);
  await new Promise((resolve, reject) => {
    ws.once('error', reject);
    ws.once('message', (data) => (JSON.parse(data.toString()).t === 'snapshot' ? resolve() : reject(new Error('no snapshot'))));
  });
  const ids = [];
  const waiting = new Map();
  ws.on('message', (data) => {
    const msg = JSON.parse(data.toString());
    const done = waiting.get(msg.opId);
    if (done) { waiting.delete(msg.opId); done(msg); }
  });
  const create = () => new Promise((resolve, reject) => {
    const noteId = mint(16);
    const opId = randomUUID();
    waiting.set(opId, (msg) => (msg.t === 'ack' ? resolve(noteId) : reject(new Error(`note.create: ${JSON.stringify(msg)}`))));
    ws.send(JSON.stringify({ t: 'op', opId, op: { kind: 'note.create', noteId, folderId: null, noteKind: 'note' } }));
  });
  for (let i = 0; i < count; i += 32) {
    ids.push(...await Promise.all(Array.from({ length: Math.min(32, count - i) }, create)));
  }
  ws.close();
  return ids.map((id) => ({ id, token: idToken(uid) }));
}

const MSG_SYNC = 0, MSG_UPDATE_SEQ = 2, MSG_AUTH = 2;
const STEP1 = 0, STEP2 = 1, UPDATE = 2;
export const PROTOCOL = { scribbix: 0, hocuspocus: 1, 'y-websocket': 2 };
const LAG_MS = 30; // how long after an edit leaves its client the others build on it

// The edits of a workload, made once and replayed against every server: per
// document, `clients` Yjs documents type 1-4 characters at random places,
// each at `rate` per second from a random phase, and each sees the others'
// edits LAG_MS after they were made, as on a live connection.
export function makeEdits(workload, seconds) {
  const docs = [];
  for (let d = 0; d < workload.docs; d++) {
    const clients = Array.from({ length: workload.clients }, () => {
      const ydoc = new Y.Doc();
      return { ydoc, text: ydoc.getText('t'), edits: [], seen: 0 };
    });
    const events = [];
    clients.forEach((c, i) => {
      const phase = Math.random();
      for (let k = 0; (k + phase) / workload.rate < seconds; k++) events.push({ at: ((k + phase) / workload.rate) * 1000, who: i });
    });
    events.sort((a, b) => a.at - b.at);
    const made = []; // { at, who, update } in time order
    for (const ev of events) {
      const c = clients[ev.who];
      for (; c.seen < made.length && made[c.seen].at <= ev.at - LAG_MS; c.seen++) {
        if (made[c.seen].who !== ev.who) Y.applyUpdate(c.ydoc, made[c.seen].update, 'remote');
      }
      let update = null;
      const capture = (u, origin) => { if (origin !== 'remote') update = u; };
      c.ydoc.on('update', capture);
      const pos = Math.floor(Math.random() * (c.text.length + 1));
      c.ydoc.transact(() => c.text.insert(pos, mint(1 + Math.floor(Math.random() * 4))));
      c.ydoc.off('update', capture);
      made.push({ at: ev.at, who: ev.who, update });
      const d0 = decoding.createDecoder(update);
      decoding.readVarUint(d0);
      decoding.readVarUint(d0);
      c.edits.push({ atUs: Math.round(ev.at * 1000), update, client: decoding.readVarUint(d0), clock: decoding.readVarUint(d0) });
    }
    docs.push(clients.map((c) => ({ clientID: c.ydoc.clientID, edits: c.edits })));
    for (const c of clients) c.ydoc.destroy();
  }
  return docs;
}

// The plan the load tool replays (its format is described in loadgen.cpp):
// the editing documents' clients with their edits framed for this server, then
// the idle connections, IDLE_PER_DOC per document.
export function writePlan(server, docs, made, idleDocs) {
  const e = encoding.createEncoder();
  encoding.writeVarUint(e, PROTOCOL[server.kind]);
  encoding.writeVarUint(e, made.reduce((n, clients) => n + clients.length, 0) + idleDocs.length * IDLE_PER_DOC);
  const conn = (doc, group, clientID, edits) => {
    const name = server.kind === 'hocuspocus' ? doc : '';
    const path = server.kind === 'scribbix'
      ? `/v1/note/${doc.id}/socket?token=${encodeURIComponent(doc.token)}&clientId=${clientID}`
      : server.kind === 'hocuspocus' ? '/' : `/${doc}`;
    encoding.writeVarString(e, path);
    encoding.writeVarString(e, name);
    encoding.writeVarUint(e, group);
    encoding.writeVarUint(e, clientID);
    encoding.writeVarUint(e, edits.length);
    edits.forEach((ed, i) => {
      encoding.writeVarUint(e, ed.atUs);
      const f = encoding.createEncoder();
      if (server.kind === 'scribbix') {
        encoding.writeVarUint(f, MSG_UPDATE_SEQ);
        encoding.writeVarUint(f, i + 1);
        encoding.writeUint8Array(f, ed.update);
      } else {
        if (server.kind === 'hocuspocus') encoding.writeVarString(f, name);
        encoding.writeVarUint(f, MSG_SYNC);
        encoding.writeVarUint(f, UPDATE);
        encoding.writeVarUint8Array(f, ed.update);
      }
      encoding.writeVarUint8Array(e, encoding.toUint8Array(f));
      encoding.writeVarUint(e, ed.client);
      encoding.writeVarUint(e, ed.clock);
    });
  };
  made.forEach((clients, d) => clients.forEach((c) => conn(docs[d], d, c.clientID, c.edits)));
  idleDocs.forEach((doc, i) => {
    for (let k = 0; k < IDLE_PER_DOC; k++) conn(doc, made.length + i, 1 + Math.floor(Math.random() * 0x7fffffff), []);
  });
  const file = path.join(os.tmpdir(), `sync-bench-plan-${process.pid}.bin`);
  fs.writeFileSync(file, encoding.toUint8Array(e));
  return file;
}

// A fresh client that syncs one document from the server and keeps its text:
// what the convergence check reads.
export class Reader {
  constructor(server, doc) {
    this.kind = server.kind;
    this.ydoc = new Y.Doc();
    this.text = this.ydoc.getText('t');
    const wsBase = server.base.replace(/^http/, 'ws');
    this.docName = doc;
    const url = this.kind === 'scribbix'
      ? `${wsBase}/v1/note/${doc.id}/socket?token=${encodeURIComponent(doc.token)}&clientId=${this.ydoc.clientID}`
      : this.kind === 'hocuspocus' ? `${wsBase}/` : `${wsBase}/${doc}`;
    this.synced = new Promise((resolve, reject) => { this.onSynced = resolve; this.onFailed = reject; });
    this.ws = new WebSocket(url, { perMessageDeflate: false });
    this.ws.on('open', () => {
      if (this.kind === 'hocuspocus') {
        this.ws.send(this.frame((e) => {
          encoding.writeVarUint(e, MSG_AUTH);
          encoding.writeVarUint(e, 0); // a token message
          encoding.writeVarString(e, 'bench');
        }));
      }
      if (this.kind !== 'scribbix') this.sendSync(STEP1, Y.encodeStateVector(this.ydoc));
    });
    this.ws.on('message', (data, isBinary) => this.message(data, isBinary));
    this.ws.on('error', (err) => this.onFailed(err));
    this.ws.on('close', (code) => this.onFailed(new Error(`closed with ${code}`)));
  }

  frame(write) {
    const e = encoding.createEncoder();
    if (this.kind === 'hocuspocus') encoding.writeVarString(e, this.docName);
    write(e);
    return encoding.toUint8Array(e);
  }

  sendSync(sub, payload) {
    this.ws.send(this.frame((e) => {
      encoding.writeVarUint(e, MSG_SYNC);
      encoding.writeVarUint(e, sub);
      encoding.writeVarUint8Array(e, payload);
    }));
  }

  message(data, isBinary) {
    if (!isBinary) {
      if (data.toString().includes('"t":"synced"')) this.onSynced();
      return;
    }
    const d = decoding.createDecoder(new Uint8Array(data.buffer, data.byteOffset, data.byteLength));
    if (this.kind === 'hocuspocus') decoding.readVarString(d);
    if (decoding.readVarUint(d) !== MSG_SYNC) return;
    const sub = decoding.readVarUint(d);
    const payload = decoding.readVarUint8Array(d);
    if (sub === STEP1) {
      if (this.kind === 'scribbix') this.sendSync(STEP1, Y.encodeStateVector(this.ydoc));
      else this.sendSync(STEP2, Y.encodeStateAsUpdate(this.ydoc, payload));
      return;
    }
    Y.applyUpdate(this.ydoc, payload, 'remote');
    if (sub === STEP2 && this.kind !== 'scribbix') this.onSynced();
  }
}

// Runs the load tool (on `core`, or anywhere when null) against `ports` to
// its results; `onPhase` hears each phase as it starts.
export function runLoadTool({ loadgen, ports, plan, drainMs, core, placement = 'spread' }, onPhase) {
  const tool = spawn(...pinned(core, loadgen,
    ['--ports', ports.join(','), '--plan', plan, '--drain-ms', String(drainMs), '--placement', placement]),
    { stdio: ['pipe', 'pipe', 'inherit'] });
  const exited = new Promise((r) => tool.once('exit', r));
  tool.stdin.on('error', () => {}); // it may be gone already: its exit says why
  const results = new Promise((resolve, reject) => {
    let buffered = '';
    tool.stdout.on('data', (chunk) => {
      buffered += chunk;
      for (let nl; (nl = buffered.indexOf('\n')) >= 0;) {
        const msg = JSON.parse(buffered.slice(0, nl));
        buffered = buffered.slice(nl + 1);
        if (msg.phase) onPhase(msg.phase);
        else resolve(msg);
      }
    });
    tool.once('exit', (code) => reject(new Error(`load tool exited with ${code} before its results`)));
  });
  const release = async () => {
    tool.stdin.end('\n');
    const timer = setTimeout(() => tool.kill('SIGKILL'), 5000);
    await exited;
    clearTimeout(timer);
  };
  return { results, release };
}

