// Connections a hostile client may open or hold: running out of descriptors,
// too many connections from one address, bodies and frames sent before any
// token is valid, and a stop signal under load. None of them may end the
// process, stall everyone else or swell the memory.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { signIn, startStack } from '../harness/index.mjs';
import {
  api, createNoteIn, createWorkspace, mintId, startServiceProcess, stopServiceProcess,
} from './service-client.mjs';
import { NoteClient, noteSocketUrl } from './note-client.mjs';
import WebSocket from 'ws';
import { bystander, cpuSeconds, duringAttack, residentMiB } from './attack-probe.mjs';
import { signedToken, startKeyServer } from './signed-keys.mjs';

let stack;
const dirs = [];
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

before(async () => {
  stack = await startStack({ withService: false });
});

after(async () => {
  await stack?.stop();
  for (const dir of dirs) fs.rmSync(dir, { recursive: true, force: true });
});

/** A service of its own for one test; `stop()` ends it. */
async function ownService(options) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'scribbix-hostile-conn-'));
  dirs.push(dir);
  const service = await startServiceProcess(stack, dir, options);
  return { ...service, dir, at: { serviceUrl: service.url }, pid: service.child.pid };
}

/** Plain TCP connections to the service, held open until destroyed. */
async function holdConnections(url, count) {
  const { port } = new URL(url);
  const sockets = [];
  for (let i = 0; i < count; i++) {
    sockets.push(await new Promise((resolve) => {
      const s = net.connect({ host: '127.0.0.1', port: Number(port) }, () => resolve(s));
      s.on('error', () => resolve(s));
    }));
  }
  return sockets;
}

test('out of descriptors, the service backs off instead of spinning and accepts again once some are free', async () => {
  let logged = 0;
  const service = await ownService({
    fdLimit: 64, args: ['--max-connections', '10000', '--max-connections-per-address', '0'],
    onLog: (chunk) => { logged += chunk.length; },
  });
  const watcher = await bystander(stack, service.at);
  let held = [];
  try {
    const { cpu, log } = await duringAttack({ pid: service.pid, watcher, maxMiB: 150, what: 'out of descriptors' },
      async () => {
        held = await holdConnections(service.url, 100);
        const cpu0 = cpuSeconds(service.pid);
        const log0 = logged;
        await sleep(3000);
        return { cpu: cpuSeconds(service.pid) - cpu0, log: logged - log0 };
      });
    // Spinning on accept would take the whole 3 s of a core and log all the while.
    assert.ok(cpu < 1.5, `${cpu} CPU seconds in 3 s`);
    assert.ok(log < 2048, `${log} bytes of log in 3 s`);
    for (const s of held) s.destroy();
    held = [];
    let answered = false;
    for (let i = 0; i < 50 && !answered; i++) {
      try {
        answered = (await fetch(`${service.url}/healthz`, { signal: AbortSignal.timeout(1000) })).ok;
      } catch { await sleep(100); }
    }
    assert.ok(answered, 'new connections are accepted again');
  } finally {
    for (const s of held) s.destroy();
    await watcher.close();
    await stopServiceProcess(service);
  }
});

test('SIGTERM under load ends the process within a few seconds, keeping every acknowledged change', async () => {
  const service = await ownService();
  const user = await signIn(stack, { email: `stopper-${mintId(6)}@example.com`, name: 'Stopper' });
  await api(service.at, user, 'POST', '/v1/session');
  const wsId = await createWorkspace(service.at, user, 'Busy');
  const noteIds = await Promise.all([0, 1, 2, 3].map(() => createNoteIn(service.at, wsId, user)));
  const clients = await Promise.all(noteIds.map((id) => NoteClient.open(service.url, id, user)));
  const acked = noteIds.map(() => []);
  const filler = 'x'.repeat(20_000);
  let writing = true;
  const writers = clients.map(async (c, i) => {
    for (let n = 0; writing && n < 100; n++) {
      const marker = `[${i}-${n}]`;
      const seq = c.edit((d) => d.getText('t').insert(0, marker + filler));
      c.next((m) => m?.t === 'ack' && m.seq === seq, 60_000).then(() => acked[i].push(marker), () => {});
      await sleep(15);
    }
  });
  await sleep(1500);
  const started = Date.now();
  service.child.kill('SIGTERM');
  const exit = await service.exited;
  const took = Date.now() - started;
  writing = false;
  await Promise.all(writers);
  for (const c of clients) await c.close();
  assert.ok(took < 6000, `stopped after ${took} ms`);
  assert.deepEqual(exit, { code: 0, signal: null });
  assert.ok(acked.some((a) => a.length > 0), 'some changes were acknowledged before the stop');

  const again = await startServiceProcess(stack, service.dir);
  try {
    for (const [i, noteId] of noteIds.entries()) {
      const reader = await NoteClient.open(again.url, noteId, user, { canWrite: false });
      const text = reader.text();
      await reader.close();
      for (const marker of acked[i]) assert.ok(text.includes(marker), `${marker} was acknowledged but is gone`);
    }
  } finally {
    await stopServiceProcess(again);
  }
});

