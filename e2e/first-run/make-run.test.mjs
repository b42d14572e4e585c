// `make run` exactly as the README gives it, on its fixed ports and with its
// data in .data/: the address it prints, a person signing in through the
// emulator's Google page and typing a note, Ctrl-C ending every process it
// started, and the note still there at the next `make run`. With a display,
// the desktop window opens on the stack and closing it stops everything.
//
// A .data/ of the developer's own is set aside for the run and put back.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, afterEach, before, describe, test } from 'node:test';
import { promisify } from 'node:util';
import { launchBrowser, ROOT, signInThroughGooglePage } from '../harness/index.mjs';
import { makeHome, startSessionBus, waitFor } from '../harness/desktop.mjs';

const run = promisify(execFile);
const SITE = 'http://127.0.0.1:8787';
const PORTS = [8787, 9099];
const DATA = path.join(ROOT, '.data');
const RUN_DIR = path.join(ROOT, '.run');
// `make run` first brings the build up to date; after `make test`'s own build
// that is a few seconds, but a cold machine may compile.
const START_MS = 600_000;
const STOP_MS = 60_000;

const portOpen = (port) => new Promise((resolve) => {
  const socket = net.connect({ host: '127.0.0.1', port });
  socket.once('connect', () => { socket.destroy(); resolve(true); });
  socket.once('error', () => resolve(false));
});

/** Live (not zombie) processes by id, with their parents. */
function processTable() {
  const table = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const [state, ppid] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (state !== 'Z' && state !== 'X') table.set(Number(entry), Number(ppid));
    } catch { /* gone meanwhile */ }
  }
  return table;
}

function descendants(root) {
  const table = processTable();
  const found = new Set([root]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, ppid] of table) {
      if (found.has(ppid) && !found.has(pid)) { found.add(pid); grew = true; }
    }
  }
  return found;
}

