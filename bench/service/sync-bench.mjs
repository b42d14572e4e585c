#!/usr/bin/env node
// Note sync under load, side by side: scribbix-sync, the Hocuspocus server and
// the y-websocket server get the same workload from the same load tool. A
// workload is documents × editing clients per document × edits per second per
// client, plus connections that sync a document and stay idle. The edits are
// real Yjs updates made here once per workload (clients type short runs at
// random places and build on each other's edits), then replayed against each
// server by the C++ load tool (loadgen.cpp), which frames nothing and applies
// nothing while it runs, so it costs far less per message than the servers.
//
// Reported per server: updates relayed per second (deliveries to the other
// clients of a document), latency from an edit leaving its client to its
// arrival at each other client (p50/p99/p99.9), the sender's acknowledgement
// latency where the protocol has one (scribbix-sync acknowledges after the
// commit to disk, Hocuspocus after applying in memory), CPU and resident
// memory of the server, the load tool's own CPU, and convergence: a fresh
// client per document synced from the server holds every edit sent to it.
//
// With two or more cores the server runs on core 0 and the load tool on
// core 1 (--pin off leaves both to the scheduler).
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
// DOCSxCLIENTSxRATE, comma separated.
const WORKLOADS = (args.workloads || '100x5x5,500x4x2,500x4x4').split(',').map((w) => {
  const [docs, clients, rate] = w.split('x').map(Number);
  if (!(docs > 0 && clients > 1 && rate > 0)) throw new Error(`bad workload ${w} (want DOCSxCLIENTSxRATE)`);
  return { name: w, docs, clients, rate };
});
const IDLE = Number(args.idle ?? 5000);            // idle connections, 10 per document
const SECONDS = Number(args.seconds || 15);         // editing time per run
const DRAIN_MS = Number(args.drain || 15000);       // longest wait for the last relays and acks
const PROJECT = 'demo-bench';
const IDLE_PER_DOC = 10;
const LOADGEN = args.loadgen || path.join(path.dirname(path.dirname(BIN)), 'bench/service-loadgen');
const PIN = (args.pin || (os.cpus().length >= 2 ? 'on' : 'off')) === 'on';
// A command run on one core when pinning (taskset from util-linux).
const pinned = (core, cmd, argv) => (PIN ? ['taskset', ['-c', String(core), cmd, ...argv]] : [cmd, argv]);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const pct = (sorted, p) => (sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))] : null);
const round = (x, digits = 1) => (x === null ? null : Number(x.toFixed(digits)));
const rssKiB = (pid) => Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
function cpuSeconds(pid) {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100;
}
async function storageFigures(base) {
  const text = await (await fetch(`${base}/metrics`)).text();
  const value = (name) => Number(new RegExp(`^${name} (\\S+)$`, 'm').exec(text)?.[1] ?? 0);
  return { batches: value('scribbix_storage_batches_total'), jobs: value('scribbix_storage_jobs_total') };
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

// Starts a server on a free port; resolves once it accepts connections.
async function startServer(kind) {
  const port = await freePort();
  let child, dataDir = null;
  if (kind === 'scribbix') {
    if (!fs.existsSync(BIN)) throw new Error(`no service binary at ${BIN}`);
    dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'scribbix-sync-bench-'));
    child = spawn(...pinned(0, BIN, ['--listen', `127.0.0.1:${port}`, '--data', dataDir, '--firebase-project', PROJECT, '--log-level', 'warn']),
      { env: { ...process.env, FIREBASE_AUTH_EMULATOR_HOST: '127.0.0.1:1' }, stdio: ['ignore', 'inherit', 'inherit'] });
  } else if (kind === 'hocuspocus') {
    child = spawn(...pinned(0, process.execPath, [path.join(HERE, 'servers/hocuspocus.mjs'), String(port)]), { stdio: ['ignore', 'pipe', 'inherit'] });
  } else if (kind === 'y-websocket') {
    child = spawn(...pinned(0, process.execPath, [path.join(HERE, 'node_modules/y-websocket/bin/server.cjs')]),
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

const MSG_SYNC = 0, MSG_UPDATE_SEQ = 2, MSG_AUTH = 2;
const STEP1 = 0, STEP2 = 1, UPDATE = 2;
const PROTOCOL = { scribbix: 0, hocuspocus: 1, 'y-websocket': 2 };
const LAG_MS = 30; // how long after an edit leaves its client the others build on it

// The edits of a workload, made once and replayed against every server: per
// document, `clients` Yjs documents type 1-4 characters at random places,
// each at `rate` per second from a random phase, and each sees the others'
// edits LAG_MS after they were made, as on a live connection.
function makeEdits(workload) {
  const docs = [];
  for (let d = 0; d < workload.docs; d++) {
    const clients = Array.from({ length: workload.clients }, () => {
      const ydoc = new Y.Doc();
      return { ydoc, text: ydoc.getText('t'), edits: [], seen: 0 };
    });
    const events = [];
    clients.forEach((c, i) => {
      const phase = Math.random();
      for (let k = 0; (k + phase) / workload.rate < SECONDS; k++) events.push({ at: ((k + phase) / workload.rate) * 1000, who: i });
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
function writePlan(server, docs, made, idleDocs) {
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
class Reader {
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

// Runs the load tool to its results; `onPhase` hears each phase as it starts.
function runLoadTool(server, plan, onPhase) {
  const tool = spawn(...pinned(1, LOADGEN, ['--port', String(server.port), '--plan', plan, '--drain-ms', String(DRAIN_MS)]),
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

async function runOne(kind, workload, made) {
  const server = await startServer(kind);
  let tool = null;
  const readers = [];
  try {
    const idleDocs = Math.ceil(IDLE / IDLE_PER_DOC);
    const docs = await prepareDocs(server, workload.docs + idleDocs);
    const rssStart = rssKiB(server.pid);
    const plan = writePlan(server, docs, made, docs.slice(workload.docs));
    const at = {};
    tool = runLoadTool(server, plan, (phase) => {
      at[phase] = { cpu: cpuSeconds(server.pid), rss: rssKiB(server.pid) };
      if (kind === 'scribbix') at[phase].storage = storageFigures(server.base);
    });
    const r = await tool.results;
    fs.rmSync(plan, { force: true });

    // Convergence: a fresh client per document, synced from the server while
    // the load tool's connections are still open, holds exactly the union of
    // every edit sent to the document.
    let diverged = 0;
    for (let i = 0; i < made.length; i += 50) {
      const part = made.slice(i, i + 50).map((clients, j) => ({ clients, doc: docs[i + j] }));
      const fresh = part.map(({ doc }) => new Reader(server, doc));
      readers.push(...fresh);
      await Promise.all(fresh.map((f) => Promise.race([f.synced,
        sleep(30000).then(() => { throw new Error(`${kind}: a fresh client did not sync within 30 s`); })])));
      part.forEach(({ clients }, j) => {
        const all = new Y.Doc();
        Y.applyUpdate(all, Y.mergeUpdates(clients.flatMap((c) => c.edits.map((ed) => ed.update))));
        if (fresh[j].text.toString() !== all.getText('t').toString()) diverged++;
      });
      for (const f of fresh) f.ws.terminate();
    }

    const window = r.seconds;
    let jobsPerCommit;
    if (kind === 'scribbix') {
      const [s0, s1] = await Promise.all([at.editing.storage, at.drain.storage]);
      jobsPerCommit = round((s1.jobs - s0.jobs) / Math.max(1, s1.batches - s0.batches));
    }
    return {
      server: kind,
      workload: `${workload.docs} docs × ${workload.clients} clients × ${workload.rate}/s`,
      idle_connections: idleDocs * IDLE_PER_DOC,
      seconds: round(window),
      updates_offered_per_second: workload.docs * workload.clients * workload.rate,
      updates_sent_per_second: Math.round(r.sent / window),
      sent_late_over_5ms: r.late_sends,
      updates_relayed_per_second: Math.round(r.deliveries_in_window / window),
      relayed_of_expected: round(r.deliveries / Math.max(1, r.expected), 4),
      echoed_to_sender_per_second: Math.round(r.echoes / window),
      latency_ms_p50: round(r.latency_ms_p50, 2),
      latency_ms_p99: round(r.latency_ms_p99, 2),
      latency_ms_p999: round(r.latency_ms_p999, 2),
      latency_ms_max: round(r.latency_ms_max, 1),
      ack_ms_p50: r.expected_acks ? round(r.ack_ms_p50, 2) : null,
      ack_ms_p99: r.expected_acks ? round(r.ack_ms_p99, 2) : null,
      acked_of_sent: r.expected_acks ? round(r.acks / Math.max(1, r.expected_acks), 4) : null,
      storage_jobs_per_commit: jobsPerCommit,
      server_cpu_percent: Math.round(((at.drain.cpu - at.editing.cpu) / window) * 100),
      load_tool_cpu_percent: Math.round(r.tool_cpu_percent),
      server_rss_mib_before_connections: round(rssStart / 1024),
      server_rss_mib_connected: round(at.connected.rss / 1024),
      server_rss_mib_after_load: round(at.drain.rss / 1024),
      documents_diverged: diverged,
      errors: r.errors,
      unexpected_closes: r.unexpected_closes,
      first_error: r.first_error || undefined,
    };
  } finally {
    for (const f of readers) f.ws.terminate();
    if (tool) await tool.release();
    await server.stop();
  }
}

// Other work on a shared machine moves every figure: each workload runs the
// servers in turn REPEAT times and keeps each server's run with the lowest
// p99 latency (convergence failures, errors and closes count from every run).
const REPEAT = Number(args.repeat || 2);
const results = [];
if (!fs.existsSync(LOADGEN)) throw new Error(`no load tool at ${LOADGEN} (build the service-loadgen target)`);
for (const workload of WORKLOADS) {
  const made = makeEdits(workload);
  const best = new Map();
  for (let round = 0; round < REPEAT; round++) {
    for (const kind of SERVERS) {
      const r = await runOne(kind, workload, made);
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
  '| Server | Workload | Edits sent/s of offered | Relayed updates/s | Latency p50 / p99 / p99.9 (ms) | Ack p50 / p99 (ms) | Server CPU | Server RSS connected → after load (MiB) | Load tool CPU | Converged |',
  '|---|---|---|---|---|---|---|---|---|---|',
  ...results.map((r) => `| ${r.server} | ${r.workload} + ${r.idle_connections} idle | ${r.updates_sent_per_second} of ${r.updates_offered_per_second} | ${r.updates_relayed_per_second} (${Math.round(r.relayed_of_expected * 100)} % of expected) | ${r.latency_ms_p50} / ${r.latency_ms_p99} / ${r.latency_ms_p999} | ${ms(r.ack_ms_p50, r.ack_ms_p99)} | ${r.server_cpu_percent} % | ${r.server_rss_mib_connected} → ${r.server_rss_mib_after_load} | ${r.load_tool_cpu_percent} % | ${r.documents_diverged === 0 && r.unexpected_closes === 0 && r.errors === 0 ? 'yes' : `no (${r.documents_diverged} diverged, ${r.unexpected_closes} closes, ${r.errors} errors)`} |`),
];
console.log(rows.join('\n'));
if (args.json) fs.writeFileSync(args.json, JSON.stringify(results, null, 2));
