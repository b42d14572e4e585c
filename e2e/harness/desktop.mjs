// Drives the desktop app (build/shell/scribbix-e2e, the shell over the test
// site in e2e/fixtures/desktop-site) through WebKitWebDriver.
//
// Each app gets its own session bus (so parallel test files never meet
// through the single-instance check) and its own HOME and XDG directories
// (storage, desktop entry and URL handlers stay out of the user's own).
// Every process is started on 127.0.0.1 and stopped by its id.
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { freePort, ROOT, startProcess, stopProcess } from '../../scripts/stack.mjs';

const run = promisify(execFile);
const BUILD_DIR = path.resolve(ROOT, process.env.BUILD_DIR || 'build');
export const DESKTOP_TEST_APP = process.env.SCRIBBIX_E2E_APP || path.join(BUILD_DIR, 'shell/scribbix-e2e');
export const DESKTOP_APP = process.env.SCRIBBIX_APP || path.join(BUILD_DIR, 'shell/scribbix');
export const APP_ID = 'com.corvidworks.scribbix';
const WEBDRIVER = '/usr/bin/WebKitWebDriver';
const READY_MS = 30_000;

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Polls `check` until it returns a truthy value or `ms` pass. */
export async function waitFor(check, { ms = 20_000, every = 50, what = 'condition' } = {}) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(every);
  }
}

// Children run in their own process groups, stopped by id, and killed on the
// way out if the test process ends abruptly (scripts/stack.mjs keeps track).
const startChild = (command, args, env) =>
  startProcess(path.basename(command), command, args, { env, replaceEnv: true });
const stopChild = (proc, graceMs = 3000) => stopProcess(proc, graceMs);

const alive = (pid) => { try { process.kill(pid, 0); return true; } catch { return false; } };

/**
 * A private home for the app: HOME and the XDG directories, plus a fake
 * browser registered for http, https and mailto that appends every URL it is
 * given to `opened.log` (so opening a link is observable and opens nothing).
 */