test('bodies and frames are not read before a token is good, and connections per address are capped', async () => {
  // Certificates that take their time: admission of an RS256 token waits.
  const keys = await startKeyServer((req, res, send) => setTimeout(() => send(), 4000));
  const service = await ownService({ args: ['--firebase-keys', keys.url, '--max-connections-per-address', '40'] });
  const watcher = await bystander(stack, service.at);
  try {
    await duringAttack({ pid: service.pid, watcher, maxMiB: 150, what: 'unauthenticated bytes' }, async () => {
      // Uploads of 8 MiB without a token are refused before their body is read.
      const body = Buffer.alloc(8 << 20, 1);
      const uploads = await Promise.all(Array.from({ length: 24 }, () => fetch(`${service.url}/v1/uploads/noteImage`, {
        method: 'POST', headers: { 'content-type': 'image/png' }, body, signal: AbortSignal.timeout(30_000),
      }).then((r) => r.status, () => 'reset')));
      for (const status of uploads) assert.ok(status === 401 || status === 'reset', String(status));

      // Frames sent while the token check waits for certificates stay with the sender.
      const socket = new WebSocket(`${service.url.replace(/^http/, 'ws')}/v1/note/${mintId(16)}/socket?token=${signedToken()}&clientId=7`);
      socket.on('error', () => {});
      await new Promise((resolve) => socket.once('open', resolve));
      const frame = Buffer.alloc(1 << 20, 2);
      for (let i = 0; i < 40; i++) socket.send(frame);
      await sleep(2000);
      assert.ok(residentMiB(service.pid) < 100, `${residentMiB(service.pid)} MiB while frames wait`);
      socket.terminate();
    });

    // Past the cap, connections from one address are closed unread.
    const held = await duringAttack({ pid: service.pid, watcher, maxMiB: 150, what: 'connections per address' },
      async () => {
        const sockets = await holdConnections(service.url, 100);
        const closed = await Promise.all(sockets.map((s) => new Promise((resolve) => {
          if (s.destroyed) return resolve(true);
          const timer = setTimeout(() => resolve(false), 1500);
          s.once('close', () => { clearTimeout(timer); resolve(true); });
        })));
        assert.ok(closed.filter(Boolean).length >= 60, `${closed.filter(Boolean).length} of 100 closed`);
        return sockets;
      });
    for (const s of held) s.destroy();
    await sleep(200);
    assert.equal((await fetch(`${service.url}/healthz`)).status, 200);
  } finally {
    await watcher.close();
    await stopServiceProcess(service);
    await keys.close();
  }
});

