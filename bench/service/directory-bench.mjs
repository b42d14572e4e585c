#!/usr/bin/env node
// Directory throughput of scribbix-sync: 1000 workspace sockets over 100
// workspaces; one writer per workspace sends note renames with a window of
// operations in flight; every operation fans out as a delta to the other nine
// sockets of its workspace. Reports operations per second, op-to-delta
// latency at the other sockets (p50/p99), and resident memory per socket.
//
// The service runs in emulator mode so that the benchmark can mint its own
// unsigned tokens; token checks happen once per connection and request.
import { spawn } from 'node:child_process';
import { randomBytes, randomUUID } from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const WebSocket = createRequire(path.join(ROOT, 'e2e/package.json'))('ws');

const args = Object.fromEntries(process.argv.slice(2).reduce((acc, a, i, all) => {
  if (a.startsWith('--')) acc.push([a.slice(2), all[i + 1]]);
  return acc;
}, []));
const BIN = args.bin || process.env.SCRIBBIX_SYNC || path.join(ROOT, process.env.BUILD_DIR || 'build', 'service/scribbix-sync');
const WORKSPACES = Number(args.workspaces || 100);
const PER_WS = Number(args['sockets-per-workspace'] || 10);
const SECONDS = Number(args.seconds || 10);
const WINDOW = Number(args.window || 4);
const PROJECT = 'demo-bench';
// Browsers always offer permessage-deflate; --deflate off measures without it.
const DEFLATE = (args.deflate ?? 'on') !== 'off';

