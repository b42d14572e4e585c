#!/usr/bin/env node
// The local stack: the Firebase Authentication emulator and the sync service
// (which also serves the web export), each on 127.0.0.1.
//
// Used in two ways:
//  - by `make run` as a command (fixed ports, data in .data/, Ctrl-C stops all);
//  - by the test harness as a module: `startStack()` picks free ports and a
//    fresh data directory, and `stop()` ends every process it started by id.
//
// No npm dependencies: this file must work before and without `npm ci`.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { testDatabaseArgs } from './test-postgres.mjs';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
// The test export; WEB_E2E_OUT lets a developer test an export of their own.
export const E2E_EXPORT = process.env.WEB_E2E_OUT ? path.resolve(process.env.WEB_E2E_OUT) : path.join(ROOT, 'build/web-e2e');
export const PROJECT_ID = 'demo-scribbix';
export const DESKTOP_ORIGIN = 'velvo://localhost';
const FIREBASE_BIN = path.join(ROOT, 'scripts/auth-emulator/node_modules/.bin/firebase');
const SERVICE_BIN = process.env.SCRIBBIX_SYNC || path.join(ROOT, 'build/service/scribbix-sync');
const READY_TIMEOUT_MS = 90_000;

// The test export (scripts/build-web e2e) carries these placeholders where the
// local export has fixed addresses; each stack serves a copy with its own ports.
const SITE_PLACEHOLDERS = {
  service: 'http://service.scribbix.invalid',
  share: 'http://share.scribbix.invalid',
  auth: 'auth-emulator.scribbix.invalid:9099',
  // The AI providers' API addresses, each under its own path (scripts/build-web).
  ai: 'http://ai.scribbix.invalid',
};

/** A port that was free on 127.0.0.1 a moment ago. */
export async function freePort() {
  const server = net.createServer();
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  server.close();
  await once(server, 'close');
  return port;
}

