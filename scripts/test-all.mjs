#!/usr/bin/env node
// Runs every test suite after the build, each with its own runner and closing
// lines, then one summing line "N passed, N failed[, N skipped]". Exits
// non-zero on any failure or when a suite could not run.
//
//   node scripts/test-all.mjs                 every suite
//   node scripts/test-all.mjs browser web     only the named suites
//   node scripts/test-all.mjs --list          the suite names
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const BUILD = process.env.BUILD_DIR ? path.resolve(ROOT, process.env.BUILD_DIR) : path.join(ROOT, 'build');
const SUITE_TIMEOUT_MS = Number(process.env.SUITE_TIMEOUT_S || 1800) * 1000;
const FUZZ_SECONDS = process.env.FUZZ_SECONDS || '60';
const NODE_TEST = ['--test', '--test-timeout=180000', '--test-concurrency=1'];

const hasTests = (dir, pattern = /\.test\.mjs$/) =>
  fs.existsSync(dir) && fs.readdirSync(dir, { recursive: true })
    .some((f) => pattern.test(String(f)) && !String(f).includes('node_modules'));

const counts = { passed: 0, failed: 0, skipped: 0 };
const stripAnsi = (s) => s.replace(/\x1b\[[0-9;]*m/g, '');

/** node --test, in tap or spec form: "# pass 3" / "ℹ pass 3". */
function parseNodeTest(out) {
  const get = (key) => {
    const all = [...out.matchAll(new RegExp(`^(?:#|ℹ) ${key} (\\d+)\\s*$`, 'gm'))];
    return all.length ? Number(all[all.length - 1][1]) : null;
  };
  const pass = get('pass');
  if (pass === null) return null;
  return { passed: pass, failed: (get('fail') ?? 0) + (get('cancelled') ?? 0), skipped: (get('skipped') ?? 0) + (get('todo') ?? 0) };
}

/** ctest: "100% tests passed, 0 tests failed out of 12". */
function parseCtest(out) {
  if (/No tests were found/.test(out)) return { passed: 0, failed: 0, skipped: 0 };
  const m = out.match(/tests passed, (\d+) tests? failed out of (\d+)/);
  if (!m) return null;
  const skipped = [...out.matchAll(/\*\*\*(?:Not Run|Skipped)/g)].length;
  return { passed: Number(m[2]) - Number(m[1]) - skipped, failed: Number(m[1]), skipped };
}

/** vitest: "Tests  2 failed | 40 passed | 1 skipped (43)". */
function parseVitest(out) {
  if (/No test files found/.test(out)) return { passed: 0, failed: 0, skipped: 0 };
  const line = out.split('\n').reverse().find((l) => /^\s*Tests\s+\d/.test(l));
  if (!line) return null;
  const n = (word) => Number(line.match(new RegExp(`(\\d+) ${word}`))?.[1] ?? 0);
  return { passed: n('passed'), failed: n('failed'), skipped: n('skipped') + n('todo') };
}

/** A single command that is one test: exit 0 passes. */
const parseExit = (_out, code) => (code === 0 ? { passed: 1, failed: 0, skipped: 0 } : { passed: 0, failed: 1, skipped: 0 });

const SUITES = [
  {
    name: 'cxx',
    what: 'C++ unit tests (CTest)',
    ready: () => fs.existsSync(path.join(BUILD, 'CTestTestfile.cmake')) || 'the C++ build has not been configured (run make build)',
    cmd: ['ctest', '--test-dir', BUILD, '--output-on-failure', '-j2', '--timeout', '600'],
    parse: parseCtest,
  },
  {
    name: 'crdt-fuzz',
    what: 'CRDT update decoder fuzzing (bounded)',
    present: () => fs.existsSync(path.join(ROOT, 'crdt/fuzz/run-fuzz')),
    cmd: [path.join(ROOT, 'crdt/fuzz/run-fuzz'), FUZZ_SECONDS],
    parse: parseExit,
  },
  {
    name: 'service-fuzz',
    what: 'sync service decoder fuzzing: note frames, awareness, operation JSON (bounded)',
    present: () => fs.existsSync(path.join(ROOT, 'service/fuzz/run-fuzz')),
    cmd: [path.join(ROOT, 'service/fuzz/run-fuzz'), FUZZ_SECONDS],
    parse: parseExit,
  },
  {
    name: 'crdt-js',
    what: 'CRDT differential tests against Yjs (node --test)',
    cwd: path.join(ROOT, 'crdt/tests/js'),
    present: () => hasTests(path.join(ROOT, 'crdt/tests/js')),
    cmd: ['node', ...NODE_TEST],
    env: { CRDT_TOOL: path.join(BUILD, 'crdt/crdt-tool') },
    parse: parseNodeTest,
  },
  {
    name: 'web',
    what: 'web unit tests (Vitest)',
    cwd: path.join(ROOT, 'web'),
    present: () => fs.existsSync(path.join(ROOT, 'web/package.json')),
    cmd: ['./node_modules/.bin/vitest', 'run'],
    env: { NO_COLOR: '1', FORCE_COLOR: '0' },
    parse: parseVitest,
  },
  {
    name: 'protocol',
    what: 'sync service protocol tests (node --test)',
    cwd: path.join(ROOT, 'e2e'),
    present: () => hasTests(path.join(ROOT, 'e2e/protocol')),
    cmd: ['node', ...NODE_TEST, 'protocol/'],
    parse: parseNodeTest,
  },
  {
    name: 'protocol-pg',
    what: 'sync service protocol tests with the service on PostgreSQL (a private server for the run)',
    cwd: path.join(ROOT, 'e2e'),
    present: () => hasTests(path.join(ROOT, 'e2e/protocol')),
    // The hostile-* files test the network thread's defences, whatever the
    // store; their latency bounds are the embedded store's.
    cmd: [path.join(ROOT, 'scripts/with-test-postgres.sh'), 'node', ...NODE_TEST,
      ...(fs.existsSync(path.join(ROOT, 'e2e/protocol')) ? fs.readdirSync(path.join(ROOT, 'e2e/protocol')) : [])
        .filter((f) => f.endsWith('.test.mjs') && !f.startsWith('hostile-')).sort().map((f) => `protocol/${f}`)],
    parse: parseNodeTest,
  },
  {
    name: 'relay',
    what: 'two sync service nodes sharing PostgreSQL, joined by the Redis relay (private servers for the run)',
    cwd: path.join(ROOT, 'e2e'),
    present: () => hasTests(path.join(ROOT, 'e2e/relay')),
    cmd: [path.join(ROOT, 'scripts/with-test-postgres.sh'), path.join(ROOT, 'scripts/with-test-redis.sh'),
      'node', ...NODE_TEST, 'relay/'],
    parse: parseNodeTest,
  },
  {
    name: 'protocol-2nodes',
    what: 'sync service protocol tests against two nodes sharing PostgreSQL and the Redis relay, the clients of each case split across them',
    cwd: path.join(ROOT, 'e2e'),
    present: () => hasTests(path.join(ROOT, 'e2e/protocol')),
    // Every service a protocol file starts is two nodes, its clients taking
    // them in turn (e2e/protocol/service-client.mjs). Left out: the hostile-*
    // files, which test one process's network defences against its own
    // latency bounds. Kept to one node inside their files: signed-tokens (it
    // starts its own process to test key fetching), the memory budget case of
    // uploads (one process's memory) and its second-node case (a node without
    // the relay, by design).
    env: { SCRIBBIX_TEST_NODES: '2' },
    cmd: [path.join(ROOT, 'scripts/with-test-postgres.sh'), path.join(ROOT, 'scripts/with-test-redis.sh'),
      'node', ...NODE_TEST,
      ...(fs.existsSync(path.join(ROOT, 'e2e/protocol')) ? fs.readdirSync(path.join(ROOT, 'e2e/protocol')) : [])
        .filter((f) => f.endsWith('.test.mjs') && !f.startsWith('hostile-')).sort().map((f) => `protocol/${f}`)],
    parse: parseNodeTest,
  },
  {
    name: 'browser',
    what: 'browser end-to-end tests (playwright-core, Chromium)',
    cwd: path.join(ROOT, 'e2e'),
    present: () => hasTests(path.join(ROOT, 'e2e/browser')),
    cmd: ['node', ...NODE_TEST, 'browser/'],
    parse: parseNodeTest,
  },
  {
    name: 'chaos',
    what: 'the chaos test: devices offline, reloads, tab moves and service restarts (seeded runs)',
    cwd: path.join(ROOT, 'e2e'),
    present: () => hasTests(path.join(ROOT, 'e2e/chaos')),
    // Each seeded run takes a minute or two: the file gets more than the usual per-test limit.
    cmd: ['node', '--test', '--test-timeout=600000', '--test-concurrency=1', 'chaos/'],
    parse: parseNodeTest,
  },
  {
    name: 'desktop',
    what: 'desktop tests (Xvfb)',
    cwd: path.join(ROOT, 'e2e'),
    present: () => hasTests(path.join(ROOT, 'e2e/desktop')),
    // A private X server and session bus for the run, never the user's own.
    cmd: ['xvfb-run', '-a', '-s', '-screen 0 1600x1000x24', 'dbus-run-session', '--', 'node', ...NODE_TEST, 'desktop/'],
    parse: parseNodeTest,
  },
  {
    name: 'first-run',
    what: '`make run` as the README gives it, headless and under Xvfb',
    cwd: path.join(ROOT, 'e2e'),
    present: () => hasTests(path.join(ROOT, 'e2e/first-run')),
    // The test starts its own session bus for the desktop app.
    cmd: ['xvfb-run', '-a', '-s', '-screen 0 1600x1000x24', 'node', ...NODE_TEST, 'first-run/'],
    parse: parseNodeTest,
  },
  {
    name: 'bench-smoke',
    what: '`make bench` as the README gives it, every benchmark on small sizes (BENCH_SMOKE)',
    cwd: path.join(ROOT, 'e2e'),
    present: () => fs.existsSync(path.join(ROOT, 'e2e/commands/make-bench.test.mjs')),
    cmd: ['node', '--test', '--test-timeout=1600000', 'commands/make-bench.test.mjs'],
    parse: parseNodeTest,
  },
  {
    name: 'sanitize',
    what: '`make sanitize` as the README gives it: the C++ tests built and run under ASan and UBSan',
    cwd: path.join(ROOT, 'e2e'),
    present: () => fs.existsSync(path.join(ROOT, 'e2e/commands/make-sanitize.test.mjs')),
    cmd: ['node', '--test', '--test-timeout=2500000', 'commands/make-sanitize.test.mjs'],
    parse: parseNodeTest,
  },
  {
    name: 'packages',
    what: '`make package`, then both packages installed with dpkg, checked, started and purged (root)',
    cwd: path.join(ROOT, 'e2e'),
    present: () => hasTests(path.join(ROOT, 'e2e/packages')),
    // The file first runs `make package`: it gets more than the usual limit.
    cmd: ['xvfb-run', '-a', '-s', '-screen 0 1600x1000x24', 'node', '--test', '--test-timeout=1500000', 'packages/'],
    parse: parseNodeTest,
  },
];

function run(suite) {
  return new Promise((resolve) => {
    const child = spawn(suite.cmd[0], suite.cmd.slice(1), {
      cwd: suite.cwd ?? ROOT,
      env: { ...process.env, ...suite.env },
      stdio: ['ignore', 'pipe', 'pipe'],
      detached: true,
    });
    let out = '';
    const onData = (chunk) => { process.stdout.write(chunk); out += chunk; };
    child.stdout.on('data', onData);
    child.stderr.on('data', onData);
    const timer = setTimeout(() => {
      out += `\n[test-all] ${suite.name} timed out after ${SUITE_TIMEOUT_MS / 1000} s\n`;
      // TERM first, so the test harness can stop the servers it started.
      try { process.kill(-child.pid, 'SIGTERM'); } catch { /* gone */ }
      setTimeout(() => {
        try { process.kill(-child.pid, 'SIGKILL'); } catch { /* gone */ }
      }, 10000).unref();
    }, SUITE_TIMEOUT_MS);
    child.on('error', (error) => { out += `\n${error.message}\n`; });
    child.on('close', (code, signal) => {
      clearTimeout(timer);
      resolve({ out: stripAnsi(out), code: code ?? (signal ? 128 : 1) });
    });
  });
}

async function main(args) {
  if (args.includes('--list')) {
    for (const s of SUITES) console.log(`${s.name.padEnd(10)} ${s.what}`);
    return 0;
  }
  const unknown = args.filter((a) => !SUITES.some((s) => s.name === a));
  if (unknown.length) {
    console.error(`unknown suite: ${unknown.join(', ')} (try --list)`);
    return 2;
  }
  const chosen = args.length ? SUITES.filter((s) => args.includes(s.name)) : SUITES;
  const lines = [];
  let broken = false;
  for (const suite of chosen) {
    if (suite.present && !suite.present()) {
      lines.push(`${suite.name.padEnd(10)} no tests yet`);
      continue;
    }
    const ready = suite.ready ? suite.ready() : true;
    if (ready !== true) {
      console.log(`\n[test-all] ${suite.name}: could not run: ${ready}`);
      lines.push(`${suite.name.padEnd(10)} COULD NOT RUN: ${ready}`);
      broken = true;
      continue;
    }
    console.log(`\n[test-all] ── ${suite.what} ──`);
    const started = Date.now();
    const { out, code } = await run(suite);
    const seconds = ((Date.now() - started) / 1000).toFixed(1);
    const result = suite.parse(out, code);
    if (!result) {
      lines.push(`${suite.name.padEnd(10)} COULD NOT RUN (exit ${code}, no result lines) in ${seconds} s`);
      broken = true;
      continue;
    }
    if (code !== 0 && result.failed === 0) {
      // The runner failed outside any test (set-up, a crash after the tests).
      result.failed = 1;
    }
    counts.passed += result.passed;
    counts.failed += result.failed;
    counts.skipped += result.skipped;
    lines.push(`${suite.name.padEnd(10)} ${result.passed} passed, ${result.failed} failed` +
      `${result.skipped ? `, ${result.skipped} skipped` : ''} in ${seconds} s`);
  }
  console.log('\n[test-all] summary');
  for (const line of lines) console.log(`  ${line}`);
  console.log(`${counts.passed} passed, ${counts.failed} failed${counts.skipped ? `, ${counts.skipped} skipped` : ''}`);
  return counts.failed || broken ? 1 : 0;
}

process.exitCode = await main(process.argv.slice(2));