test('frames a member holds half-sent and sockets that stop reading share one memory budget', async () => {
  const service = await ownService({ args: ['--inflight-budget-mib', '24'] });
  const watcher = await bystander(stack, service.at);
  const owner = await signIn(stack, { email: `hoarder-${mintId(6)}@example.com`, name: 'Hoarder' });
  await api(service.at, owner, 'POST', '/v1/session');
  const wsId = await createWorkspace(service.at, owner, 'Hoard');
  // A note takes 64 sockets at most.
  const noteIds = [];
  for (let i = 0; i < 10; i++) noteIds.push(await createNoteIn(service.at, wsId, owner));
  const open = (clientId, noteId = noteIds[clientId % 10]) => new Promise((resolve) => {
    const s = new WebSocket(noteSocketUrl(service.url, noteId, owner.idToken, clientId), { perMessageDeflate: false });
    s.closeCode = null;
    s.on('close', (code) => { s.closeCode = code; });
    s.on('error', () => {});
    s.once('open', () => resolve(s));
    s.once('close', () => resolve(s));
  });
  const sockets = [];
  try {
    // 600 sockets each leave 240 KiB of a frame unfinished: about 140 MiB
    // that would sit in the process until the frames end.
    await duringAttack({ pid: service.pid, watcher, maxMiB: 90, what: 'half-sent frames' }, async () => {
      const piece = Buffer.alloc(60 << 10, 3);
      for (let i = 0; i < 600; i++) {
        const s = await open(1000 + i);
        sockets.push(s);
        for (let k = 0; k < 4 && s.readyState === WebSocket.OPEN; k++) s.send(piece, { binary: true, fin: false });
      }
      await sleep(2000);
    });
    const busy = sockets.filter((s) => s.closeCode === 1013).length;
    const codes = {};
    for (const s of sockets) codes[s.closeCode] = (codes[s.closeCode] ?? 0) + 1;
    assert.ok(busy >= 500, `${busy} of 600 sockets were told to come back later: ${JSON.stringify(codes)}`);
    for (const s of sockets) s.terminate();
    sockets.length = 0;

    // Changes relayed to 60 sockets that read nothing: one shared copy each,
    // and sockets that fall behind are dropped once the budget is spent.
    const readers = [];
    for (let i = 0; i < 60; i++) readers.push(await open(5000 + i, noteIds[0]));
    for (const r of readers) r._socket.pause();
    sockets.push(...readers);
    const writer = await NoteClient.open(service.url, noteIds[0], owner);
    try {
      await duringAttack({ pid: service.pid, watcher, maxMiB: 120, what: 'sockets that stop reading' }, async () => {
        const filler = 'y'.repeat(200_000);
        // 2.8 MB in all: below the note's size limit.
        for (let n = 0; n < 14; n++) {
          const seq = writer.edit((d) => d.getText('t').insert(0, `${n}${filler}`));
          await writer.next((m) => m?.t === 'ack' && m.seq === seq, 30_000);
        }
      });
    } finally {
      await writer.close();
    }
    await sleep(200);
    assert.equal((await fetch(`${service.url}/healthz`)).status, 200);
  } finally {
    for (const s of sockets) s.terminate();
    await watcher.close();
    await stopServiceProcess(service);
  }
});

test('large files that clients ask for and never read share the memory budget', async () => {
  const site = fs.mkdtempSync(path.join(os.tmpdir(), 'scribbix-hostile-site-'));
  dirs.push(site);
  fs.writeFileSync(path.join(site, 'index.html'), '<!doctype html><title>site</title>');
  const big = Buffer.alloc(24 << 20, 7);
  fs.writeFileSync(path.join(site, 'big.bin'), big);
  const service = await ownService({ args: ['--inflight-budget-mib', '64', '--static', site] });
  const watcher = await bystander(stack, service.at);
  const { port } = new URL(service.url);
  const held = [];
  const answers = [];
  try {
    // 30 downloads of 24 MiB whose clients read nothing: about 700 MiB that
    // would wait in the process for as long as the connections last.
    await duringAttack({ pid: service.pid, watcher, maxMiB: 150, what: 'downloads nobody reads' }, async () => {
      for (let i = 0; i < 30; i++) {
        const s = net.connect({ host: '127.0.0.1', port: Number(port) });
        s.on('error', () => {});
        let head = '';
        s.on('data', (chunk) => {
          if (head.length < 64) head += chunk.toString('latin1', 0, 64);
          if (head.length >= 12) { answers[i] = head.slice(9, 12); s.pause(); }
        });
        s.write('GET /big.bin HTTP/1.1\r\nHost: attacker\r\n\r\n');
        held.push(s);
      }
      for (let waited = 0; waited < 30_000 && answers.filter(Boolean).length < 30; waited += 100) await sleep(100);
    });
    const busy = answers.filter((a) => a === '503').length;
    assert.ok(busy >= 25, `${busy} of 30 big answers were refused: ${JSON.stringify(answers)}`);
    // Small answers are not held back.
    assert.equal((await fetch(`${service.url}/index.html`)).status, 200);
  } finally {
    for (const s of held) s.destroy();
  }
  try {
    // Once those clients are gone the file downloads whole.
    await sleep(200);
    const res = await fetch(`${service.url}/big.bin`);
    assert.equal(res.status, 200);
    assert.equal((await res.arrayBuffer()).byteLength, big.length);
  } finally {
    await watcher.close();
    await stopServiceProcess(service);
  }
});
