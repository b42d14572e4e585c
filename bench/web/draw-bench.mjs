#!/usr/bin/env node
// A drawing of 5 000 elements in Debian's Chromium against the real sync
// service and Auth emulator (the test export of the web app), side by side
// with the bare whiteboard component given the same scene without our sync
// layer (the floor).
//
// The scene (rectangles, ellipses, diamonds and free-hand strokes on a grid)
// is written to the note by a client of the note socket; Ann has the drawing
// open at 1280 × 800. Measured, as frame intervals (requestAnimationFrame):
//  - panning with the wheel (p50, p95);
//  - a remote stroke arriving: a second writer draws a free-hand stroke, one
//    new point every 30 ms, while Ann's page shows it (p50, p95);
//  - opening the cached drawing: a reload of the note page, from navigation
//    to the first frame with every element on the board (median);
//  - the page's JavaScript heap after a collection: after the stroke (the
//    drawing made from the workspace page, whose preloaded code stays), and
//    after the last cached open (the drawing opened on its own).
// The floor: the same pan, the same stroke (applied through the component's
// own scene update) and the same heap, on a page holding the component alone
// at the size of the app's canvas. Options: --elements N (5000), --frames N
// (wheel steps and stroke points, 120), --loads N (3), --profile FILE (a V8 CPU
// profile of the remote stroke, for Chromium's DevTools), --profile-open PREFIX
// (CPU profiles of the last cached open, PREFIX-app.cpuprofile and
// PREFIX-floor.cpuprofile), --heap-snapshot PREFIX (heap snapshots after the
// stroke, PREFIX-app.heapsnapshot and PREFIX-floor.heapsnapshot, and after the
// last cached open, PREFIX-app-opened.heapsnapshot and
// PREFIX-floor-opened.heapsnapshot).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import http from 'node:http';
import { once } from 'node:events';
import { idTokenInPage, launchBrowser } from '../../e2e/harness/index.mjs';
import { startSiteStack } from '../../e2e/harness/site-stack.mjs';
import { NoteClient } from '../../e2e/protocol/note-client.mjs';
import { benchArgs, pct, round, signedInBenchPage, spread } from './measure.mjs';

const Y = await import(new URL('../../e2e/node_modules/yjs/dist/yjs.mjs', import.meta.url));
const { build } = await import(new URL('../../e2e/node_modules/esbuild/lib/main.js', import.meta.url));
const HERE = path.dirname(fileURLToPath(import.meta.url));
const WEB_MODULES = path.resolve(HERE, '../../web/node_modules');

const args = benchArgs({ elements: 200, frames: 10, loads: 1 });
const ELEMENTS = Number(args.elements || 5000);
const FRAMES = Number(args.frames || 120);
const LOADS = Number(args.loads || 3);
const ALPHABET = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz';

/** A valid fractional index in drawing order (never ending in "0"). */
const indexOf = (i) => `a0${[2, 1, 0].map((p) => ALPHABET[Math.floor(i / 62 ** p) % 62]).join('')}${ALPHABET[1 + (i % 61)]}`;

function element(i, over = {}) {
  const kinds = ['rectangle', 'ellipse', 'diamond', 'freedraw'];
  const type = kinds[i % kinds.length];
  const col = i % 100;
  const row = Math.floor(i / 100);
  const base = {
    id: `e${String(i).padStart(7, '0')}`, type, x: col * 60, y: row * 60, width: 40, height: 30, angle: 0,
    strokeColor: '#1e1e1e', backgroundColor: i % 3 ? 'transparent' : '#a5d8ff', fillStyle: 'solid', strokeWidth: 2,
    strokeStyle: 'solid', roughness: 1, opacity: 100, groupIds: [], frameId: null, index: indexOf(i),
    roundness: null, seed: 1000 + i, version: 2, versionNonce: 7 + i, isDeleted: false, boundElements: null,
    updated: 1, link: null, locked: false,
  };
  if (type === 'freedraw') {
    Object.assign(base, {
      points: Array.from({ length: 12 }, (_, k) => [k * 3.5, Math.sin(k / 2) * 12]), pressures: [], simulatePressure: true,
      lastCommittedPoint: null,
    });
  }
  return { ...base, ...over };
}

const scene = () => Array.from({ length: ELEMENTS }, (_, i) => element(i));

