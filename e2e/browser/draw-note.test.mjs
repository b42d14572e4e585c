// Drawing notes in Chromium against the real service and the Auth emulator:
// two members drawing on one canvas and seeing each other's shapes and
// pointers, a zero-size rectangle that is never stored, an image pasted while
// the service is down that shows at once, survives a reload and is uploaded
// when the service is back, a viewer who can pan and zoom but change nothing,
// and the published page drawing it all for a visitor who is not signed in.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { idTokenInPage, launchBrowser, signedInPerson } from '../harness/index.mjs';
import { serviceNote } from '../harness/replicas.mjs';
import { startSiteStack } from '../harness/site-stack.mjs';
import { memberApi } from '../harness/member-api.mjs';

let site, browser;
const problems = [];
// Every request a page makes outside the test's own servers (a CDN font, say).
const outside = [];
const fontRequests = [];

before(async () => {
  site = await startSiteStack();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await site?.stop();
});

function watch(page) {
  page.on('request', (request) => {
    const url = new URL(request.url());
    if (url.protocol === 'data:' || url.protocol === 'blob:') return;
    // Google's API loader is answered inside the test browser (harness/google-api-shim.js).
    if (url.hostname === 'apis.google.com') return;
    if (url.hostname !== '127.0.0.1' && url.hostname !== 'localhost') outside.push(request.url());
    if (url.pathname.startsWith('/excalidraw/fonts/')) fontRequests.push(url.pathname);
  });
}

const person = async (email, name) =>
  ({ ...(await signedInPerson({ browser, siteUrl: site.url, problems, watch }, email, name)), email });

const { api, join } = memberApi(() => site.url);

const drawing = (page) => page.locator('[data-drawing]');
const canvas = (page) => page.locator('[data-drawing] canvas.interactive');
const tool = (page, name) => page.getByRole('toolbar', { name: 'Drawing tools' }).getByRole('button', { name });

/** Waits until the drawing's attribute satisfies `ok`, and returns its value. */
async function until(page, attribute, ok, timeout = 20_000) {
  const deadline = Date.now() + timeout;
  let last = null;
  while (Date.now() < deadline) {
    last = await drawing(page).getAttribute(attribute).catch(() => null);
    if (last !== null && ok(Number(last))) return Number(last);
    await page.waitForTimeout(100);
  }
  assert.fail(`${attribute} never matched; last: ${last}`);
}

/** A drag on the canvas from (x, y) by (dx, dy), in steps, in page coordinates relative to the canvas. */
async function drag(page, x, y, dx, dy) {
  const box = await canvas(page).boundingBox();
  await page.mouse.move(box.x + x, box.y + y);
  await page.mouse.down();
  for (let i = 1; i <= 5; i++) await page.mouse.move(box.x + x + (dx * i) / 5, box.y + y + (dy * i) / 5);
  await page.mouse.up();
}

/** The stored elements and files as the service holds them. */
async function stored(page, noteId) {
  const { doc } = await serviceNote(site.url, noteId, await idTokenInPage(page));
  return {
    elements: [...doc.getMap('drawElements').values()],
    files: [...doc.getMap('drawFiles').values()],
  };
}

async function untilStored(page, noteId, ok, timeout = 30_000) {
  const deadline = Date.now() + timeout;
  let last = null;
  while (Date.now() < deadline) {
    last = await stored(page, noteId).catch(() => null);
    if (last && ok(last)) return last;
    await page.waitForTimeout(300);
  }
  assert.fail(`the service never held the expected drawing; last: ${JSON.stringify(last)?.slice(0, 2000)}`);
}

const live = (elements) => elements.filter((e) => !e.isDeleted);

/** Pastes a 64 × 64 PNG made in the page onto the focused canvas. */
async function pasteImage(page) {
  await page.evaluate(async () => {
    const c = document.createElement('canvas');
    c.width = 64;
    c.height = 64;
    const g = c.getContext('2d');
    g.fillStyle = '#d33';
    g.fillRect(0, 0, 64, 64);
    const blob = await new Promise((resolve) => c.toBlob(resolve, 'image/png'));
    const data = new DataTransfer();
    data.items.add(new File([blob], 'red.png', { type: 'image/png' }));
    document.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  });
}

