// `make bench` as the README gives it, with BENCH_SMOKE set so every benchmark
// runs on small sizes: each of them still builds, starts its servers and
// browsers, measures and prints its figures, so a benchmark that broke is seen
// here rather than by the next person who needs its numbers.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { test } from 'node:test';
import { ROOT } from '../harness/index.mjs';

const LIMIT_MS = 1_500_000;

test('make bench runs every benchmark to its figures', { timeout: LIMIT_MS + 60_000 }, async () => {
  const child = spawn('make', ['bench'], {
    cwd: ROOT,
    env: { ...process.env, BENCH_SMOKE: '1' },
    stdio: ['ignore', 'pipe', 'pipe'],
    detached: true,
  });
  let out = '';
  let err = '';
  child.stdout.on('data', (d) => { out += d; });
  child.stderr.on('data', (d) => { err += d; });
  // Ends the whole process group it started, should it hang.
  const timer = setTimeout(() => { try { process.kill(-child.pid, 'SIGKILL'); } catch {} }, LIMIT_MS);
  const code = await new Promise((resolve) => child.on('close', resolve));
  clearTimeout(timer);
  const tail = (s) => s.split('\n').slice(-40).join('\n');
  assert.equal(code, 0, `make bench failed\n--- stdout\n${tail(out)}\n--- stderr\n${tail(err)}`);
  for (const script of ['bench/crdt/run', 'bench/service/run', 'bench/shell/run', 'bench/web/run']) {
    assert.match(out, new RegExp(`== ${script}\\n`), `${script} did not run`);
  }
  assert.doesNotMatch(err, /skipped/, 'a benchmark was skipped');
});
