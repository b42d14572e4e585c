#!/usr/bin/env node
// Note sync on one service node and on two: one node on SQLite, one node on
// PostgreSQL, and two nodes sharing that PostgreSQL and joined by the Redis
// relay. Two workloads on two nodes: spread, the clients of every document
// split across the nodes in turn (with four clients per document, two on each
// node), so every update reaches some of its readers only through the relay
// and both nodes apply it; and by document, each document's clients all on
// one node, the documents taking the nodes in turn (as a load balancer that
// hashes the note id would place them): every update still goes out on the
// relay, but the other node holds no socket of its document and applies none.
//
// Each configuration gets rising loads (edits per second over a fixed number
// of documents and editing clients) until the p99 of the relay latency
// reaches the bound (50 ms), a relay or ack goes missing, a document
// diverges or the load tool cannot send the load; its figure is the highest
// load that stayed within. Reported at
// that load: latency, CPU of the node(s) per edit (and of PostgreSQL and
// Redis), resident memory of the node(s), and the two-node figure over the
// one-node one.
//
// PostgreSQL and Redis are the private servers of scripts/with-test-postgres.sh
// and scripts/with-test-redis.sh (SCRIBBIX_TEST_PG, SCRIBBIX_TEST_REDIS); each
// run gets a fresh database, dropped after it. With two or more cores and
// taskset, node i runs on core i; the load tool runs on core 1 beside one
// node and is left to the scheduler beside two, as are PostgreSQL and Redis.
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import * as Y from 'yjs';
import {
  commandArgs, cpuSeconds, freePort, IDLE_PER_DOC, makeEdits, mint, pinned, prepareDocs, PROJECT, Reader, round, rssKiB,
  runLoadTool, serviceBin, sleep, writePlan,
} from './sync-common.mjs';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const ROOT = path.resolve(HERE, '../..');

const args = commandArgs();
const BIN = serviceBin(args, ROOT);
const LOADGEN = args.loadgen || path.join(path.dirname(path.dirname(BIN)), 'bench/service-loadgen');
const PG_STATE = process.env.SCRIBBIX_TEST_PG;
const REDIS_URL = process.env.SCRIBBIX_TEST_REDIS;
const ALL_CONFIGS = {
  sqlite: { name: 'one node, SQLite', nodes: 1, pg: false },
  pg: { name: 'one node, PostgreSQL', nodes: 1, pg: true },
  pg2: { name: 'two nodes, PostgreSQL + Redis relay, every note on both', nodes: 2, pg: true, placement: 'spread' },
  pg2doc: { name: 'two nodes, PostgreSQL + Redis relay, each note on one', nodes: 2, pg: true, placement: 'document' },
};
const CONFIGS = (args.configs || (PG_STATE && REDIS_URL ? 'sqlite,pg,pg2,pg2doc' : 'sqlite')).split(',').map((k) => {
  const c = ALL_CONFIGS[k];
  if (!c) throw new Error(`unknown configuration ${k} (want ${Object.keys(ALL_CONFIGS).join(', ')})`);
  if (c.pg && !PG_STATE) throw new Error(`${k} needs SCRIBBIX_TEST_PG (run under scripts/with-test-postgres.sh)`);
  if (c.nodes > 1 && !REDIS_URL) throw new Error(`${k} needs SCRIBBIX_TEST_REDIS (run under scripts/with-test-redis.sh)`);
  return { key: k, ...c };
});
const DOCS = Number(args.docs || 500);
const CLIENTS = Number(args.clients || 4);
// Offered edits per second, tried in rising order.
const STEPS = (args.steps || '1000,2000,3000,4000,5000,6000,7000,8000,9000,10000,11000,12000').split(',').map(Number);
const IDLE = Number(args.idle ?? 1000);
const SECONDS = Number(args.seconds || 10);
const DRAIN_MS = Number(args.drain || 15000);
const P99_MS = Number(args['p99-ms'] || 50);
if (!(DOCS > 0 && CLIENTS > 1 && STEPS.every((s) => s > 0))) throw new Error('want --docs N, --clients N (2 or more), --steps N,N,...');
const HAS_TASKSET = spawnSync('taskset', ['-c', '0', 'true']).status === 0;
const PIN = (args.pin || (os.cpus().length >= 2 && HAS_TASKSET ? 'on' : 'off')) === 'on';

