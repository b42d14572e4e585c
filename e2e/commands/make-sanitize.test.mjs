// `make sanitize` as the README gives it: the C++ test executables built again
// with AddressSanitizer and UndefinedBehaviorSanitizer, and every C++ test run
// under them. A memory fault that the optimised build hides fails here.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { runMake, tail } from './run-make.mjs';

const LIMIT_MS = 2_400_000;

test('make sanitize builds the C++ tests under the sanitizers and they pass', { timeout: LIMIT_MS + 60_000 }, async () => {
  const { code, out, err } = await runMake('sanitize', { limitMs: LIMIT_MS });
  assert.equal(code, 0, `make sanitize failed\n--- stdout\n${tail(out, 60)}\n--- stderr\n${tail(err, 60)}`);
  // The run's own closing line: some tests ran, none failed.
  const summary = out.match(/^(\d+) passed, (\d+) failed/m);
  assert.ok(summary, `no summary line\n${tail(out, 60)}`);
  assert.ok(Number(summary[1]) > 0, 'no C++ test ran');
  assert.equal(Number(summary[2]), 0);
});