describe('a drawing shared by two members and a viewer', () => {
  let ann, bob, cy, wsId, noteId, notePath;

  before(async () => {
    [ann, bob, cy] = await Promise.all([
      person('ann.draw@example.com', 'Ann Archer'),
      person('bob.draw@example.com', 'Bob Baker'),
      person('cy.draw@example.com', 'Cy Clark'),
    ]);
    await ann.page.waitForURL((u) => u.pathname.startsWith('/w') && u.searchParams.get('w'));
    wsId = new URL(ann.page.url()).searchParams.get('w');
    await join(ann, bob, wsId, 'editor');
    await join(ann, cy, wsId, 'viewer');
  });
  after(async () => {
    for (const p of [ann, bob, cy]) await p?.context.close();
    assert.deepEqual(problems, []);
    assert.deepEqual(outside, []);
  });

  test('two members draw on one canvas and see each other\'s shapes and pointers; nothing of zero size is stored', async () => {
    const { page } = ann;
    await page.getByText('Nothing here yet. The buffer is empty.').waitFor();
    await page.getByRole('button', { name: 'New…' }).click();
    await page.getByRole('menuitem', { name: 'Drawboard' }).click();
    await page.waitForURL((u) => u.pathname === '/w/n/' && u.searchParams.get('n'));
    noteId = new URL(page.url()).searchParams.get('n');
    notePath = `/w/n/?w=${wsId}&n=${noteId}`;
    await canvas(page).waitFor();

    // The tools sit in the page header, named with their keys; the active one is marked.
    await tool(page, 'Select — 1').waitFor();
    assert.equal(await tool(page, 'Select — 1').getAttribute('aria-pressed'), 'true');
    // After a click on a tool the keys work on the canvas, and the highlight follows them.
    await tool(page, 'Hand — pan — H').click();
    assert.equal(await tool(page, 'Hand — pan — H').getAttribute('aria-pressed'), 'true');
    await page.keyboard.press('1');
    await page.waitForFunction(() =>
      document.querySelector('[data-drawing-tools] [data-tool="selection"]')?.getAttribute('aria-pressed') === 'true');
    await tool(page, 'Rectangle — 2').click();
    assert.equal(await tool(page, 'Rectangle — 2').getAttribute('aria-pressed'), 'true');
    await drag(page, 350, 150, 160, 100);
    await until(page, 'data-shapes', (n) => n === 1);
    // A click with the rectangle tool makes nothing worth keeping.
    await page.keyboard.press('2');
    assert.equal(await tool(page, 'Rectangle — 2').getAttribute('aria-pressed'), 'true');
    const box = await canvas(page).boundingBox();
    await page.mouse.click(box.x + 600, box.y + 400);
    // Text, which needs the drawing fonts.
    await tool(page, 'Text — 8').click();
    await page.mouse.click(box.x + 350, box.y + 400);
    await page.keyboard.type('Hello board');
    await page.keyboard.press('Escape');
    await until(page, 'data-shapes', (n) => n === 2);

    await bob.page.goto(`${site.url}${notePath}`);
    await until(bob.page, 'data-shapes', (n) => n === 2);
    // Bob draws an ellipse; Ann sees it.
    await tool(bob.page, 'Ellipse — 4').click();
    await drag(bob.page, 600, 150, 120, 90);
    await until(page, 'data-shapes', (n) => n === 3);
    // Each sees the other's pointer once it moves.
    await page.mouse.move(box.x + 700, box.y + 500);
    await page.mouse.move(box.x + 720, box.y + 510);
    await until(bob.page, 'data-pointers', (n) => n === 1);
    const bobBox = await canvas(bob.page).boundingBox();
    await bob.page.mouse.move(bobBox.x + 300, bobBox.y + 300);
    await bob.page.mouse.move(bobBox.x + 310, bobBox.y + 320);
    await until(page, 'data-pointers', (n) => n === 1);

    const { elements } = await untilStored(page, noteId, (s) => live(s.elements).length === 3);
    assert.deepEqual(live(elements).map((e) => e.type).sort(), ['ellipse', 'rectangle', 'text']);
    assert.equal(live(elements).find((e) => e.type === 'text').text, 'Hello board');
    // Never stored: a live element of no size.
    assert.deepEqual(elements.filter((e) => !e.isDeleted && !e.points && !e.width && !e.height), []);
    // The fonts came from the export itself.
    assert.ok(fontRequests.some((p) => p.startsWith('/excalidraw/fonts/')), `font requests: ${fontRequests}`);

  });

  test('an image pasted while the service is down shows at once, survives a reload and is uploaded when it is back', async () => {
    const { page } = ann;
    await page.waitForFunction(() => navigator.serviceWorker.ready.then(() => !!navigator.serviceWorker.controller),
      null, { timeout: 60_000 });
    await site.stack.restartService({
      whileDown: async () => {
        await page.locator('[data-sync-status="offline"]').waitFor({ timeout: 30_000 });
        await tool(page, 'Select — 1').click();
        const box = await canvas(page).boundingBox();
        await page.mouse.click(box.x + 800, box.y + 550);
        await pasteImage(page);
        await until(page, 'data-shown-images', (n) => n === 1);
        await page.waitForTimeout(500);
        await page.reload();
        await until(page, 'data-shown-images', (n) => n === 1, 30_000);
      },
    });
    const { files, elements } = await untilStored(page, noteId, (s) => s.files.length === 1, 60_000);
    const image = live(elements).find((e) => e.type === 'image');
    assert.ok(image, 'the image element is stored');
    assert.equal(files[0].id, image.fileId);
    assert.equal(files[0].mimeType, 'image/png');
    assert.equal(typeof files[0].dataURL, 'undefined');
    const res = await fetch(files[0].url);
    assert.equal(res.status, 200);
    assert.equal(res.headers.get('content-type'), 'image/png');
    // Bob gets the picture by its address.
    await until(bob.page, 'data-shown-images', (n) => n === 1, 30_000);
  });

  test('a viewer can pan and zoom but changes nothing, and has no tool bar', async () => {
    const { page } = cy;
    await page.goto(`${site.url}${notePath}`);
    await until(page, 'data-shapes', (n) => n === 4);
    assert.equal(await drawing(page).getAttribute('data-role'), 'viewer');
    assert.equal(await page.getByRole('toolbar', { name: 'Drawing tools' }).count(), 0);
    const uid = JSON.parse(Buffer.from((await idTokenInPage(page)).split('.')[1], 'base64url').toString()).user_id;
    const key = `memoquay-draw-view:${uid}:${noteId}`;
    const before = await stored(page, noteId);

    // A drag pans; keys of the tools do nothing; a wheel with Ctrl zooms.
    await page.keyboard.press('2');
    await drag(page, 300, 300, -150, -100);
    await page.keyboard.press('Delete');
    const box = await canvas(page).boundingBox();
    await page.mouse.move(box.x + 400, box.y + 300);
    await page.keyboard.down('Control');
    await page.mouse.wheel(0, -200);
    await page.keyboard.up('Control');
    await page.waitForFunction((k) => {
      const view = JSON.parse(localStorage.getItem(k) ?? 'null');
      return view && view.x !== 0 && view.zoom !== 1;
    }, key, { timeout: 10_000 });
    assert.equal(await drawing(page).getAttribute('data-shapes'), '4');
    await page.waitForTimeout(1000);
    const after = await stored(page, noteId);
    assert.deepEqual(after.elements.map((e) => [e.id, e.version]).sort(), before.elements.map((e) => [e.id, e.version]).sort());

    // The view is remembered for this person on this browser.
    const view = JSON.parse(await page.evaluate((k) => localStorage.getItem(k), key));
    await page.reload();
    await until(page, 'data-shapes', (n) => n === 4);
    await page.waitForTimeout(500);
    const again = JSON.parse(await page.evaluate((k) => localStorage.getItem(k), key));
    assert.deepEqual(again, view);
  });

  test('the published page shows the drawing with its image to a visitor who is not signed in', async () => {
    await api(ann.page, 'POST', `/v1/notes/${noteId}/publish`, { public: true });
    const stranger = await browser.newUser({ viewport: { width: 1280, height: 800 } });
    try {
      const reader = await stranger.newPage();
      watch(reader);
      reader.on('pageerror', (e) => problems.push(`visitor: ${e.message}`));
      await reader.goto(`${site.url}/p/?u=${wsId}&n=${noteId}`);
      await reader.locator('[data-published-drawing]').waitFor({ timeout: 30_000 });
      await reader.locator('[data-read-only]').waitFor();
      const shapes = async () => Number(await reader.locator('[data-published-drawing]').getAttribute('data-shapes'));
      const images = async () => Number(await reader.locator('[data-published-drawing]').getAttribute('data-shown-images'));
      const deadline = Date.now() + 20_000;
      while (Date.now() < deadline && ((await shapes()) !== 4 || (await images()) !== 1)) await reader.waitForTimeout(200);
      assert.equal(await shapes(), 4);
      assert.equal(await images(), 1);
    } finally {
      await stranger.close();
    }
  });
});