/** `make run` in its own process group, as a terminal would run it. */
function makeRun(env) {
  const child = spawn('make', ['run'], { cwd: ROOT, env, detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (d) => { output += d; });
  child.stderr.on('data', (d) => { output += d; });
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  let done = false;
  exited.then(() => { done = true; });
  return {
    child,
    exited,
    output: () => output,
    async waitFor(pattern, ms = START_MS) {
      await waitFor(() => done || pattern.test(output), { ms, every: 200, what: `${pattern} from make run` });
      assert.match(output, pattern, `make run ended early:\n${output.slice(-4000)}`);
    },
    /** Ctrl-C in the terminal: SIGINT to the whole foreground group. */
    interrupt: () => process.kill(-child.pid, 'SIGINT'),
    /** After a failure: Ctrl-C, then SIGKILL for whatever it started and left. */
    async cleanUp() {
      if (done) return;
      const started = descendants(child.pid);
      try { process.kill(-child.pid, 'SIGINT'); } catch { /* gone */ }
      await Promise.race([exited, new Promise((r) => setTimeout(r, STOP_MS))]);
      for (const pid of started) {
        try { process.kill(pid, 'SIGKILL'); } catch { /* gone */ }
      }
    },
  };
}

/** Waits for `make run` to end and checks that it took everything with it. */
async function checkAllGone(stack, started) {
  const result = await Promise.race([stack.exited, new Promise((r) => setTimeout(() => r('timeout'), STOP_MS))]);
  assert.notEqual(result, 'timeout', `make run did not stop:\n${stack.output().slice(-4000)}`);
  const alive = () => [...started].filter((pid) => processTable().has(pid));
  await waitFor(() => alive().length === 0, { ms: 15_000, what: 'every started process to end' }).catch(() => {});
  assert.deepEqual(alive(), [], 'processes outlived make run');
  for (const port of PORTS) assert.equal(await portOpen(port), false, `port ${port} still taken`);
  assert.ok(!fs.existsSync(path.join(RUN_DIR, 'stack.pid')), 'the pid file stayed');
  assert.match(stack.output(), /Stopping scribbix/);
}

// A terminal's environment: nothing of the `make test` that runs us.
const terminalEnv = (extra = {}) => {
  const env = { ...process.env, ...extra };
  for (const key of ['MAKEFLAGS', 'MFLAGS', 'MAKELEVEL', 'MAKE_TERMOUT', 'MAKE_TERMERR']) delete env[key];
  return env;
};
const headlessEnv = () => {
  const env = terminalEnv();
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  return env;
};

let busy = null;
let setAside = null;
const running = [];

before(async () => {
  for (const port of PORTS) {
    if (await portOpen(port)) busy = `port ${port} is taken (is a make run up?)`;
  }
  if (busy) return;
  if (fs.existsSync(DATA)) {
    setAside = `${DATA}.set-aside-${process.pid}`;
    fs.renameSync(DATA, setAside);
  }
});

after(async () => {
  for (const stack of running) await stack.cleanUp();
  if (setAside) {
    fs.rmSync(DATA, { recursive: true, force: true });
    fs.renameSync(setAside, DATA);
  }
});

describe('make run', () => {
  const email = 'newcomer@example.com';
  const name = 'Nora Newcomer';
  const typed = `First words ${Date.now()}`;
  let browser;
  before(async () => { browser = await launchBrowser(); });
  after(async () => { await browser?.close(); });
  afterEach(async () => {
    for (const stack of running.splice(0)) await stack.cleanUp();
  });

  test('headless: prints the address; a note typed there survives Ctrl-C and the next run', { timeout: START_MS + 240_000 }, async (t) => {
    if (busy) return t.skip(busy);
    const first = makeRun(headlessEnv());
    running.push(first);
    await first.waitFor(/Open http:\/\/127\.0\.0\.1:8787\/ in a browser/);
    assert.match(first.output(), new RegExp(`Data +${DATA.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}\\n`));

    const context = await browser.newUser({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    const problems = [];
    page.on('pageerror', (e) => problems.push(e.message));
    await page.goto(`${SITE}/`);
    await signInThroughGooglePage(page, () => page.getByRole('button', { name: 'Continue with Google' }).click(), { email, name });
    await page.getByRole('button', { name: /^Workspace: / }).waitFor({ timeout: 30_000 });
    await page.getByRole('button', { name: 'New note' }).click();
    await page.waitForURL((u) => u.pathname === '/w/n/' && u.searchParams.get('n'));
    const noteUrl = page.url();
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Note content');
    await page.keyboard.type(typed);
    await page.locator('[data-sync-status="synced"]').waitFor({ timeout: 30_000 });
    await context.close();
    assert.deepEqual(problems.filter((m) => !/auth\/internal-error/.test(m)), []);

    const started = descendants(first.child.pid);
    assert.ok(started.size >= 4, `expected make, the stack and its servers, saw ${started.size} processes`);
    first.interrupt();
    await checkAllGone(first, started);
    assert.ok(fs.readdirSync(DATA).length > 0, '.data is empty');

    const second = makeRun(headlessEnv());
    running.push(second);
    await second.waitFor(/Open http:\/\/127\.0\.0\.1:8787\/ in a browser/);
    // A fresh browser: what it shows comes from the service, not a device cache.
    const again = await browser.newUser({ viewport: { width: 1280, height: 800 } });
    const page2 = await again.newPage();
    await page2.goto(`${SITE}/`);
    const popup = page2.waitForEvent('popup', { timeout: 15_000 });
    await page2.getByRole('button', { name: 'Continue with Google' }).click();
    const chooser = await popup;
    await chooser.waitForLoadState('domcontentloaded');
    // The account from the first run is still known to the emulator.
    const closed = chooser.waitForEvent('close', { timeout: 15_000 });
    await chooser.getByText(email).first().click();
    await closed;
    await page2.getByRole('button', { name: /^Workspace: / }).waitFor({ timeout: 30_000 });
    await page2.goto(noteUrl);
    await page2.locator('[data-text-note] [data-slate-editor]', { hasText: typed }).waitFor({ timeout: 30_000 });
    await again.close();

    const started2 = descendants(second.child.pid);
    second.interrupt();
    await checkAllGone(second, started2);
  });

  test('with a display: the desktop window opens on the stack; closing it stops everything', { timeout: START_MS + 120_000 }, async (t) => {
    if (busy) return t.skip(busy);
    if (!process.env.DISPLAY) return t.skip('no display');
    const home = makeHome();
    const bus = await startSessionBus(home);
    try {
      const stack = makeRun(terminalEnv({ ...home.env, DBUS_SESSION_BUS_ADDRESS: bus.address, NO_AT_BRIDGE: '1' }));
      running.push(stack);
      await stack.waitFor(/Desktop app +starting/);
      const window = await waitFor(async () => {
        const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--name', '^scribbix$']).catch(() => ({ stdout: '' }));
        return stdout.trim().split('\n')[0];
      }, { ms: 60_000, what: 'the scribbix window' });
      // The page inside has painted: a blank web view has a colour or two.
      await waitFor(async () => {
        const { stdout } = await run('sh', ['-c', `import -window ${window} png:- | identify -format %k -`])
          .catch(() => ({ stdout: '0' }));
        return Number(stdout) > 16;
      }, { ms: 60_000, every: 1000, what: 'the window to show the page' });
      const started = descendants(stack.child.pid);
      await run('xdotool', ['windowactivate', '--sync', window]).catch(() => run('xdotool', ['windowfocus', '--sync', window]));
      await run('xdotool', ['key', '--window', window, 'ctrl+q']);
      await checkAllGone(stack, started);
    } finally {
      await bus.stop();
      home.remove();
    }
  });
});