/** Page-side probes, installed before the page's scripts on every load. */
function probes() {
  window.__bench = { frames: [], recording: false, loadedAt: null };
  let last = null;
  const tick = (t) => {
    if (window.__bench.recording && last !== null) window.__bench.frames.push(t - last);
    last = t;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  const want = () => window.__benchElements;
  new MutationObserver((_m, observer) => {
    const board = document.querySelector('[data-drawing][data-shapes], #board[data-shapes]');
    if (board && Number(board.dataset.shapes) >= want()) {
      observer.disconnect();
      requestAnimationFrame(() => { window.__bench.loadedAt = performance.now(); });
    }
  }).observe(document, { subtree: true, attributes: true, attributeFilter: ['data-shapes'], childList: true });
}

async function recordFrames(page, act) {
  await page.evaluate(() => { window.__bench.frames = []; window.__bench.recording = true; });
  await act();
  return page.evaluate(() => { window.__bench.recording = false; return window.__bench.frames; });
}

async function pan(page, box) {
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  return recordFrames(page, async () => {
    for (let i = 0; i < FRAMES; i++) {
      await page.mouse.wheel(i % 40 < 20 ? 40 : -40, 25 * (i % 2 ? 1 : -1));
      await page.waitForTimeout(16);
    }
  });
}

async function heapMB(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('HeapProfiler.collectGarbage');
  const { usedSize } = await cdp.send('Runtime.getHeapUsage');
  await cdp.detach();
  return round(usedSize / 1024 / 1024);
}

/** Reloads the page `LOADS` times; the last load is profiled under --profile-open. */
async function cachedOpens(page, which) {
  const loads = [];
  for (let i = 0; i < LOADS; i++) {
    const profiler = args['profile-open'] && i === LOADS - 1 ? await page.context().newCDPSession(page) : null;
    if (profiler) {
      await profiler.send('Profiler.enable');
      await profiler.send('Profiler.setSamplingInterval', { interval: 200 });
      await profiler.send('Profiler.start');
    }
    await page.reload();
    await page.waitForFunction(() => window.__bench.loadedAt !== null, null, { timeout: 120_000 });
    loads.push(await page.evaluate(() => window.__bench.loadedAt));
    if (profiler) {
      const { profile } = await profiler.send('Profiler.stop');
      fs.writeFileSync(`${args['profile-open']}-${which}.cpuprofile`, JSON.stringify(profile));
      await profiler.detach();
    }
  }
  return loads;
}

/**
 * The heap of the drawing opened on its own (after the last cached open), once
 * its open has settled: without what the page that created it had loaded.
 */
async function heapAfterOpen(page) {
  await page.waitForTimeout(3000);
  return heapMB(page);
}

async function heapSnapshot(page, which) {
  if (!args['heap-snapshot']) return;
  const cdp = await page.context().newCDPSession(page);
  const out = fs.openSync(`${args['heap-snapshot']}-${which}.heapsnapshot`, 'w');
  cdp.on('HeapProfiler.addHeapSnapshotChunk', ({ chunk }) => fs.writeSync(out, chunk));
  await cdp.send('HeapProfiler.takeHeapSnapshot', { reportProgress: false });
  fs.closeSync(out);
  await cdp.detach();
}

const strokePoints = (n) => Array.from({ length: n }, (_, k) => [k * 4, Math.sin(k / 5) * 30]);

async function measureApp(browser, site) {
  const { context, page } = await signedInBenchPage(browser, site, {
    initScripts: [`window.__benchElements = ${ELEMENTS};`, probes], viewport: { width: 1280, height: 800 },
  });
  await page.getByText('Nothing here yet. The buffer is empty.').waitFor();
  await page.getByRole('button', { name: 'New…' }).click();
  await page.getByRole('menuitem', { name: 'Drawboard' }).click();
  await page.waitForURL((u) => u.pathname === '/w/n/' && u.searchParams.get('n'));
  const noteId = new URL(page.url()).searchParams.get('n');
  await page.locator('[data-drawing] canvas.interactive').waitFor();

  const token = await idTokenInPage(page);
  const writer = await NoteClient.open(site.url, noteId, { idToken: token });
  const seq = writer.edit((doc) => {
    const map = doc.getMap('drawElements');
    for (const e of scene()) map.set(e.id, e);
  });
  await writer.next((m) => m?.t === 'ack' && m.seq === seq, 120_000);
  await page.locator(`[data-drawing][data-shapes="${ELEMENTS}"]`).waitFor({ timeout: 120_000 });
  await page.waitForTimeout(1500);
  const canvas = page.locator('[data-drawing] canvas.interactive');
  const box = await canvas.boundingBox();

  const panning = await pan(page, box);

  // A remote stroke: one more point every 30 ms, each a newer version of the element.
  const strokeId = 'remote-stroke';
  const profiler = args.profile ? await context.newCDPSession(page) : null;
  if (profiler) {
    await profiler.send('Profiler.enable');
    await profiler.send('Profiler.setSamplingInterval', { interval: 200 });
    await profiler.send('Profiler.start');
  }
  const stroke = await recordFrames(page, async () => {
    for (let i = 2; i < FRAMES + 2; i++) {
      writer.edit((doc) => doc.getMap('drawElements').set(strokeId, element(ELEMENTS, {
        id: strokeId, type: 'freedraw', x: 200, y: 200, points: strokePoints(i), pressures: [], simulatePressure: true,
        lastCommittedPoint: null, version: i, versionNonce: 1000 + i, index: indexOf(ELEMENTS),
      })));
      await page.waitForTimeout(30);
    }
    await page.locator(`[data-drawing][data-shapes="${ELEMENTS + 1}"]`).waitFor({ timeout: 30_000 });
  });
  await writer.close();
  if (profiler) {
    const { profile } = await profiler.send('Profiler.stop');
    fs.writeFileSync(args.profile, JSON.stringify(profile));
    await profiler.detach();
  }
  const heap = await heapMB(page);
  await heapSnapshot(page, 'app');

  // Opening the cached drawing.
  await page.waitForTimeout(2500);
  const loads = await cachedOpens(page, 'app');
  const openHeap = await heapAfterOpen(page);
  await heapSnapshot(page, 'app-opened');
  await context.close();
  return { panning, stroke, heap, openHeap, loads, size: { width: Math.round(box.width), height: Math.round(box.height) } };
}

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json' };

/**
 * Serves the floor's files on 127.0.0.1 as cacheable, so that a reload finds
 * its code and scene in the browser's cache, as the app's cached open finds
 * its code in the service worker's cache and its scene on the device.
 */
async function serveCached(dir) {
  const server = http.createServer((req, res) => {
    const name = path.basename(new URL(req.url, 'http://x').pathname) || 'index.html';
    const file = path.join(dir, name);
    if (!fs.existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, {
      'content-type': TYPES[path.extname(name)] ?? 'application/octet-stream',
      'cache-control': name === 'index.html' ? 'no-cache' : 'max-age=3600',
    });
    fs.createReadStream(file).pipe(res);
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); }),
  };
}

