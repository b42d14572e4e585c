// `make package` as the README gives it, then the packages on this machine:
// installed with dpkg, their files, the scheme handler the desktop finds, the
// app's window under Xvfb, the service running as its own user from its
// packaged files, and a purge that leaves nothing behind.
//
// Needs root (dpkg). Installs into the system and purges again at the end,
// even when a check fails.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';
import { freePort, ROOT, startProcess, stopProcess } from '../../scripts/stack.mjs';
import { makeHome, startDesktop, waitFor } from '../harness/desktop.mjs';

const run = promisify(execFile);
const BUILD_DIR = path.resolve(ROOT, process.env.BUILD_DIR || 'build');
const OUT = path.join(BUILD_DIR, 'packages');
const APP_ID = 'com.corvidworks.scribbix';
const PACKAGES = ['scribbix', 'scribbix-sync'];
const isRoot = process.getuid?.() === 0;

// Where a package may leave traces. Caches that the system's triggers
// rebuild (icon theme, desktop database, man pages) change in place and are
// not new paths; dpkg's own records are excluded.
const WATCHED = ['/usr/bin', '/usr/share/applications', '/usr/share/icons/hicolor', '/usr/share/metainfo',
  '/usr/share/scribbix-sync', '/usr/share/doc', '/lib/systemd/system', '/etc', '/var/lib'];
const IGNORED = /^\/(var\/lib\/(dpkg|apt|ucf|systemd\/deb-systemd-helper-)|etc\/(ld\.so\.cache|\.pwd\.lock))/;

function listing() {
  const seen = new Set();
  const walk = (dir) => {
    let entries;
    try { entries = fs.readdirSync(dir, { withFileTypes: true }); } catch { return; }
    for (const e of entries) {
      const full = path.join(dir, e.name);
      if (IGNORED.test(full)) continue;
      seen.add(full);
      if (e.isDirectory() && !e.isSymbolicLink()) walk(full);
    }
  };
  for (const dir of WATCHED) walk(dir);
  return seen;
}

const dpkgStatus = async (name) => {
  try {
    const { stdout } = await run('dpkg-query', ['-W', '-f=${db:Status-Abbrev}', name]);
    return stdout.trim();
  } catch {
    return '';
  }
};
const purge = () => run('dpkg', ['--purge', ...PACKAGES]).catch((e) => e);