const pgAdmin = () => fs.readFileSync(path.join(PG_STATE, 'conninfo'), 'utf8').trim();
const psql = (sql) => execFileSync('psql', [pgAdmin(), '-Atq', '-v', 'ON_ERROR_STOP=1', '-c', sql],
  { encoding: 'utf8', timeout: 60_000, stdio: ['ignore', 'pipe', 'pipe'] });

// CPU seconds of the PostgreSQL server: the postmaster and its backends.
function pgCpuSeconds() {
  const root = Number(fs.readFileSync(path.join(PG_STATE, 'pid'), 'utf8'));
  let total = 0;
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const fields = fs.readFileSync(`/proc/${entry}/stat`, 'utf8').split(') ')[1].split(' ');
      if (Number(entry) === root || Number(fields[1]) === root) total += (Number(fields[11]) + Number(fields[12])) / 100;
    } catch { /* gone meanwhile */ }
  }
  return total;
}
function redisCpuSeconds() {
  const info = execFileSync('redis-cli', ['-u', REDIS_URL, 'info', 'cpu'], { encoding: 'utf8', timeout: 10_000 });
  const value = (name) => Number(new RegExp(`^${name}:(\\S+)`, 'm').exec(info)?.[1] ?? 0);
  return value('used_cpu_sys') + value('used_cpu_user');
}

async function stopChild(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((r) => child.once('exit', r));
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), 10_000);
  await exited;
  clearTimeout(timer);
}

// The nodes of a configuration, fresh (a new data folder, a new database);
// resolves once every node is healthy and, with the relay, has heard the others.
async function startNodes(config) {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'scribbix-nodes-bench-'));
  const nodes = [];
  let db = null;
  const stop = async () => {
    await Promise.all(nodes.map((n) => stopChild(n.child)));
    fs.rmSync(dataDir, { recursive: true, force: true });
    if (db) psql(`DROP DATABASE IF EXISTS ${db} WITH (FORCE)`);
  };
  try {
    const extra = [];
    if (config.pg) {
      db = `bench_${mint(12).toLowerCase()}`.replace(/[^a-z0-9_]/g, '0');
      psql(`CREATE DATABASE ${db}`);
      extra.push('--db', pgAdmin().replace(/dbname=\S+/, `dbname=${db}`));
    }
    for (let i = 0; i < config.nodes; i++) {
      const port = await freePort();
      const argv = ['--listen', `127.0.0.1:${port}`, '--data', path.join(dataDir, `node-${i}`), '--firebase-project', PROJECT,
        '--log-level', 'warn', '--max-connections-per-address', '0', ...extra]; // every client is on 127.0.0.1
      if (config.nodes > 1) argv.push('--relay', REDIS_URL, '--node-id', `bench-${i}`);
      fs.mkdirSync(path.join(dataDir, `node-${i}`));
      const child = spawn(...pinned(PIN ? i : null, BIN, argv),
        { env: { ...process.env, FIREBASE_AUTH_EMULATOR_HOST: '127.0.0.1:1' }, stdio: ['ignore', 'inherit', 'inherit'] });
      nodes.push({ child, pid: child.pid, port, base: `http://127.0.0.1:${port}`, kind: 'scribbix' });
    }
    for (const n of nodes) {
      for (let i = 0; ; i++) {
        if (n.child.exitCode !== null) throw new Error(`node on ${n.port} exited while starting`);
        if (await fetch(`${n.base}/healthz`).then((r) => r.ok, () => false)) break;
        if (i > 150) throw new Error(`node on ${n.port} did not start`);
        await sleep(100);
      }
    }
    // Each node has heard another's heartbeat: nothing published from here on is missed.
    for (let i = 0; config.nodes > 1; i++) {
      const heard = await Promise.all(nodes.map(async (n) => {
        const m = await (await fetch(`${n.base}/metrics`)).text();
        return Number(/^scribbix_relay_received_total (\d+)/m.exec(m)?.[1] ?? 0) > 0;
      }));
      if (heard.every(Boolean)) break;
      if (i > 100) throw new Error('the nodes never heard each other over the relay');
      await sleep(100);
    }
    return { nodes, stop };
  } catch (err) {
    await stop();
    throw err;
  }
}