async function measureFloor(browser, size) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'scribbix-draw-floor-'));
  let server = null;
  try {
    await build({
      entryPoints: [path.join(HERE, 'draw-floor/main.js')],
      // Split as the app's export is: the component's lazily loaded parts stay out of the first script.
      bundle: true, splitting: true, format: 'esm', target: 'es2022', outdir: dir, logLevel: 'error', minify: true,
      nodePaths: [WEB_MODULES], conditions: ['production'], define: { 'process.env.NODE_ENV': '"production"', 'import.meta.env': '{}' },
      loader: { '.woff2': 'empty' },
    });
    fs.copyFileSync(path.join(HERE, 'draw-floor/index.html'), path.join(dir, 'index.html'));
    fs.writeFileSync(path.join(dir, 'scene.json'), JSON.stringify({ elements: scene(), ...size }));
    server = await serveCached(dir);
    const context = await browser.newUser({ viewport: { width: 1280, height: 800 } });
    await context.addInitScript(`window.__benchElements = ${ELEMENTS};`);
    await context.addInitScript(probes);
    const page = await context.newPage();
    await page.goto(`${server.url}/index.html`);
    await page.locator(`#board[data-shapes="${ELEMENTS}"]`).waitFor({ timeout: 120_000 });
    await page.waitForTimeout(1500);
    const box = await page.locator('#board canvas.interactive').boundingBox();
    const panning = await pan(page, box);
    const stroke = await recordFrames(page, async () => {
      for (let i = 2; i < FRAMES + 2; i++) {
        await page.evaluate(([e]) => {
          const api = window.__bench.api;
          const others = api.getSceneElementsIncludingDeleted().filter((x) => x.id !== e.id);
          api.updateScene({ elements: [...others, e], captureUpdate: 'NEVER' });
        }, [element(ELEMENTS, {
          id: 'remote-stroke', type: 'freedraw', x: 200, y: 200, points: strokePoints(i), pressures: [],
          simulatePressure: true, lastCommittedPoint: null, version: i, versionNonce: 1000 + i, index: indexOf(ELEMENTS),
        })]);
        await page.waitForTimeout(30);
      }
    });
    const heap = await heapMB(page);
    await heapSnapshot(page, 'floor');
    const loads = await cachedOpens(page, 'floor');
    const openHeap = await heapAfterOpen(page);
    await heapSnapshot(page, 'floor-opened');
    await context.close();
    return { panning, stroke, heap, openHeap, loads };
  } finally {
    await server?.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

async function main() {
  const site = await startSiteStack();
  const browser = await launchBrowser();
  try {
    const app = await measureApp(browser, site);
    const floor = await measureFloor(browser, app.size);
    const figures = {
      elements: ELEMENTS,
      ...spread('pan_frame_ms', app.panning, { max: false }),
      ...spread('pan_frame_floor_ms', floor.panning, { max: false }),
      ...spread('remote_stroke_frame_ms', app.stroke, { max: false }),
      ...spread('remote_stroke_frame_floor_ms', floor.stroke, { max: false }),
      cached_open_ms: round(pct(app.loads, 0.5)),
      open_floor_ms: round(pct(floor.loads, 0.5)),
      heap_mb: app.heap,
      heap_floor_mb: floor.heap,
      heap_opened_mb: app.openHeap,
      heap_opened_floor_mb: floor.openHeap,
    };
    figures.pan_p95_vs_floor = round(figures.pan_frame_ms_p95 / figures.pan_frame_floor_ms_p95);
    figures.stroke_p95_vs_floor = round(figures.remote_stroke_frame_ms_p95 / figures.remote_stroke_frame_floor_ms_p95);
    console.log(JSON.stringify({ bench: 'web-draw', ...figures }));
  } finally {
    await browser.close();
    await site.stop();
  }
}

await main();