describe('Debian packages', { skip: !isRoot && 'installing packages needs root' }, () => {
  let manifest;
  let before_;

  // `make package` first brings the build up to date: quick after make test's
  // own build, minutes on a cold one.
  before(async () => {
    for (const name of PACKAGES) {
      assert.equal(await dpkgStatus(name), '', `${name} is installed already: remove it before this test`);
    }
    await run('make', ['--no-print-directory', 'package', `BUILD_DIR=${BUILD_DIR}`],
      { cwd: ROOT, maxBuffer: 64 << 20, timeout: 1_150_000 })
      .catch((e) => { throw new Error(`make package failed:\n${String(e.stdout).slice(-4000)}\n${String(e.stderr).slice(-4000)}`); });
    manifest = JSON.parse(fs.readFileSync(path.join(OUT, 'manifest.json'), 'utf8'));
    before_ = listing();
  }, { timeout: 1_200_000 });

  after(async () => { await purge(); });

  test('make package writes both packages and a manifest that describes them', async () => {
    assert.deepEqual(manifest.packages.map((p) => p.name).sort(), PACKAGES);
    for (const p of manifest.packages) {
      const file = path.join(OUT, p.file);
      assert.equal(fs.statSync(file).size, p.size, p.file);
      const { stdout } = await run('sha256sum', [file]);
      assert.equal(stdout.split(' ')[0], p.sha256, p.file);
      assert.equal(p.version, manifest.version);
      assert.match(p.file, new RegExp(`^${p.name}_${p.version.replace(/\./g, '\\.')}_${p.architecture}\\.deb$`));
    }
  });

  test('the app installs with its entry, scheme handler, icons and metadata, and starts', async () => {
    const deb = path.join(OUT, manifest.packages.find((p) => p.name === 'scribbix').file);
    await run('dpkg', ['-i', deb]);
    assert.equal(await dpkgStatus('scribbix'), 'ii');

    const files = new Set((await run('dpkg', ['-L', 'scribbix'])).stdout.split('\n'));
    assert.ok(files.has('/usr/bin/scribbix'));
    for (const size of [16, 22, 24, 32, 48, 64, 96, 128, 256]) {
      assert.ok(files.has(`/usr/share/icons/hicolor/${size}x${size}/apps/${APP_ID}.png`), `icon ${size}`);
    }
    await run('desktop-file-validate', [`/usr/share/applications/${APP_ID}.desktop`]);
    await run('appstreamcli', ['validate', '--no-net', `/usr/share/metainfo/${APP_ID}.metainfo.xml`]);

    // A person who has never run the app: the desktop hands scribbix: links
    // to the installed entry.
    const home = makeHome();
    try {
      const env = { ...process.env, ...home.env, XDG_DATA_DIRS: '/usr/local/share:/usr/share' };
      const { stdout } = await run('xdg-mime', ['query', 'default', 'x-scheme-handler/scribbix'], { env });
      assert.equal(stdout.trim(), `${APP_ID}.desktop`);

      // The installed app opens its window; with the scheme already handled it
      // writes no entry of its own into the person's home.
      const app = await startDesktop({ app: '/usr/bin/scribbix', home });
      try {
        await waitFor(async () => (await app.exec('return document.readyState')) === 'complete',
          { ms: 30_000, what: 'the page to load' });
        // The built-in site, from the package's executable.
        assert.equal(await app.exec('return location.origin'), 'velvo://localhost');
        assert.match(await app.exec('return document.title'), /scribbix/);
        const rect = await app.windowRect();
        assert.ok(rect.width > 200 && rect.height > 200, JSON.stringify(rect));
      } finally {
        await app.stop();
      }
      assert.ok(!fs.existsSync(path.join(home.env.XDG_DATA_HOME, 'applications', `${APP_ID}.desktop`)),
        'the app wrote its own desktop entry although the package registers the scheme');
    } finally {
      home.remove();
    }
  });

  test('the service installs as its own user and serves its packaged web export', async () => {
    const deb = path.join(OUT, manifest.packages.find((p) => p.name === 'scribbix-sync').file);
    await run('dpkg', ['-i', deb]);
    assert.equal(await dpkgStatus('scribbix-sync'), 'ii');
    const { stdout: passwd } = await run('getent', ['passwd', 'scribbix-sync']);
    assert.match(passwd, /^scribbix-sync:x:\d+:\d+:[^:]*:\/var\/lib\/scribbix-sync:/);
    const data = fs.statSync('/var/lib/scribbix-sync');
    assert.equal(data.uid, Number(passwd.split(':')[2]));
    assert.equal(data.mode & 0o777, 0o750);
    const { stdout: conffiles } = await run('dpkg-query', ['-W', '-f=${Conffiles}', 'scribbix-sync']);
    assert.match(conffiles, /\/etc\/default\/scribbix-sync/);
    await run('systemd-analyze', ['verify', '--man=no', '/lib/systemd/system/scribbix-sync.service'])
      .catch((e) => { throw new Error(`systemd-analyze verify: ${e.stderr || e.message}`); });

    // The unit's command line, as the unit's user, on a port of our own.
    const unit = fs.readFileSync('/lib/systemd/system/scribbix-sync.service', 'utf8');
    const execStart = /^ExecStart=(.*)$/m.exec(unit)[1].split(/\s+/);
    const port = await freePort();
    const service = startProcess('scribbix-sync', 'runuser',
      ['-u', 'scribbix-sync', '--', ...execStart, '--listen', `127.0.0.1:${port}`, '--firebase-project', 'demo-scribbix'],
      { env: { ...process.env, FIREBASE_AUTH_EMULATOR_HOST: '127.0.0.1:1' } });
    try {
      const base = `http://127.0.0.1:${port}`;
      await waitFor(async () => { try { return (await fetch(`${base}/healthz`)).ok; } catch { return false; } },
        { ms: 30_000, what: 'the packaged service' });
      const page = await fetch(`${base}/`);
      assert.equal(page.status, 200);
      assert.equal(await page.text(), fs.readFileSync('/usr/share/scribbix-sync/site/index.html', 'utf8'));
      const db = fs.readdirSync('/var/lib/scribbix-sync');
      assert.ok(db.length > 0, 'the service keeps its data in /var/lib/scribbix-sync');
    } finally {
      await stopProcess(service, 10_000);
    }
  });

  test('purging both leaves nothing behind', async () => {
    const result = await purge();
    assert.ok(!(result instanceof Error), String(result?.stderr ?? result));
    for (const name of PACKAGES) assert.equal(await dpkgStatus(name), '');
    await assert.rejects(run('getent', ['passwd', 'scribbix-sync']));
    const left = [...listing()].filter((p) => !before_.has(p)).sort();
    assert.deepEqual(left, []);
  });
});
