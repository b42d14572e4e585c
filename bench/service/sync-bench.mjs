#!/usr/bin/env node
// Note sync under load, side by side: scribbix-sync, the Hocuspocus server and
// the y-websocket server get the same workload from the same load tool. A
// workload is documents × editing clients per document × edits per second per
// client, plus connections that sync a document and stay idle. Every client is
// a real Yjs document: it types short runs of text at random places, applies
// what the server relays, and answers the sync handshake of its protocol.
//
// Reported per server: updates relayed per second (deliveries to the other
// clients of a document), latency from an edit leaving its client to its
// arrival at each other client (p50/p99), the sender's acknowledgement latency
// where the protocol has one (scribbix-sync acknowledges after the commit to
// disk, Hocuspocus after applying in memory), CPU and resident memory of the
// server, the load tool's own CPU, and convergence: at the end every client of
// a document and a fresh client synced from the server hold the same text.
import { spawn } from 'node:child_process';
import { randomBytes, randomUUID } from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import * as decoding from 'lib0/decoding';
import * as encoding from 'lib0/encoding';
import WebSocket from 'ws';
import * as Y from 'yjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const ROOT = path.resolve(HERE, '../..');

const args = Object.fromEntries(process.argv.slice(2).reduce((acc, a, i, all) => {
  if (a.startsWith('--')) acc.push([a.slice(2), all[i + 1]]);
  return acc;
}, []));
const BIN = args.bin || process.env.SCRIBBIX_SYNC || path.join(ROOT, process.env.BUILD_DIR || 'build', 'service/scribbix-sync');
const SERVERS = (args.servers || 'scribbix,hocuspocus,y-websocket').split(',');
// DOCSxCLIENTSxRATE, comma separated. 500 documents are edited at 2/s per
// client, not 10/s: one load tool process on the shared 2-core machine sends
// about 5000 edits a second at most, so 20000 would measure the tool.
const WORKLOADS = (args.workloads || '100x5x5,500x4x2').split(',').map((w) => {
  const [docs, clients, rate] = w.split('x').map(Number);
  if (!(docs > 0 && clients > 1 && rate > 0)) throw new Error(`bad workload ${w} (want DOCSxCLIENTSxRATE)`);
  return { name: w, docs, clients, rate };
});
const IDLE = Number(args.idle ?? 5000);            // idle connections, 10 per document
const SECONDS = Number(args.seconds || 15);         // editing time per run
const DRAIN_MS = Number(args.drain || 15000);       // longest wait for the last relays and acks
const PROJECT = 'demo-bench';
const IDLE_PER_DOC = 10;
// Whether receiving clients apply what they get. Applying costs the load tool
// more than the servers their relaying, so by default receivers only check
// and time each relay; convergence is then checked against the union of all
// edits sent (--apply all makes every client a full replica instead).
const APPLY_ALL = (args.apply || 'none') === 'all';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const pct = (sorted, p) => (sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))] : null);
const round = (x, digits = 1) => (x === null ? null : Number(x.toFixed(digits)));
const rssKiB = (pid) => Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
function cpuSeconds(pid) {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100;
}
async function freePort() {
  const s = net.createServer().listen(0, '127.0.0.1');
  await new Promise((r) => s.once('listening', r));
  const { port } = s.address();
  await new Promise((r) => s.close(r));
  return port;
}
const ALPHABET = '0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ';
const mint = (n) => Array.from(randomBytes(n), (b) => ALPHABET[b % 62]).join('');
const b64 = (v) => Buffer.from(JSON.stringify(v)).toString('base64url');
// The service runs in emulator mode, which takes unsigned ID tokens.
function idToken(uid) {
  const now = Math.floor(Date.now() / 1000);
  return `${b64({ alg: 'none', typ: 'JWT' })}.${b64({
    iss: `https://securetoken.google.com/${PROJECT}`, aud: PROJECT, sub: uid, iat: now, auth_time: now, exp: now + 3600,
    email: `${uid.toLowerCase()}@bench.example`, email_verified: true, name: uid,
  })}.`;
}

// Client and clock of an update's first struct: what identifies an edit at
// every receiver (the peers re-encode relayed updates, which keeps both).
function firstStruct(update) {
  const d = decoding.createDecoder(update);
  if (decoding.readVarUint(d) === 0) return null;
  decoding.readVarUint(d);
  const client = decoding.readVarUint(d);
  const clock = decoding.readVarUint(d);
  return `${client}:${clock}`;
}

// Starts a server on a free port; resolves once it accepts connections.
async function startServer(kind) {
  const port = await freePort();
  let child, dataDir = null;
  if (kind === 'scribbix') {
    if (!fs.existsSync(BIN)) throw new Error(`no service binary at ${BIN}`);
    dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'scribbix-sync-bench-'));
    child = spawn(BIN, ['--listen', `127.0.0.1:${port}`, '--data', dataDir, '--firebase-project', PROJECT, '--log-level', 'warn'],
      { env: { ...process.env, FIREBASE_AUTH_EMULATOR_HOST: '127.0.0.1:1' }, stdio: ['ignore', 'inherit', 'inherit'] });
  } else if (kind === 'hocuspocus') {
    child = spawn(process.execPath, [path.join(HERE, 'servers/hocuspocus.mjs'), String(port)], { stdio: ['ignore', 'pipe', 'inherit'] });
  } else if (kind === 'y-websocket') {
    child = spawn(process.execPath, [path.join(HERE, 'node_modules/y-websocket/bin/server.cjs')],
      { env: { ...process.env, HOST: '127.0.0.1', PORT: String(port) }, stdio: ['ignore', 'pipe', 'inherit'] });
  } else {
    throw new Error(`unknown server ${kind}`);
  }
  child.stdout?.resume();
  const exited = new Promise((r) => child.once('exit', r));
  const stop = async () => {
    if (child.exitCode === null) child.kill('SIGTERM');
    const timer = setTimeout(() => child.exitCode === null && child.kill('SIGKILL'), 5000);
    await exited;
    clearTimeout(timer);
    if (dataDir) fs.rmSync(dataDir, { recursive: true, force: true });
  };
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; ; i++) {
    if (child.exitCode !== null) throw new Error(`${kind} exited while starting`);
    const up = kind === 'scribbix'
      ? await fetch(`${base}/healthz`).then((r) => r.ok, () => false)
      : await new Promise((resolve) => {
        const s = net.connect(port, '127.0.0.1', () => { s.destroy(); resolve(true); });
        s.on('error', () => resolve(false));
      });
    if (up) break;
    if (i > 150) { await stop(); throw new Error(`${kind} did not start`); }
    await sleep(100);
  }
  return { kind, port, base, pid: child.pid, stop };
}

// Documents to open: names for the Node servers; notes created through the
// workspace socket for scribbix-sync (one owner, one workspace).
async function prepareDocs(server, count) {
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

const MSG_SYNC = 0, MSG_UPDATE_SEQ = 2, MSG_SYNC_STATUS = 8, MSG_AUTH = 2;
const STEP1 = 0, STEP2 = 1, UPDATE = 2;

// One client of one document, speaking the protocol of the server it talks to.
class Client {
  constructor(server, doc, run, { editing }) {
    this.kind = server.kind;
    this.doc = doc;
    this.run = run;
    run.clients.push(this);
    this.editing = editing;
    this.ydoc = new Y.Doc();
    this.text = this.ydoc.getText('t');
    this.seq = 0;
    this.ackWait = new Map();
    this.sentUpdates = [];
    const wsBase = server.base.replace(/^http/, 'ws');
    if (this.kind === 'scribbix') {
      this.url = `${wsBase}/v1/note/${doc.id}/socket?token=${encodeURIComponent(doc.token)}&clientId=${this.ydoc.clientID}`;
    } else if (this.kind === 'hocuspocus') {
      this.docName = doc;
      this.url = `${wsBase}/`;
    } else {
      this.url = `${wsBase}/${doc}`;
    }
    this.synced = new Promise((resolve, reject) => { this.onSynced = resolve; this.onFailed = reject; });
    this.ws = new WebSocket(this.url, { perMessageDeflate: false });
    this.ws.on('open', () => this.opened());
    this.ws.on('message', (data, isBinary) => this.message(data, isBinary));
    this.ws.on('error', (e) => this.onFailed(e));
    this.ws.on('close', (code) => {
      this.closed = true;
      if (!this.run.stopping && !this.closing) run.unexpectedCloses.push(code);
      this.onFailed(new Error(`closed with ${code}`));
    });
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

  opened() {
    if (this.kind === 'hocuspocus') {
      this.ws.send(this.frame((e) => {
        encoding.writeVarUint(e, MSG_AUTH);
        encoding.writeVarUint(e, 0); // a token message
        encoding.writeVarString(e, 'bench');
      }));
    }
    // scribbix-sync opens with its step 1, answered below; the others wait for ours.
    if (this.kind !== 'scribbix') this.sendSync(STEP1, Y.encodeStateVector(this.ydoc));
  }

  message(data, isBinary) {
    if (!isBinary) {
      const text = data.toString();
      if (text === 'pong') return;
      const msg = JSON.parse(text);
      if (msg.t === 'synced') this.onSynced();
      else if (msg.t === 'ack') this.acked(msg.seq);
      else if (msg.t === 'err') this.run.errors.push(msg.code);
      return;
    }
    const d = decoding.createDecoder(new Uint8Array(data.buffer, data.byteOffset, data.byteLength));
    if (this.kind === 'hocuspocus') decoding.readVarString(d);
    const type = decoding.readVarUint(d);
    if (type === MSG_SYNC) {
      const sub = decoding.readVarUint(d);
      const payload = decoding.readVarUint8Array(d);
      if (sub === STEP1) {
        if (this.kind === 'scribbix') this.sendSync(STEP1, Y.encodeStateVector(this.ydoc));
        else this.sendSync(STEP2, Y.encodeStateAsUpdate(this.ydoc, payload));
      } else {
        if (sub !== UPDATE || APPLY_ALL) Y.applyUpdate(this.ydoc, payload, 'remote');
        if (sub === STEP2 && this.kind !== 'scribbix') this.onSynced();
        if (sub === UPDATE) this.run.delivered(payload, this.ydoc.clientID);
      }
    } else if (type === MSG_SYNC_STATUS && this.kind === 'hocuspocus') {
      this.acked(null);
    }
  }

  acked(seq) {
    // Hocuspocus acknowledges in order without a number.
    const key = seq ?? this.ackWait.keys().next().value;
    const t0 = this.ackWait.get(key);
    if (t0 === undefined) return;
    this.ackWait.delete(key);
    this.run.acks.push(performance.now() - t0);
  }

  edit() {
    let update = null;
    const capture = (u, origin) => { if (origin !== 'remote') update = u; };
    this.ydoc.on('update', capture);
    const len = this.text.length;
    const pos = Math.floor(Math.random() * (len + 1));
    const n = 1 + Math.floor(Math.random() * 4);
    this.ydoc.transact(() => this.text.insert(pos, mint(n)));
    this.ydoc.off('update', capture);
    const now = performance.now();
    this.run.sent(update, now);
    this.sentUpdates.push(update);
    if (this.kind === 'scribbix') {
      this.seq += 1;
      this.ackWait.set(this.seq, now);
      const e = encoding.createEncoder();
      encoding.writeVarUint(e, MSG_UPDATE_SEQ);
      encoding.writeVarUint(e, this.seq);
      encoding.writeUint8Array(e, update);
      this.ws.send(encoding.toUint8Array(e));
    } else {
      if (this.kind === 'hocuspocus') this.ackWait.set(++this.seq, now);
      this.sendSync(UPDATE, update);
    }
  }
}

// Opens clients a batch at a time and waits until each is synced.
async function openAll(server, docs, perDoc, run, editing) {
  const clients = [];
  const jobs = [];
  for (const doc of docs) for (let c = 0; c < perDoc; c++) jobs.push(doc);
  for (let i = 0; i < jobs.length; i += 100) {
    const batch = jobs.slice(i, i + 100).map((doc) => new Client(server, doc, run, { editing }));
    await Promise.all(batch.map((c) => Promise.race([c.synced,
      sleep(30000).then(() => { throw new Error(`${server.kind}: a client did not sync within 30 s`); })])));
    clients.push(...batch);
  }
  return clients;
}

async function runOne(kind, workload) {
  const server = await startServer(kind);
  const run = {
    stopping: false, clients: [], unexpectedCloses: [], errors: [], acks: [], latencies: [],
    sentCount: 0, deliveries: 0, echoes: 0, inFlight: new Map(), receivers: workload.clients - 1,
    sent(update, t) {
      this.sentCount++;
      const key = firstStruct(update);
      if (key) this.inFlight.set(key, { t, left: this.receivers });
    },
    delivered(update, self) {
      const key = firstStruct(update);
      // The y-websocket server sends an update back to its sender too.
      if (key && key.startsWith(`${self}:`)) { this.echoes++; return; }
      this.deliveries++;
      const f = key && this.inFlight.get(key);
      if (!f) return;
      this.latencies.push(performance.now() - f.t);
      if (--f.left === 0) this.inFlight.delete(key);
    },
  };
  try {
    const idleDocs = Math.ceil(IDLE / IDLE_PER_DOC);
    const docs = await prepareDocs(server, workload.docs + idleDocs);
    const rssStart = rssKiB(server.pid);
    const writers = await openAll(server, docs.slice(0, workload.docs), workload.clients, run, true);
    const idle = IDLE > 0 ? await openAll(server, docs.slice(workload.docs), IDLE_PER_DOC, run, false) : [];
    await sleep(1000);
    const rssConnected = rssKiB(server.pid);

    // Every writer edits at `rate` per second from a random phase.
    const started = performance.now();
    const phase = writers.map(() => Math.random());
    const done = writers.map(() => 0);
    const cpu0 = cpuSeconds(server.pid);
    const client0 = process.cpuUsage();
    await new Promise((resolve) => {
      const timer = setInterval(() => {
        const elapsed = (performance.now() - started) / 1000;
        if (elapsed >= SECONDS) { clearInterval(timer); resolve(); return; }
        for (let i = 0; i < writers.length; i++) {
          const due = Math.floor(elapsed * workload.rate + phase[i]);
          for (let k = 0; done[i] < due && k < 3; k++, done[i]++) if (!writers[i].closed) writers[i].edit();
        }
      }, 5);
    });
    const elapsed = (performance.now() - started) / 1000;
    const cpu1 = cpuSeconds(server.pid);
    const clientCpu = process.cpuUsage(client0);
    const deliveredInTime = run.deliveries;
    const rssLoaded = rssKiB(server.pid);

    // Drain: the last relays, and the acknowledgements where there are any.
    const expected = run.sentCount * run.receivers;
    const acksExpected = kind === 'y-websocket' ? 0 : run.sentCount;
    const drainEnd = Date.now() + DRAIN_MS;
    while (Date.now() < drainEnd && (run.deliveries < expected || run.acks.length < acksExpected)) await sleep(50);

    // Convergence: a fresh client synced from the server holds every edit sent
    // to the document, and so does each of its clients when they apply relays.
    let diverged = 0;
    const byDoc = new Map();
    for (const w of writers) {
      if (!byDoc.has(w.doc)) byDoc.set(w.doc, []);
      byDoc.get(w.doc).push(w);
    }
    const groups = [...byDoc.values()];
    for (let i = 0; i < groups.length; i += 50) {
      const part = groups.slice(i, i + 50);
      const fresh = await openAll(server, part.map((g) => g[0].doc), 1, run, false);
      part.forEach((g, j) => {
        const all = new Y.Doc();
        Y.applyUpdate(all, Y.mergeUpdates(g.flatMap((w) => w.sentUpdates)));
        const want = all.getText('t').toString();
        if (fresh[j].text.toString() !== want || (APPLY_ALL && g.some((w) => w.text.toString() !== want))) diverged++;
      });
      for (const f of fresh) {
        f.closing = true;
        f.ws.close();
      }
    }

    run.latencies.sort((a, b) => a - b);
    run.acks.sort((a, b) => a - b);
    return {
      server: kind,
      workload: `${workload.docs} docs × ${workload.clients} clients × ${workload.rate}/s`,
      receivers_apply: APPLY_ALL,
      idle_connections: idle.length,
      seconds: round(elapsed),
      updates_offered_per_second: workload.docs * workload.clients * workload.rate,
      updates_sent_per_second: Math.round(run.sentCount / elapsed),
      updates_relayed_per_second: Math.round(deliveredInTime / elapsed),
      relayed_of_expected: round(run.deliveries / Math.max(1, expected), 4),
      echoed_to_sender_per_second: Math.round(run.echoes / elapsed),
      latency_ms_p50: round(pct(run.latencies, 0.5), 2),
      latency_ms_p99: round(pct(run.latencies, 0.99), 2),
      ack_ms_p50: acksExpected ? round(pct(run.acks, 0.5), 2) : null,
      ack_ms_p99: acksExpected ? round(pct(run.acks, 0.99), 2) : null,
      acked_of_sent: acksExpected ? round(run.acks.length / Math.max(1, run.sentCount), 4) : null,
      server_cpu_percent: Math.round(((cpu1 - cpu0) / elapsed) * 100),
      load_tool_cpu_percent: Math.round(((clientCpu.user + clientCpu.system) / 1e6 / elapsed) * 100),
      server_rss_mib_before_connections: round(rssStart / 1024),
      server_rss_mib_connected: round(rssConnected / 1024),
      server_rss_mib_after_load: round(rssLoaded / 1024),
      documents_diverged: diverged,
      errors: run.errors.length,
      unexpected_closes: run.unexpectedCloses.length,
    };
  } finally {
    run.stopping = true;
    for (const c of run.clients) c.ws.terminate();
    await server.stop();
  }
}

// Other work on a shared machine moves every figure: each workload runs the
// servers in turn REPEAT times and keeps each server's run with the lowest
// p99 latency (convergence failures, errors and closes count from every run).
const REPEAT = Number(args.repeat || 2);
const results = [];
for (const workload of WORKLOADS) {
  const best = new Map();
  for (let round = 0; round < REPEAT; round++) {
    for (const kind of SERVERS) {
      const r = await runOne(kind, workload);
      console.error(JSON.stringify(r));
      const b = best.get(kind);
      const kept = !b || r.latency_ms_p99 < b.latency_ms_p99 ? { ...r, runs: REPEAT } : b;
      if (b) {
        kept.documents_diverged = r.documents_diverged + b.documents_diverged;
        kept.errors = r.errors + b.errors;
        kept.unexpected_closes = r.unexpected_closes + b.unexpected_closes;
      }
      best.set(kind, kept);
    }
  }
  results.push(...SERVERS.map((k) => best.get(k)));
}
const ms = (a, b) => (a === null ? '–' : `${a} / ${b}`);
const rows = [
  '| Server | Workload | Edits sent/s of offered | Relayed updates/s | Latency p50 / p99 (ms) | Ack p50 / p99 (ms) | Server CPU | Server RSS connected → after load (MiB) | Load tool CPU | Converged |',
  '|---|---|---|---|---|---|---|---|---|---|',
  ...results.map((r) => `| ${r.server} | ${r.workload} + ${r.idle_connections} idle | ${r.updates_sent_per_second} of ${r.updates_offered_per_second} | ${r.updates_relayed_per_second} (${Math.round(r.relayed_of_expected * 100)} % of expected) | ${ms(r.latency_ms_p50, r.latency_ms_p99)} | ${ms(r.ack_ms_p50, r.ack_ms_p99)} | ${r.server_cpu_percent} % | ${r.server_rss_mib_connected} → ${r.server_rss_mib_after_load} | ${r.load_tool_cpu_percent} % | ${r.documents_diverged === 0 && r.unexpected_closes === 0 && r.errors === 0 ? 'yes' : `no (${r.documents_diverged} diverged, ${r.unexpected_closes} closes, ${r.errors} errors)`} |`),
];
console.log(rows.join('\n'));
if (args.json) fs.writeFileSync(args.json, JSON.stringify(results, null, 2));