async function runStep(config, step) {
  const made = makeEdits({ docs: DOCS, clients: CLIENTS, rate: step / (DOCS * CLIENTS) }, SECONDS);
  const { nodes, stop } = await startNodes(config);
  let tool = null;
  const readers = [];
  try {
    const idleDocs = Math.ceil(IDLE / IDLE_PER_DOC);
    const docs = await prepareDocs(nodes[0], DOCS + idleDocs);
    const plan = writePlan(nodes[0], docs, made, docs.slice(DOCS));
    const at = {};
    const sample = () => ({
      cpu: nodes.map((n) => cpuSeconds(n.pid)),
      rss: nodes.map((n) => rssKiB(n.pid)),
      pg: config.pg ? pgCpuSeconds() : 0,
      redis: config.nodes > 1 ? redisCpuSeconds() : 0,
    });
    tool = runLoadTool({
      loadgen: LOADGEN, ports: nodes.map((n) => n.port), plan, drainMs: DRAIN_MS,
      core: PIN && config.nodes === 1 ? 1 : null, placement: config.placement,
    }, (phase) => { at[phase] = sample(); });
    const r = await tool.results;
    fs.rmSync(plan, { force: true });

    // Convergence: a fresh client per document, on each node in turn, holds
    // exactly the union of the document's edits.
    let diverged = 0;
    for (let i = 0; i < made.length; i += 50) {
      const part = made.slice(i, i + 50).map((clients, j) => ({ clients, doc: docs[i + j], node: nodes[(i + j) % nodes.length] }));
      const fresh = part.map(({ doc, node }) => new Reader(node, doc));
      readers.push(...fresh);
      const unsynced = new Set(fresh);
      fresh.forEach((f) => f.synced.then(() => unsynced.delete(f), () => {}));
      await Promise.race([Promise.all(fresh.map((f) => f.synced)), sleep(30000)]);
      if (unsynced.size) {
        const on = [...unsynced].map((f) => nodes.indexOf(part[fresh.indexOf(f)].node));
        throw new Error(`${unsynced.size} of ${fresh.length} fresh clients did not sync within 30 s (on node ${[...new Set(on)].join(', ')})`);
      }
      part.forEach(({ clients }, j) => {
        const all = new Y.Doc();
        Y.applyUpdate(all, Y.mergeUpdates(clients.flatMap((c) => c.edits.map((ed) => ed.update))));
        if (fresh[j].text.toString() !== all.getText('t').toString()) diverged++;
      });
      for (const f of fresh) f.ws.terminate();
    }

    const window = r.seconds;
    const sum = (xs) => xs.reduce((a, b) => a + b, 0);
    const nodeCpu = sum(at.drain.cpu) - sum(at.editing.cpu);
    const sent = Math.max(1, r.sent);
    // Why this load is beyond the bound, if it is.
    const missed = r.errors || r.unexpected_closes || diverged ? `${diverged} diverged, ${r.errors} errors, ${r.unexpected_closes} closes`
      : r.deliveries < r.expected || r.acks < r.expected_acks ? 'relays or acks missing'
        : r.latency_ms_p99 >= P99_MS ? `p99 ≥ ${P99_MS} ms`
          : r.sent / window < 0.95 * step ? 'the load tool sent under 95 % of the load' : null;
    return {
      config: config.key,
      offered_edits_per_second: step,
      edits_sent_per_second: Math.round(r.sent / window),
      sent_late_over_5ms: r.late_sends,
      relayed_per_second: Math.round(r.deliveries_in_window / window),
      relayed_of_expected: round(r.deliveries / Math.max(1, r.expected), 4),
      latency_ms_p50: round(r.latency_ms_p50, 2),
      latency_ms_p99: round(r.latency_ms_p99, 2),
      latency_ms_p999: round(r.latency_ms_p999, 2),
      ack_ms_p99: round(r.ack_ms_p99, 2),
      acked_of_sent: round(r.acks / Math.max(1, r.expected_acks), 4),
      node_cpu_percent: at.drain.cpu.map((c, i) => Math.round(((c - at.editing.cpu[i]) / window) * 100)),
      node_cpu_us_per_edit: Math.round((nodeCpu / sent) * 1e6),
      postgres_cpu_us_per_edit: config.pg ? Math.round(((at.drain.pg - at.editing.pg) / sent) * 1e6) : null,
      redis_cpu_us_per_edit: config.nodes > 1 ? Math.round(((at.drain.redis - at.editing.redis) / sent) * 1e6) : null,
      load_tool_cpu_percent: Math.round(r.tool_cpu_percent),
      node_rss_mib_connected: round(sum(at.connected.rss) / 1024),
      node_rss_mib_after_load: round(sum(at.drain.rss) / 1024),
      documents_diverged: diverged,
      errors: r.errors,
      unexpected_closes: r.unexpected_closes,
      first_error: r.first_error || undefined,
      missed,
    };
  } finally {
    for (const f of readers) f.ws.terminate();
    if (tool) await tool.release();
    await stop();
  }
}

