// What the hostile-client tests watch while an attack runs: that the service
// still answers /healthz quickly, that another person's directory operation
// is still acknowledged quickly, and how much memory the process holds.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import { api, createNoteIn, createWorkspace, mintId, WorkspaceSocket } from './service-client.mjs';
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
 * Someone unrelated to the attacker with their own workspace, a note in it, an
 * open workspace socket and a kept-alive HTTP connection, all made before the
 * attack starts (so caps on new connections do not hide a stall).
 */
export async function bystander(stack, at) {
  const user = await signIn(stack, { email: `bystander-${mintId(6)}@example.com`, name: 'Bystander' });
  await api(at, user, 'POST', '/v1/session');
  const wsId = await createWorkspace(at, user, 'Elsewhere');
  const noteId = await createNoteIn(at, wsId, user);
  const socket = await WorkspaceSocket.open(at, wsId, user);
  const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  const healthz = () => new Promise((resolve, reject) => {
    const started = performance.now();
    const req = http.get(`${at.serviceUrl}/healthz`, { agent, timeout: STALL_MS * 5 }, (res) => {
      res.resume();
      res.on('end', () => (res.statusCode === 200 ? resolve(performance.now() - started)
        : reject(new Error(`/healthz answered ${res.statusCode}`))));
    });
    req.on('timeout', () => req.destroy(new Error('/healthz did not answer')));
    req.on('error', reject);
  });
  await healthz();
  let n = 0;
  const op = async () => {
    const started = performance.now();
    const answer = await socket.answer(socket.op({ kind: 'note.rename', noteId, title: `Renamed ${++n}` }), STALL_MS * 5);
    assert.equal(answer.t, 'ack', JSON.stringify(answer));
    return performance.now() - started;
  };
  return {
    user, wsId, noteId, healthz, op,
    async close() {
      await socket.close();
      agent.destroy();
    },
  };
}

/**
 * Runs `attack()` while probing the service every 50 ms; gives the figures
 * and checks them: probes within their bounds (90th percentile), none
 * stalled, and resident memory below `maxMiB`. `pid` is the service's.
 */
export async function duringAttack({ pid, watcher, maxMiB, what }, attack) {
  const health = [];
  const ops = [];
  let peakMiB = residentMiB(pid);
  let done = false;
  const probing = (async () => {
    while (!done || health.length < 5) {
      health.push(await watcher.healthz());
      ops.push(await watcher.op());
      peakMiB = Math.max(peakMiB, residentMiB(pid));
      await new Promise((r) => setTimeout(r, 50));
    }
  })();
  const sampling = setInterval(() => { peakMiB = Math.max(peakMiB, residentMiB(pid)); }, 20);
  let result;
  try {
    result = await attack();
  } finally {
    done = true;
    await probing.finally(() => clearInterval(sampling));
  }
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
