// The probes of attack-probe.mjs, in a thread of their own: what the attack
// costs the test process never counts as the service's delay.
import assert from 'node:assert/strict';
import http from 'node:http';
import { parentPort, workerData } from 'node:worker_threads';
import { WorkspaceSocket } from './service-client.mjs';

const { serviceUrl, token, wsId, noteId, stallMs } = workerData;
const socket = await WorkspaceSocket.open({ serviceUrl }, wsId, { idToken: token });
const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });

const healthz = () => new Promise((resolve, reject) => {
  const started = performance.now();
  const req = http.get(`${serviceUrl}/healthz`, { agent, timeout: stallMs * 5 }, (res) => {
    res.resume();
    res.on('end', () => (res.statusCode === 200 ? resolve(performance.now() - started)
      : reject(new Error(`/healthz answered ${res.statusCode}`))));
  });
  req.on('timeout', () => req.destroy(new Error('/healthz did not answer')));
  req.on('error', reject);
});
let n = 0;
const op = async () => {
  const started = performance.now();
  const answer = await socket.answer(socket.op({ kind: 'note.rename', noteId, title: `Renamed ${++n}` }), stallMs * 5);
  assert.equal(answer.t, 'ack', JSON.stringify(answer));
  return performance.now() - started;
};

let stopping = false;
parentPort.on('message', (m) => { if (m === 'stop') stopping = true; });
await healthz();
await op();
parentPort.postMessage({ ready: true });
const health = [];
const ops = [];
try {
  // At least 20 rounds: the 90th percentile then lets one probe be late
  // (a busy machine), where with 10 it is the slowest probe.
  while (!stopping || health.length < 20) {
    health.push(await healthz());
    ops.push(await op());
    await new Promise((r) => setTimeout(r, 50));
  }
  parentPort.postMessage({ health, ops });
} catch (error) {
  parentPort.postMessage({ error: error.message, health, ops });
} finally {
  await socket.close();
  agent.destroy();
}
