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
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import * as Y from 'yjs';
import {
  commandArgs, cpuSeconds, freePort, IDLE_PER_DOC, makeEdits, pinned as pinnedOn, prepareDocs, PROJECT, Reader, round, rssKiB,
  runLoadTool, serviceBin, sleep, storageFigures, writePlan,
} from './sync-common.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const ROOT = path.resolve(HERE, '../..');

const args = commandArgs();
const BIN = serviceBin(args, ROOT);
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
const LOADGEN = args.loadgen || path.join(path.dirname(path.dirname(BIN)), 'bench/service-loadgen');
const PIN = (args.pin || (os.cpus().length >= 2 ? 'on' : 'off')) === 'on';
const pinned = (core, cmd, argv) => pinnedOn(PIN ? core : null, cmd, argv);

// Starts a server on a free port; resolves once it accepts connections.
async function startServer(kind) {
  const port = await freePort();
  let child, dataDir = null;
  if (kind === 'scribbix') {
    if (!fs.existsSync(BIN)) throw new Error(`no service binary at ${BIN}`);
    dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'scribbix-sync-bench-'));
    // Every client is on 127.0.0.1: no cap per address.
    child = spawn(...pinned(0, BIN, ['--listen', `127.0.0.1:${port}`, '--data', dataDir, '--firebase-project', PROJECT, '--log-level', 'warn',
      '--max-connections-per-address', '0']),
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
    tool = runLoadTool({ loadgen: LOADGEN, ports: [server.port], plan, drainMs: DRAIN_MS, core: PIN ? 1 : null }, (phase) => {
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
  const made = makeEdits(workload, SECONDS);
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