async function portInUse(port) {
  return new Promise((resolve) => {
    const socket = net.connect({ host: '127.0.0.1', port });
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Process groups started by this process and not yet stopped. If the process
// ends abruptly (a test runner's timeout sends SIGTERM, Ctrl-C), they are
// killed on the way out so that no server outlives its test.
const liveGroups = new Set();
function killLiveGroups() {
  for (const pid of liveGroups) {
    try { process.kill(-pid, 'SIGKILL'); } catch { /* already gone */ }
  }
  liveGroups.clear();
}
process.on('exit', killLiveGroups);
for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
  process.once(signal, () => {
    // Only when nobody else handles the signal (the `make run` command does).
    if (process.listenerCount(signal) > 0) return;
    killLiveGroups();
    process.kill(process.pid, signal);
  });
}

/**
 * A child process in its own process group, with its output going to `log`
 * (a function taking a line) and a promise that settles when it exits.
 */
export function startProcess(name, command, args, { cwd, env, log, replaceEnv = false }) {
  const child = spawn(command, args, {
    cwd,
    env: replaceEnv ? env : { ...process.env, ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
    detached: true,
  });
  const tail = [];
  const onData = (chunk) => {
    for (const line of chunk.toString().split('\n')) {
      if (!line.trim()) continue;
      tail.push(line);
      if (tail.length > 200) tail.shift();
      log?.(`[${name}] ${line}`);
    }
  };
  child.stdout.on('data', onData);
  child.stderr.on('data', onData);
  if (child.pid) liveGroups.add(child.pid);
  const exited = new Promise((resolve) => {
    child.once('exit', (code, signal) => { liveGroups.delete(child.pid); resolve({ code, signal }); });
    child.once('error', (error) => { liveGroups.delete(child.pid); resolve({ code: -1, signal: null, error }); });
  });
  return { name, child, exited, tail, running: () => child.exitCode === null && child.signalCode === null };
}

/**
 * Ends a process group that we started: SIGTERM, then SIGKILL after a grace
 * period. With `leaderOnly` the first SIGTERM goes to the leader alone, which
 * then closes its own helpers in order (the desktop app lets WebKit flush its
 * storage that way).
 */
export async function stopProcess(proc, graceMs = 5000, { leaderOnly = false } = {}) {
  if (!proc || !proc.running()) return;
  const signalGroup = (signal) => {
    try { process.kill(-proc.child.pid, signal); } catch { /* already gone */ }
  };
  if (leaderOnly) {
    try { proc.child.kill('SIGTERM'); } catch { /* already gone */ }
  } else {
    signalGroup('SIGTERM');
  }
  const timer = sleep(graceMs).then(() => 'timeout');
  if ((await Promise.race([proc.exited, timer])) === 'timeout') {
    signalGroup('SIGKILL');
    await proc.exited;
  }
}

/** Polls `check` until it returns true; fails when the process exits or time runs out. */
async function waitReady(proc, what, check) {
  const deadline = Date.now() + READY_TIMEOUT_MS;
  while (Date.now() < deadline) {
    if (!proc.running()) {
      throw new Error(`${what} exited before it was ready:\n${proc.tail.join('\n')}`);
    }
    try {
      if (await check()) return;
    } catch { /* not listening yet */ }
    await sleep(100);
  }
  throw new Error(`${what} was not ready after ${READY_TIMEOUT_MS / 1000} s:\n${proc.tail.join('\n')}`);
}

async function fetchOk(url, timeoutMs = 2000) {
  const res = await fetch(url, { signal: AbortSignal.timeout(timeoutMs) });
  return res;
}

async function startAuthEmulator({ port, runDir, keepDir, log }) {
  if (!fs.existsSync(FIREBASE_BIN)) {
    throw new Error('The Firebase CLI is missing: run scripts/setup first.');
  }
  // The emulator also reserves a hub and a logging port; give each run its own
  // so that several stacks (parallel test files) never collide.
  const config = {
    emulators: {
      auth: { host: '127.0.0.1', port },
      hub: { host: '127.0.0.1', port: await freePort() },
      logging: { host: '127.0.0.1', port: await freePort() },
      ui: { enabled: false },
      singleProjectMode: true,
    },
  };
  const configFile = path.join(runDir, 'firebase.json');
  fs.writeFileSync(configFile, JSON.stringify(config, null, 2));
  // With `keepDir` the emulator's accounts outlive it (written there when it
  // stops, read back at the next start), so a person who signs in again keeps
  // their uid and with it their workspaces.
  const keep = [];
  if (keepDir) {
    if (fs.existsSync(path.join(keepDir, 'firebase-export-metadata.json'))) keep.push('--import', keepDir);
    keep.push('--export-on-exit', keepDir);
  }
  const proc = startProcess('auth', FIREBASE_BIN,
    ['emulators:start', '--only', 'auth', '--project', PROJECT_ID, '--config', configFile, ...keep], {
      cwd: runDir,
      env: {
        // Keep the CLI's own state out of the user's home and away from other runs.
        XDG_CONFIG_HOME: path.join(runDir, 'config'),
        // The CLI finds "its" running emulators through a file named after the
        // project in the temporary folder; stacks side by side must not share
        // it, or one exports another's accounts.
        TMPDIR: runDir,
        NO_UPDATE_NOTIFIER: '1',
        CI: process.env.CI ?? '',
      },
      log,
    });
  const url = `http://127.0.0.1:${port}`;
  await waitReady(proc, 'The Firebase Auth emulator', async () => {
    const res = await fetchOk(`${url}/`);
    if (!res.ok) return false;
    const body = await res.json();
    return body?.authEmulator?.ready === true;
  });
  return { proc, url, host: `127.0.0.1:${port}` };
}

async function startService({ port, dataDir, staticDir, authHost, runDir, log, extraArgs = [] }) {
  const publicUrl = `http://127.0.0.1:${port}`;
  const args = [
    '--listen', `127.0.0.1:${port}`,
    '--data', dataDir,
    '--cors-origin', publicUrl,
    '--cors-origin', DESKTOP_ORIGIN,
    '--public-url', publicUrl,
    '--firebase-project', PROJECT_ID,
    ...(staticDir ? ['--static', staticDir] : []),
    ...testDatabaseArgs(dataDir),
    ...extraArgs,
  ];
  const proc = startProcess('sync', SERVICE_BIN, args, {
    cwd: runDir,
    env: { FIREBASE_AUTH_EMULATOR_HOST: authHost },
    log,
  });
  await waitReady(proc, 'The sync service', async () => (await fetchOk(`${publicUrl}/healthz`)).ok);
  return { proc, url: publicUrl };
}

/** Copies a test export to `dest`, with the placeholders replaced by real addresses. */
export function prepareSite(srcDir, dest, { serviceUrl, authHost, aiBase }) {
  const replacements = [
    [SITE_PLACEHOLDERS.service, serviceUrl],
    [SITE_PLACEHOLDERS.share, serviceUrl],
    [SITE_PLACEHOLDERS.auth, authHost],
    // Without a stand-in the providers stay unreachable.
    ...(aiBase ? [[SITE_PLACEHOLDERS.ai, aiBase]] : []),
  ];
  fs.cpSync(srcDir, dest, { recursive: true });
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const file = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(file);
      else if (/\.(html|js|mjs|css|json|txt)$/.test(entry.name)) {
        const text = fs.readFileSync(file, 'utf8');
        let out = text;
        for (const [from, to] of replacements) out = out.split(from).join(to);
        if (out !== text) fs.writeFileSync(file, out);
      }
    }
  };
  walk(dest);
  return dest;
}

export function serviceBinaryExists() {
  return fs.existsSync(SERVICE_BIN);
}

/**
 * Starts the stack. Ports default to free ones; the data directory to a fresh
 * temporary one (removed on stop unless the caller chose it). `staticDir` is
 * served as it is; `testSite` (a test export, default build/web-e2e when
 * `testSite` is true) is served as a copy pointed at this stack's ports (and
 * at `aiBase` for the AI providers, when given).
 * Returns { authEmulatorHost, authUrl, serviceUrl, projectId, dataDir,
 * restartService({kill, whileDown}), stop() }.
 * serviceUrl is null while the service has not been built.
 */
export async function startStack({
  dataDir,
  authPort = 0,
  servicePort = 0,
  staticDir,
  testSite,
  aiBase,
  withService = true,
  serviceArgs = [],
  keepAccounts = false,
  log = () => {},
} = {}) {
  const runDir = fs.mkdtempSync(path.join(os.tmpdir(), 'scribbix-stack-'));
  const ownData = !dataDir;
  dataDir = dataDir ? path.resolve(dataDir) : path.join(runDir, 'data');
  fs.mkdirSync(dataDir, { recursive: true });

  const started = [];
  let serviceOptions = null;
  const stop = async () => {
    await Promise.all(started.splice(0).reverse().map((p) => stopProcess(p)));
    fs.rmSync(runDir, { recursive: true, force: true });
    if (ownData) fs.rmSync(dataDir, { recursive: true, force: true });
  };

  try {
    const auth = await startAuthEmulator({
      port: authPort || await freePort(), runDir, log,
      keepDir: keepAccounts ? path.join(dataDir, 'auth-emulator') : undefined,
    });
    started.push(auth.proc);
    let service = null;
    if (withService && serviceBinaryExists()) {
      const port = servicePort || await freePort();
      if (testSite) {
        const src = testSite === true ? E2E_EXPORT : testSite;
        if (!fs.existsSync(src)) throw new Error(`No test export at ${src}: run scripts/build-web e2e.`);
        staticDir = prepareSite(src, path.join(runDir, 'site'),
          { serviceUrl: `http://127.0.0.1:${port}`, authHost: auth.host, aiBase });
      }
      serviceOptions = { port, dataDir, staticDir, authHost: auth.host, runDir, log, extraArgs: serviceArgs };
      service = await startService(serviceOptions);
      started.push(service.proc);
    }
    /**
     * Stops the service (SIGKILL as a crash would, or a clean SIGTERM), runs
     * `whileDown`, then starts it again on the same port and data.
     */
    const restartService = async ({ kill = false, whileDown } = {}) => {
      if (!service) throw new Error('the stack has no service');
      const old = service.proc;
      if (kill) {
        try { process.kill(-old.child.pid, 'SIGKILL'); } catch { /* already gone */ }
        await old.exited;
      } else {
        await stopProcess(old);
      }
      started.splice(started.indexOf(old), 1);
      await whileDown?.();
      service = await startService(serviceOptions);
      started.push(service.proc);
    };
    return {
      authEmulatorHost: auth.host,
      authUrl: auth.url,
      serviceUrl: service?.url ?? null,
      projectId: PROJECT_ID,
      dataDir,
      staticDir,
      processes: started.map((p) => ({ name: p.name, pid: p.child.pid, exited: p.exited })),
      restartService,
      stop,
    };
  } catch (error) {
    await stop();
    throw error;
  }
}

// --- `make run` -------------------------------------------------------------

const RUN_DIR = path.join(ROOT, '.run');
const PID_FILE = path.join(RUN_DIR, 'stack.pid');
export const RUN_PORTS = { auth: 9099, service: 8787 };

function alreadyRunning() {
  try {
    const pid = Number(fs.readFileSync(PID_FILE, 'utf8'));
    if (pid > 0) {
      process.kill(pid, 0);
      return pid;
    }
  } catch { /* no pid file, or that process is gone */ }
  return 0;
}

async function main(argv) {
  const opts = { data: path.join(ROOT, '.data'), static: path.join(ROOT, 'web/out'), app: null };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    // Paths are the caller's, relative to where it ran us; the processes we
    // start run elsewhere.
    if (arg === '--data') opts.data = path.resolve(argv[++i]);
    else if (arg === '--static') opts.static = path.resolve(argv[++i]);
    else if (arg === '--app') opts.app = path.resolve(argv[++i]);
    else {
      console.error(`usage: stack.mjs [--data DIR] [--static DIR] [--app PATH]\nunknown argument: ${arg}`);
      process.exit(2);
    }
  }

  const pid = alreadyRunning();
  if (pid) {
    console.error(`scribbix is already running (process ${pid}): the web app is at http://127.0.0.1:${RUN_PORTS.service}/ .`);
    console.error('Stop that one first (Ctrl-C in its terminal), then run `make run` again.');
    process.exit(1);
  }
  for (const [what, port] of Object.entries(RUN_PORTS)) {
    if (await portInUse(port)) {
      console.error(`Port ${port} on 127.0.0.1 (${what}) is taken by another program; free it and run \`make run\` again.`);
      process.exit(1);
    }
  }
  const madeRunDir = !fs.existsSync(RUN_DIR);
  const madeDataDir = !fs.existsSync(opts.data);
  fs.mkdirSync(RUN_DIR, { recursive: true });
  fs.writeFileSync(PID_FILE, String(process.pid));

  let stack = null;
  let app = null;
  let stopping = false;
  const removeIfEmpty = (dir) => {
    try { fs.rmdirSync(dir); } catch { /* not empty, or already gone */ }
  };
  const shutdown = async (code) => {
    if (stopping) return;
    stopping = true;
    console.log('\nStopping scribbix…');
    await stopProcess(app, 10000, { leaderOnly: true });
    await stack?.stop();
    try { fs.rmSync(PID_FILE); } catch { /* already gone */ }
    // Leave no trace of a run that stored nothing.
    if (madeRunDir) removeIfEmpty(RUN_DIR);
    if (madeDataDir) removeIfEmpty(opts.data);
    process.exit(code);
  };
  process.on('SIGINT', () => shutdown(0));
  process.on('SIGTERM', () => shutdown(0));
  process.on('SIGHUP', () => shutdown(0));

  // The emulator's own chatter is left out; its last lines show if it fails.
  const log = (line) => { if (!line.startsWith('[auth]')) console.log(line); };
  if (!fs.existsSync(opts.static)) {
    console.error(`No web export at ${opts.static}: build it first (make run does).`);
    await shutdown(1);
    return;
  }
  try {
    stack = await startStack({
      dataDir: opts.data,
      authPort: RUN_PORTS.auth,
      servicePort: RUN_PORTS.service,
      staticDir: opts.static,
      keepAccounts: true,
      log,
    });
  } catch (error) {
    console.error(error.message);
    await shutdown(1);
    return;
  }

  console.log('');
  console.log(`  Firebase Auth emulator  http://${stack.authEmulatorHost}/  (project ${PROJECT_ID})`);
  if (stack.serviceUrl) {
    console.log(`  Sync service            ${stack.serviceUrl}/`);
    console.log(`  Data                    ${stack.dataDir}`);
  } else {
    console.log('  Sync service            not built yet');
  }
  for (const p of stack.processes) {
    p.exited.then(({ code, signal }) => {
      if (!stopping) {
        console.error(`${p.name} stopped unexpectedly (${signal ?? `exit ${code}`}).`);
        shutdown(1);
      }
    });
  }

  if (opts.app && fs.existsSync(opts.app) && process.env.DISPLAY) {
    console.log('  Desktop app             starting; close its window or press Ctrl-C to stop everything');
    app = startProcess('app', opts.app, [], { cwd: ROOT, env: {}, log });
    app.exited.then(() => shutdown(0));
  } else if (stack.serviceUrl) {
    console.log(`\n  Open ${stack.serviceUrl}/ in a browser. Ctrl-C stops everything.`);
  } else {
    console.log('\n  Ctrl-C stops everything.');
  }
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  main(process.argv.slice(2));
}