if (!fs.existsSync(BIN)) throw new Error(`no service binary at ${BIN}`);
if (!fs.existsSync(LOADGEN)) throw new Error(`no load tool at ${LOADGEN} (build the service-loadgen target)`);
const load = () => os.loadavg().map((x) => x.toFixed(2)).join(' ');
const loadBefore = load();
const best = new Map();
const all = [];
for (const config of CONFIGS) {
  for (const step of STEPS) {
    let r;
    try {
      r = await runStep(config, step);
    } catch (err) {
      // The other set-ups still run; the exit status says the benchmark broke.
      console.error(err);
      process.exitCode = 1;
      r = { config: config.key, offered_edits_per_second: step, missed: `failed: ${err.message}` };
    }
    console.error(JSON.stringify(r));
    all.push(r);
    if (r.missed) break;
    best.set(config.key, r);
  }
}

const top = STEPS[STEPS.length - 1];
const cell = (r, f) => (r ? f(r) : '–');
const lines = [
  `${DOCS} docs × ${CLIENTS} editing clients + ${Math.ceil(IDLE / IDLE_PER_DOC) * IDLE_PER_DOC} idle connections, ${SECONDS} s per load, `
    + `loads ${STEPS.join(', ')} edits/s, bound p99 < ${P99_MS} ms with every relay and ack delivered and every document converged.`,
  PIN ? 'Pinned with taskset: node i on core i; the load tool on core 1 beside one node, unpinned beside two; PostgreSQL and Redis unpinned.'
    : `Not pinned (${HAS_TASKSET ? '--pin off or one core' : 'no taskset'}): the scheduler places every process.`,
  `Load average (1, 5, 15 min): ${loadBefore} before, ${load()} after, on ${os.cpus().length} cores.`,
  '',
  '| Configuration | Highest edits/s within the bound | Latency p50 / p99 / p99.9 (ms) | Ack p99 (ms) | Node CPU per edit (µs) | PostgreSQL / Redis CPU per edit (µs) | Node CPU (%) | Node RSS connected → after load (MiB) |',
  '|---|---|---|---|---|---|---|---|',
  ...CONFIGS.map((c) => {
    // Without a load within the bound, the figures of the lowest one.
    const within = best.get(c.key);
    const r = within ?? all.find((x) => x.config === c.key && x.latency_ms_p99 !== undefined);
    const figure = within ? `${r.offered_edits_per_second}${r.offered_edits_per_second === top ? ' (the highest load tried)' : ''}`
      : `none (${r ? `figures at ${r.offered_edits_per_second}: ${r.missed}` : 'failed'})`;
    return `| ${c.name} | ${figure} | ${cell(r, (x) => `${x.latency_ms_p50} / ${x.latency_ms_p99} / ${x.latency_ms_p999}`)} | ${cell(r, (x) => x.ack_ms_p99)} `
      + `| ${cell(r, (x) => x.node_cpu_us_per_edit)} | ${cell(r, (x) => `${x.postgres_cpu_us_per_edit ?? '–'} / ${x.redis_cpu_us_per_edit ?? '–'}`)} `
      + `| ${cell(r, (x) => x.node_cpu_percent.join(' + '))} | ${cell(r, (x) => `${x.node_rss_mib_connected} → ${x.node_rss_mib_after_load}`)} |`;
  }),
  '',
  '| Configuration | Offered edits/s | Sent/s | p99 (ms) | Relayed of expected | Within |',
  '|---|---|---|---|---|---|',
  ...all.map((r) => `| ${ALL_CONFIGS[r.config].name} | ${r.offered_edits_per_second} | ${r.edits_sent_per_second ?? '–'} | ${r.latency_ms_p99 ?? '–'} `
    + `| ${r.relayed_of_expected === undefined ? '–' : `${Math.round(r.relayed_of_expected * 1000) / 10} %`} | ${r.missed ? `no: ${r.missed}` : 'yes'} |`),
];
// A set-up's figures at its best load, or at its first where none stayed within.
const lowest = (key) => best.get(key) ?? all.find((x) => x.config === key && x.node_cpu_us_per_edit);
const tried = (key) => CONFIGS.some((c) => c.key === key);
for (const twoKey of ['pg2', 'pg2doc'].filter(tried)) {
  const two = best.get(twoKey);
  for (const one of ['pg', 'sqlite'].filter(tried)) {
    const b = best.get(one);
    const ratio = two && b ? two.offered_edits_per_second / b.offered_edits_per_second : null;
    // Two nodes within the bound at the highest load tried: their limit lies beyond it.
    const capped = two?.offered_edits_per_second === top;
    const verdict = ratio === null ? 'no figure' : capped ? `at least ${ratio.toFixed(2)}× (two nodes stayed within at the highest load tried)`
      : `${ratio.toFixed(2)}×, ${ratio >= 1.7 ? 'met' : 'not met'}`;
    lines.push(`${ALL_CONFIGS[twoKey].name} over ${ALL_CONFIGS[one].name}: ${verdict} (goal 1.7×)`);
    // Less moved by other work on the machine than latency: the load each set-up's
    // cores would carry if the nodes' own CPU per edit were all that bound it.
    const [t, o] = [lowest(twoKey), lowest(one)];
    if (t?.node_cpu_us_per_edit && o?.node_cpu_us_per_edit) {
      lines.push(`  by node CPU per edit (${t.node_cpu_us_per_edit} µs on two nodes at ${t.offered_edits_per_second}/s, `
        + `${o.node_cpu_us_per_edit} µs on one at ${o.offered_edits_per_second}/s): `
        + `${((2 * o.node_cpu_us_per_edit) / t.node_cpu_us_per_edit).toFixed(2)}× with each node on a core of its own`);
    }
  }
}
console.log(lines.join('\n'));
if (args.json) fs.writeFileSync(args.json, JSON.stringify(all, null, 2));