export function makeHome() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'scribbix-desktop-'));
  const env = {
    HOME: dir,
    XDG_DATA_HOME: path.join(dir, 'data'),
    XDG_CONFIG_HOME: path.join(dir, 'config'),
    XDG_CACHE_HOME: path.join(dir, 'cache'),
    XDG_STATE_HOME: path.join(dir, 'state'),
    XDG_RUNTIME_DIR: path.join(dir, 'runtime'),
  };
  for (const d of Object.values(env)) fs.mkdirSync(d, { recursive: true, mode: 0o700 });
  const log = path.join(dir, 'opened.log');
  const recorder = path.join(dir, 'fake-browser.sh');
  fs.writeFileSync(recorder, `#!/bin/sh\nfor u in "$@"; do printf '%s\\n' "$u" >> '${log}'; done\n`, { mode: 0o755 });
  const apps = path.join(env.XDG_DATA_HOME, 'applications');
  fs.mkdirSync(apps, { recursive: true });
  fs.writeFileSync(path.join(apps, 'fake-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=${recorder} %u\n`
    + 'MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n');
  fs.writeFileSync(path.join(env.XDG_CONFIG_HOME, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=fake-browser.desktop\n'
    + 'x-scheme-handler/https=fake-browser.desktop\nx-scheme-handler/mailto=fake-browser.desktop\n');
  return {
    dir,
    env,
    opened: () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n').filter(Boolean) : []),
    remove: () => fs.rmSync(dir, { recursive: true, force: true }),
  };
}

/** A session bus of our own; returns { address, stop() }. */
export async function startSessionBus(home) {
  const bus = startChild('dbus-daemon', ['--session', '--nofork', '--print-address=1',
    `--address=unix:dir=${home.env.XDG_RUNTIME_DIR}`], { ...process.env, ...home.env });
  const address = await waitFor(() => {
    const line = bus.tail[0] ?? '';
    return line.startsWith('unix:') ? line.trim() : null;
  }, { ms: READY_MS, what: 'the session bus' });
  return { address, stop: () => stopChild(bus) };
}

/** The environment the app runs in: private home, bus and display. */
function appEnv(home, busAddress) {
  return {
    ...process.env,
    ...home.env,
    DBUS_SESSION_BUS_ADDRESS: busAddress,
    NO_AT_BRIDGE: '1',
    GTK_A11Y: 'none',
  };
}

/**
 * Starts the app under WebKitWebDriver and opens a session on its main
 * window. Options: app (executable), args (more arguments, e.g. a deep
 * link), home (reuse a home from makeHome() to keep storage).
 */
export async function startDesktop({ app = DESKTOP_TEST_APP, args = [], home } = {}) {
  if (!fs.existsSync(app)) throw new Error(`${app} is missing: build it first (cmake --build build --target ${path.basename(app)})`);
  const ownHome = !home;
  home ??= makeHome();
  const bus = await startSessionBus(home);
  const env = appEnv(home, bus.address);
  const port = await freePort();
  const driver = startChild(WEBDRIVER, [`--port=${port}`, '--host=127.0.0.1'], env);
  const base = `http://127.0.0.1:${port}`;
  let sessionId = null;

  const request = async (method, route, body) => {
    const res = await fetch(`${base}${route}`, {
      method,
      headers: body ? { 'content-type': 'application/json' } : {},
      body: body ? JSON.stringify(body) : undefined,
      signal: AbortSignal.timeout(60_000),
    });
    const json = await res.json();
    if (!res.ok) throw new Error(`${method} ${route}: ${json.value?.error}: ${json.value?.message}`);
    return json.value;
  };
  const stop = async () => {
    const pid = await appPid().catch(() => null);
    if (sessionId) await request('DELETE', `/session/${sessionId}`).catch(() => {});
    sessionId = null;
    await stopChild(driver);
    // The app ends with its session; wait so that its storage is closed
    // before another run opens it.
    if (pid) await waitFor(() => !alive(pid), { ms: 10_000, what: 'the app to exit' }).catch(() => {});
    await bus.stop();
    if (ownHome) home.remove();
  };
  async function appPid() {
    const { stdout } = await run('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus',
      '--object-path', '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.GetConnectionUnixProcessID', APP_ID],
    { env });
    return Number(/\d+/.exec(stdout.replace(/^\(uint32 /, ''))[0]);
  }

  try {
    await waitFor(async () => {
      try { return (await fetch(`${base}/status`)).ok; } catch { return false; }
    }, { ms: READY_MS, what: 'WebKitWebDriver' });
    const session = await request('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: app, args: ['--automation', ...args] } } },
    });
    sessionId = session.sessionId;
  } catch (error) {
    await stop();
    throw new Error(`${error.message}\n${driver.tail.join('\n')}`);
  }

  const s = (route) => `/session/${sessionId}${route}`;
  return {
    home,
    env,
    appPid,
    stop,
    /** Runs a function body in the page; `arguments` holds args. */
    exec: (script, ...args) => request('POST', s('/execute/sync'), { script, args }),
    /** Like exec; the body calls arguments[arguments.length - 1] with the result. */
    execAsync: (script, ...args) => request('POST', s('/execute/async'), { script, args }),
    /** Calls a shell command from the page: { ok, value } or { ok: false, error }. */
    invoke: (command, commandArgs) => request('POST', s('/execute/async'), {
      script: `const done = arguments[2];
        window.__VELVO_INTERNALS__.invoke(arguments[0], arguments[1]).then(
          (value) => done({ ok: true, value: value === undefined ? null : value }),
          (error) => done({ ok: false, error: error instanceof Error ? error.message : String(error) }));`,
      args: [command, commandArgs ?? {}],
    }),
    url: () => request('GET', s('/url')),
    navigate: (url) => request('POST', s('/url'), { url }),
    element: async (css) => Object.values(await request('POST', s('/element'), { using: 'css selector', value: css }))[0],
    click: (elementId) => request('POST', s(`/element/${elementId}/click`), {}),
    actions: (actions) => request('POST', s('/actions'), { actions }),
    releaseActions: () => request('DELETE', s('/actions')),
    closeWindow: () => request('DELETE', s('/window')),
    windowRect: () => request('GET', s('/window/rect')),
    setWindowRect: (rect) => request('POST', s('/window/rect'), rect),
    /** Starts the same app again with these arguments, as the desktop would. */
    secondInvocation: (extraArgs) => run(app, extraArgs, { env, timeout: 20_000 }),
  };
}