const ALPHABET = '0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ';
const mint = (n) => Array.from(randomBytes(n), (b) => ALPHABET[b % 62]).join('');
const b64 = (v) => Buffer.from(JSON.stringify(v)).toString('base64url');
function token(uid) {
  const now = Math.floor(Date.now() / 1000);
  return `${b64({ alg: 'none', typ: 'JWT' })}.${b64({
    iss: `https://securetoken.google.com/${PROJECT}`, aud: PROJECT, sub: uid, iat: now, auth_time: now, exp: now + 3600,
    email: `${uid.toLowerCase()}@bench.example`, email_verified: true, name: uid,
  })}.`;
}

async function freePort() {
  const s = net.createServer().listen(0, '127.0.0.1');
  await new Promise((r) => s.once('listening', r));
  const { port } = s.address();
  await new Promise((r) => s.close(r));
  return port;
}

const rssKiB = (pid) => Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
function cpuSeconds(pid) {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100; // utime + stime in clock ticks
}
async function storageFigures(base) {
  const text = await (await fetch(`${base}/metrics`)).text();
  const value = (name) => Number(new RegExp(`^${name} (\\S+)$`, 'm').exec(text)?.[1] ?? 0);
  return { batches: value('scribbix_storage_batches_total'), jobs: value('scribbix_storage_jobs_total') };
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const pct = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))];

async function main() {
  if (!fs.existsSync(BIN)) throw new Error(`no service binary at ${BIN}`);
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'scribbix-bench-'));
  const port = await freePort();
  const base = `http://127.0.0.1:${port}`;
  const service = spawn(BIN, ['--listen', `127.0.0.1:${port}`, '--data', dataDir, '--firebase-project', PROJECT,
    '--log-level', 'warn'], { env: { ...process.env, FIREBASE_AUTH_EMULATOR_HOST: '127.0.0.1:1' }, stdio: 'inherit' });
  const sockets = [];
  try {
    for (let i = 0; ; i++) {
      try { if ((await fetch(`${base}/healthz`)).ok) break; } catch { /* starting */ }
      if (i > 100) throw new Error('service did not start');
      await sleep(100);
    }
    const call = async (uid, method, p, body) => {
      const res = await fetch(`${base}${p}`, {
        method, headers: { authorization: `Bearer ${token(uid)}`, 'content-type': 'application/json' },
        body: body && JSON.stringify(body),
      });
      if (!res.ok) throw new Error(`${method} ${p}: ${res.status} ${await res.text()}`);
      return res.json();
    };

    // Workspaces, each with an owner (the writer) and members who watch.
    const layout = [];
    for (let w = 0; w < WORKSPACES; w++) {
      const owner = `owner${w}`;
      const wsId = mint(8);
      await call(owner, 'POST', '/v1/workspaces', { id: wsId, name: `Bench ${w}` });
      const members = [];
      await Promise.all(Array.from({ length: PER_WS - 1 }, async (_, m) => {
        const uid = `member${w}x${m}`;
        const inv = await call(owner, 'POST', '/v1/invites', { wsId, email: `${uid.toLowerCase()}@bench.example`, role: 'editor' });
        await call(uid, 'POST', `/v1/invites/${inv.id}/accept`);
        members.push(uid);
      }));
      layout.push({ wsId, owner, members, noteId: mint(16) });
    }

    const rssBefore = rssKiB(service.pid);
    const wsBase = base.replace(/^http/, 'ws');
    const open = (wsId, uid) => new Promise((resolve, reject) => {
      const ws = new WebSocket(`${wsBase}/v1/workspace/${wsId}/socket?token=${token(uid)}`, { perMessageDeflate: DEFLATE });
      ws.once('error', reject);
      ws.once('message', (data) => (JSON.parse(data.toString()).t === 'snapshot' ? resolve(ws) : reject(new Error('no snapshot'))));
      sockets.push(ws);
    });
    const latencies = [];
    const sentAt = new Map();
    let deliveries = 0;
    for (const ws of layout) {
      ws.writer = await open(ws.wsId, ws.owner);
      ws.watchers = [];
      for (const uid of ws.members) {
        const s = await open(ws.wsId, uid);
        s.on('message', (data) => {
          const msg = JSON.parse(data.toString());
          if (msg.t !== 'delta' || !msg.notes) return;
          const t0 = sentAt.get(msg.notes[0].title);
          if (t0 !== undefined) {
            latencies.push(performance.now() - t0);
            deliveries++;
          }
        });
        ws.watchers.push(s);
      }
    }
    await sleep(500);
    const rssAfter = rssKiB(service.pid);
    const perSocketKiB = (rssAfter - rssBefore) / sockets.length;

    // Each writer creates its note, then renames it as fast as the window allows.
    await Promise.all(layout.map((ws) => new Promise((resolve) => {
      const opId = randomUUID();
      ws.writer.on('message', function first(data) {
        if (JSON.parse(data.toString()).opId === opId) { ws.writer.off('message', first); resolve(); }
      });
      ws.writer.send(JSON.stringify({ t: 'op', opId, op: { kind: 'note.create', noteId: ws.noteId, folderId: null, noteKind: 'note' } }));
    })));

    let acked = 0, refused = 0, running = true, seq = 0;
    const started = performance.now();
    for (const ws of layout) {
      const sendOne = () => {
        const title = `t${seq++}`;
        sentAt.set(title, performance.now());
        ws.writer.send(JSON.stringify({ t: 'op', opId: randomUUID(), op: { kind: 'note.rename', noteId: ws.noteId, title } }));
      };
      ws.writer.on('message', (data) => {
        const msg = JSON.parse(data.toString());
        if (msg.t === 'ack') acked++;
        else if (msg.t === 'err') refused++;
        else return;
        if (running) sendOne();
      });
      for (let i = 0; i < WINDOW; i++) sendOne();
    }
    const cpu0 = cpuSeconds(service.pid);
    const clientCpu0 = process.cpuUsage();
    const metrics0 = await storageFigures(base);
    await sleep(SECONDS * 1000);
    running = false;
    const cpu1 = cpuSeconds(service.pid);
    const clientCpu = process.cpuUsage(clientCpu0);
    const metrics1 = await storageFigures(base);
    const elapsed = (performance.now() - started) / 1000;
    await sleep(500);
    const rssLoaded = rssKiB(service.pid);

    latencies.sort((a, b) => a - b);
    const result = {
      workspaces: WORKSPACES,
      sockets: sockets.length,
      window_per_writer: WINDOW,
      permessage_deflate: DEFLATE,
      ops_per_second: Math.round(acked / elapsed),
      ops_refused: refused,
      deltas_delivered_per_second: Math.round(deliveries / elapsed),
      latency_ms_p50: Number(pct(latencies, 0.5).toFixed(2)),
      latency_ms_p99: Number(pct(latencies, 0.99).toFixed(2)),
      service_cpu_percent: Math.round(((cpu1 - cpu0) / elapsed) * 100),
      client_cpu_percent: Math.round(((clientCpu.user + clientCpu.system) / 1e6 / elapsed) * 100),
      storage_jobs_per_commit: Number(((metrics1.jobs - metrics0.jobs) / Math.max(1, metrics1.batches - metrics0.batches)).toFixed(1)),
      rss_idle_kib_per_socket: Number(perSocketKiB.toFixed(1)),
      rss_mib_before_sockets: Number((rssBefore / 1024).toFixed(1)),
      rss_mib_with_sockets: Number((rssAfter / 1024).toFixed(1)),
      rss_mib_after_load: Number((rssLoaded / 1024).toFixed(1)),
    };
    console.log(JSON.stringify(result, null, 2));
  } finally {
    for (const s of sockets) s.terminate();
    const exited = new Promise((r) => service.once('exit', r));
    service.kill('SIGTERM');
    await exited;
    fs.rmSync(dataDir, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
