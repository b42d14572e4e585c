// `make sanitize` as the README gives it: the C++ test executables built again
// with AddressSanitizer and UndefinedBehaviorSanitizer, and every C++ test run
// under them. A memory fault that the optimised build hides fails here.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { test } from 'node:test';
import { ROOT } from '../harness/index.mjs';

const LIMIT_MS = 2_400_000;

test('make sanitize builds the C++ tests under the sanitizers and they pass', { timeout: LIMIT_MS + 60_000 }, async () => {
  const child = spawn('make', ['sanitize'], { cwd: ROOT, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
  let out = '';
  let err = '';
  child.stdout.on('data', (d) => { out += d; });
  child.stderr.on('data', (d) => { err += d; });
  // Ends the whole process group it started, should it hang.
  const timer = setTimeout(() => { try { process.kill(-child.pid, 'SIGKILL'); } catch {} }, LIMIT_MS);
  const code = await new Promise((resolve) => child.on('close', resolve));
  clearTimeout(timer);
  const tail = (s) => s.split('\n').slice(-60).join('\n');
  assert.equal(code, 0, `make sanitize failed\n--- stdout\n${tail(out)}\n--- stderr\n${tail(err)}`);
  // The run's own closing line: some tests ran, none failed.
  const summary = out.match(/^(\d+) passed, (\d+) failed/m);
  assert.ok(summary, `no summary line\n${tail(out)}`);
  assert.ok(Number(summary[1]) > 0, 'no C++ test ran');
  assert.equal(Number(summary[2]), 0);
});
