// `make bench` as the README gives it, with BENCH_SMOKE set so every benchmark
// runs on small sizes: each of them still builds, starts its servers and
// browsers, measures and prints its figures, so a benchmark that broke is seen
// here rather than by the next person who needs its numbers.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { runMake, tail } from './run-make.mjs';

const LIMIT_MS = 1_500_000;

test('make bench runs every benchmark to its figures', { timeout: LIMIT_MS + 60_000 }, async () => {
  const { code, out, err } = await runMake('bench', { env: { BENCH_SMOKE: '1' }, limitMs: LIMIT_MS });
  // What failed comes first: a long message is cut where it is shown.
  const failures = err.split('\n').filter((line) => /failed|Error/.test(line)).slice(0, 20).join('\n');
  assert.equal(code, 0, `make bench failed\n--- failures\n${failures}\n--- stdout\n${tail(out, 40)}\n--- stderr\n${tail(err, 40)}`);
  for (const script of ['bench/crdt/run', 'bench/service/run', 'bench/shell/run', 'bench/web/run']) {
    assert.match(out, new RegExp(`== ${script}\\n`), `${script} did not run`);
  }
  assert.doesNotMatch(err, /skipped/, 'a benchmark was skipped');
});
