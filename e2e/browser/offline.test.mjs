// The web app offline, in Chromium against the real service: the service
// worker opens it without a network, the last known notes show from the
// device, a cached note opens, and what is typed, made or renamed offline
// survives reloads and reaches the service when the network returns.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { idTokenInPage, signedInPerson } from '../harness/index.mjs';
import { serviceDirectory, serviceNote } from '../harness/replicas.mjs';
import { browserStack } from '../harness/browser-stack.mjs';

const stack = browserStack();
const { problems } = stack;

const content = (page) => page.locator('[data-text-note] [data-slate-editor]');
const status = (page, word) => page.locator(`[data-sync-status="${word}"]`).waitFor({ timeout: 30_000 });
const noteIdOf = (page) => new URL(page.url()).searchParams.get('n');

/** Waits until the device's copy of the workspace directory lists `noteIds`. */
async function directoryCached(page, uid, noteIds) {
  await page.waitForFunction(([name, ids]) => new Promise((resolve) => {
    const req = indexedDB.open(name);
    req.onerror = () => resolve(false);
    req.onsuccess = () => {
      const db = req.result;
      if (!db.objectStoreNames.contains('directories')) { db.close(); resolve(false); return; }
      const all = db.transaction('directories').objectStore('directories').getAll();
      all.onsuccess = () => {
        db.close();
        const cached = new Set(all.result.flatMap((d) => d.notes.map((n) => n.id)));
        resolve(ids.every((id) => cached.has(id)));
      };
    };
  }), [`memoquay-sync:${uid}`, noteIds], { timeout: 15_000, polling: 200 });
}

test('offline, the app opens, shows its notes and opens a cached one; work done offline reaches the service', async () => {
  const ann = await signedInPerson({ browser: stack.browser, siteUrl: stack.url, problems }, 'ann@example.com', 'Ann Archer');
  const { page, context } = ann;
  await page.waitForURL((u) => u.pathname.startsWith('/w'));
  const wsId = new URL(page.url()).searchParams.get('w');
  await page.getByRole('button', { name: 'New note' }).click();
  await page.waitForURL((u) => u.pathname === '/w/n/' && u.searchParams.get('n'));
  const first = noteIdOf(page);
  await content(page).waitFor();
  await page.keyboard.type('Written online.');
  await status(page, 'synced');
  await page.waitForFunction(() => navigator.serviceWorker.ready.then(() => !!navigator.serviceWorker.controller));
  const token = await idTokenInPage(page);
  const uid = JSON.parse(Buffer.from(token.split('.')[1], 'base64url').toString()).user_id;
  await directoryCached(page, uid, [first]);

  await context.setOffline(true);
  await page.reload();
  await content(page).getByText('Written online.').waitFor({ timeout: 15_000 });
  await page.locator(`[data-note-row="${first}"]`).waitFor();
  await status(page, 'offline');
  await content(page).click();
  await page.keyboard.press('Control+End');
  await page.keyboard.type(' Typed offline.');

  await page.getByRole('button', { name: 'New…' }).click();
  await page.getByRole('menuitem', { name: 'Note' }).click();
  await page.waitForURL((u) => u.searchParams.get('n') && u.searchParams.get('n') !== first);
  const second = noteIdOf(page);
  await page.keyboard.press('Escape');
  await content(page).click();
  await page.keyboard.type('Made offline.');
  await page.getByRole('textbox', { name: 'Note title' }).fill('Offline plans');
  await page.waitForTimeout(1000);

  // A reload before the network returns loses nothing.
  await page.reload();
  await content(page).getByText('Made offline.').waitFor({ timeout: 15_000 });
  await page.locator(`[data-note-row="${first}"]`).waitFor();
  await page.locator(`[data-note-row="${second}"]`).getByText('Offline plans').waitFor();

  await context.setOffline(false);
  await status(page, 'synced');
  const directory = await serviceDirectory(stack.url, wsId, await idTokenInPage(page));
  assert.equal(directory.notes.find((n) => n.id === second)?.title, 'Offline plans');
  assert.equal((await serviceNote(stack.url, second, token)).text.trim(), 'Made offline.');
  // The first note's offline words were sent when it was last open; they are there too.
  await page.goto(`${stack.url}/w/n/?w=${wsId}&n=${first}`);
  await status(page, 'synced');
  assert.equal((await serviceNote(stack.url, first, token)).text.trim(), 'Written online. Typed offline.');
  // The offline copy holds the export's files and nothing of the service's API.
  const cached = await page.evaluate(async () => {
    const paths = [];
    for (const name of await caches.keys()) {
      for (const request of await (await caches.open(name)).keys()) paths.push(new URL(request.url).pathname);
    }
    return paths;
  });
  assert.ok(cached.includes('/w/n/index.html'), `cached: ${cached.slice(0, 5)}`);
  assert.deepEqual(cached.filter((p) => p.startsWith('/v1/')), []);
  await context.close();
  assert.deepEqual(problems, []);
});
