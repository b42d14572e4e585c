// Measures the shell against the floor; see ./run. Each run starts with a
// fresh home (empty storage), as a first start does.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { makeHome, startSessionBus, waitFor } from '../../e2e/harness/desktop.mjs';
import { freePort } from '../../scripts/stack.mjs';

const argv = process.argv.slice(2);
const opt = (name, fallback) => { const i = argv.indexOf(name); return i >= 0 ? argv[i + 1] : fallback; };
const APP = opt('--app');
const FLOOR = opt('--floor');
const SITE = opt('--site');
const RUNS = Number(opt('--runs', '5'));

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function childrenOf(pid) {
  const out = [];
  let tasks = [];
  try { tasks = fs.readdirSync(`/proc/${pid}/task`); } catch { return out; }
  for (const tid of tasks) {
    try {
      for (const c of fs.readFileSync(`/proc/${pid}/task/${tid}/children`, 'utf8').trim().split(/\s+/)) {
        if (c) out.push(Number(c));
      }
    } catch { /* gone */ }
  }
  return out;
}

function tree(pid) {
  const all = [pid];
  for (const c of childrenOf(pid)) all.push(...tree(c));
  return all;
}

function memoryKiB(pid) {
  const field = (text, name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(text)?.[1] ?? 0);
  try {
    return {
      rss: field(fs.readFileSync(`/proc/${pid}/status`, 'utf8'), 'VmRSS'),
      pss: field(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'), 'Pss'),
      name: fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim(),
    };
  } catch {
    return { rss: 0, pss: 0, name: '?' };
  }
}

async function once(binary, args) {
  const home = makeHome();
  const bus = await startSessionBus(home);
  const env = { ...process.env, ...home.env, DBUS_SESSION_BUS_ADDRESS: bus.address, NO_AT_BRIDGE: '1' };
  const port = await freePort();
  const driver = spawn('/usr/bin/WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], { env, stdio: 'ignore', detached: true });
  const base = `http://127.0.0.1:${port}`;
  const request = async (method, route, body) => {
    const res = await fetch(base + route, { method, body: body && JSON.stringify(body), signal: AbortSignal.timeout(60_000) });
    const json = await res.json();
    if (!res.ok) throw new Error(`${route}: ${json.value?.message}`);
    return json.value;
  };
  try {
    await waitFor(async () => { try { return (await fetch(`${base}/status`)).ok; } catch { return false; } }, { ms: 20_000 });
    const t0 = Date.now();
    const { sessionId } = await request('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
    });
    const exec = (script) => request('POST', `/session/${sessionId}/execute/sync`, { script, args: [] });
    const loadedAt = await waitFor(() => exec(`const t = performance.getEntriesByType('navigation')[0];
      return t && t.loadEventEnd > 0 ? performance.timeOrigin + t.loadEventEnd : null;`), { ms: 30_000, every: 20 });
    await sleep(1500);
    const [uiPid] = childrenOf(driver.pid);
    const processes = tree(uiPid).map(memoryKiB);
    await request('DELETE', `/session/${sessionId}`).catch(() => {});
    return {
      startToLoadMs: loadedAt - t0,
      rssKiB: processes.reduce((s, p) => s + p.rss, 0),
      pssKiB: processes.reduce((s, p) => s + p.pss, 0),
      uiPssKiB: processes[0]?.pss ?? 0,
      processes: processes.map((p) => p.name).join('+'),
    };
  } finally {
    try { process.kill(-driver.pid, 'SIGTERM'); } catch { /* gone */ }
    await sleep(300);
    await bus.stop();
    home.remove();
  }
}

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };

async function measure(name, binary, args) {
  const runs = [];
  for (let i = 0; i < RUNS; i++) runs.push(await once(binary, args));
  return {
    name,
    startToLoadMs: median(runs.map((r) => r.startToLoadMs)),
    startMin: Math.min(...runs.map((r) => r.startToLoadMs)),
    startMax: Math.max(...runs.map((r) => r.startToLoadMs)),
    pssMiB: median(runs.map((r) => r.pssKiB)) / 1024,
    rssMiB: median(runs.map((r) => r.rssKiB)) / 1024,
    uiPssMiB: median(runs.map((r) => r.uiPssKiB)) / 1024,
    sizeMiB: fs.statSync(binary).size / 1048576,
    processes: runs[0].processes,
  };
}

const rows = [
  await measure('scribbix (built-in site)', APP, ['--automation']),
  await measure('floor (same export from disk)', FLOOR, [path.resolve(SITE), '--automation']),
];
const siteMiB = Number(fs.readdirSync(SITE, { recursive: true })
  .map((f) => path.join(SITE, f)).filter((f) => fs.statSync(f).isFile())
  .reduce((s, f) => s + fs.statSync(f).size, 0)) / 1048576;

console.log(`shell benchmark: ${RUNS} runs each, medians; export ${siteMiB.toFixed(1)} MiB on disk`);
console.log('                                   start→load ms (min–max)   PSS MiB   RSS MiB   UI-process PSS   executable MiB');
for (const r of rows) {
  console.log(`${r.name.padEnd(34)} ${String(Math.round(r.startToLoadMs)).padStart(6)} (${Math.round(r.startMin)}–${Math.round(r.startMax)})`
    + `${r.pssMiB.toFixed(1).padStart(14)}${r.rssMiB.toFixed(1).padStart(10)}${r.uiPssMiB.toFixed(1).padStart(17)}${r.sizeMiB.toFixed(2).padStart(17)}`);
}
console.log(`processes measured: ${rows[0].processes} / ${rows[1].processes}`);
