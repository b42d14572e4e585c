// What the hostile-client tests watch while an attack runs: that the service
// still answers /healthz quickly, that another person's directory operation
// is still acknowledged quickly, and how much memory the process holds.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { Worker } from 'node:worker_threads';
import { api, createNoteIn, createWorkspace, mintId } from './service-client.mjs';
import { signIn } from '../harness/index.mjs';

// Bounds checked during every attack. The machine is shared: a probe may be
// late now and then, so the check is on the 90th percentile, and nothing may
// take longer than STALL_MS.
export const HEALTH_MS = 100;
export const OP_MS = 250;
const STALL_MS = 2000;

/** Resident memory of a process in MiB (0 once it is gone). */
export function residentMiB(pid) {
  try {
    const m = fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(/^VmRSS:\s+(\d+) kB/m);
    return m ? Number(m[1]) / 1024 : 0;
  } catch {
    return 0;
  }
}

/** CPU seconds a process has used so far (user + system). */
export function cpuSeconds(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100;
}

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))];
};

/**
 * Someone unrelated to the attacker with their own workspace and a note in
 * it, made before the attack starts. The probes (a kept-alive HTTP
 * connection and an open workspace socket, made before the attack too, so
 * caps on new connections do not hide a stall) run in a worker thread.
 */
export async function bystander(stack, at) {
  const user = await signIn(stack, { email: `bystander-${mintId(6)}@example.com`, name: 'Bystander' });
  await api(at, user, 'POST', '/v1/session');
  const wsId = await createWorkspace(at, user, 'Elsewhere');
  const noteId = await createNoteIn(at, wsId, user);
  return { serviceUrl: at.serviceUrl, token: user.idToken, wsId, noteId, close: async () => {} };
}

/**
 * Runs `attack()` while probing the service every 50 ms; gives what the
 * attack gave and checks the figures: probes within their bounds (90th
 * percentile), none stalled, and resident memory below `maxMiB`. `pid` is
 * the service's.
 */
export async function duringAttack({ pid, watcher, maxMiB, what }, attack) {
  const worker = new Worker(new URL('./attack-probe-worker.mjs', import.meta.url), {
    workerData: { serviceUrl: watcher.serviceUrl, token: watcher.token, wsId: watcher.wsId, noteId: watcher.noteId, stallMs: STALL_MS },
  });
  const messages = [];
  let wake = () => {};
  worker.on('message', (m) => { messages.push(m); wake(); });
  worker.on('error', (e) => { messages.push({ error: e.message }); wake(); });
  const next = async () => {
    while (!messages.length) await new Promise((resolve) => { wake = resolve; });
    const m = messages.shift();
    if (m.error) throw new Error(`${what}: probe failed: ${m.error}`);
    return m;
  };
  await next();
  let peakMiB = residentMiB(pid);
  const sampling = setInterval(() => { peakMiB = Math.max(peakMiB, residentMiB(pid)); }, 20);
  let result;
  try {
    result = await attack();
  } finally {
    clearInterval(sampling);
    worker.postMessage('stop');
  }
  const { health, ops } = await next();
  await worker.terminate();
  const figures = {
    what,
    probes: health.length,
    healthP90: percentile(health, 0.9), healthMax: Math.max(...health),
    opP90: percentile(ops, 0.9), opMax: Math.max(...ops),
    peakMiB: Math.round(peakMiB),
  };
  console.log(`# ${JSON.stringify(figures)}`);
  assert.ok(figures.healthP90 <= HEALTH_MS && figures.healthMax < STALL_MS, `${what}: /healthz ${JSON.stringify(figures)}`);
  assert.ok(figures.opP90 <= OP_MS && figures.opMax < STALL_MS, `${what}: operation acks ${JSON.stringify(figures)}`);
  assert.ok(figures.peakMiB < maxMiB, `${what}: memory ${JSON.stringify(figures)}`);
  assert.ok(residentMiB(pid) > 0, `${what}: the service is gone`);
  return result;
}
