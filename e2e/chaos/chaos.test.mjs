// The chaos test: two devices of one person and a second person type into a
// few text notes of one workspace in Chromium, against the real service and
// Auth emulator, while the run takes devices offline and online, reloads
// pages, closes and opens tabs (so a note's connection moves between tabs),
// opens second tabs of a note, makes, renames and moves notes (offline too)
// and restarts the service, sometimes with SIGKILL. At the end every device
// comes online and reaches "synced"; then every device's copy of each note
// and of the directory equals the service's, and every character and
// operation a device showed as typed is there.
//
//   CHAOS_SEEDS=n (default 2) runs seeds 1..n; CHAOS_SEED=s runs seed s alone;
//   CHAOS_STEPS=k (default 10) actions per run.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { idTokenInPage, launchBrowser, signedInPerson } from '../harness/index.mjs';
import { cachedNote, serviceDirectory, serviceNote } from '../harness/replicas.mjs';
import { startSiteStack } from '../harness/site-stack.mjs';
import { WorkspaceSocket, mintId, socketUrl } from '../protocol/service-client.mjs';

const SEEDS = process.env.CHAOS_SEED
  ? [Number(process.env.CHAOS_SEED)]
  : Array.from({ length: Number(process.env.CHAOS_SEEDS || 2) }, (_, i) => i + 1);
const STEPS = Number(process.env.CHAOS_STEPS || 10);
const VIEWPORT = { width: 1280, height: 800 };

let site, browser;
const totals = { runs: 0, faults: 0, typed: 0, lost: 0, operations: 0, missingOperations: 0 };

before(async () => {
  site = await startSiteStack();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await site?.stop();
  console.log(`chaos: ${totals.runs} runs, ${totals.faults} faults injected, ${totals.typed} characters typed, `
    + `${totals.lost} characters lost, ${totals.operations} directory operations, ${totals.missingOperations} missing`);
});

/** A small seeded generator (mulberry32): the same seed gives the same run. */
function generator(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return {
    next,
    int: (n) => Math.floor(next() * n),
    pick: (list) => list[Math.floor(next() * list.length)],
    weighted(table) {
      let r = next() * table.reduce((s, [, w]) => s + w, 0);
      for (const [value, w] of table) if ((r -= w) < 0) return value;
      return table.at(-1)[0];
    },
  };
}

/** The editor of that note (a page moving between notes briefly shows the previous one). */
const editorOf = (page, noteId) => page.locator(`[data-text-note="${noteId}"] [data-slate-editor]`);
const noteIdOf = (page) => new URL(page.url()).searchParams.get('n');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const uidOf = (token) => JSON.parse(Buffer.from(token.split('.')[1], 'base64url').toString()).user_id;

/** Each device types only its own letters, so what reached a note can be told apart per device. */
const ALPHABETS = ['abcdefgh', 'ijklmnop', 'qrstuvwx'];

function count(text, alphabet) {
  const counts = new Map();
  for (const ch of text) if (alphabet.includes(ch)) counts.set(ch, (counts.get(ch) ?? 0) + 1);
  return counts;
}

async function apiCall(page, method, path, body) {
  const res = await fetch(`${site.url}${path}`, {
    method,
    headers: { authorization: `Bearer ${await idTokenInPage(page)}`, 'content-type': 'application/json' },
    ...(body ? { body: JSON.stringify(body) } : {}),
  });
  assert.ok(res.ok, `${method} ${path}: HTTP ${res.status}`);
  return res.json().catch(() => null);
}

/** The directory the device keeps for the workspace: [{id, title, folderId}] sorted, or null. */
const cachedDirectory = (page, uid, wsId) => page.evaluate(([name, ws]) => new Promise((resolve) => {
  const req = indexedDB.open(name);
  req.onerror = () => resolve(null);
  req.onsuccess = () => {
    const db = req.result;
    if (!db.objectStoreNames.contains('directories')) { db.close(); resolve(null); return; }
    const get = db.transaction('directories').objectStore('directories').get(ws);
    get.onsuccess = () => { db.close(); resolve(get.result ? get.result.notes : null); };
    get.onerror = () => { db.close(); resolve(null); };
  };
}), [`memoquay-sync:${uid}`, wsId]);

const shape = (notes) => notes.map((n) => ({ id: n.id, title: n.title, folderId: n.folderId ?? null }))
  .sort((a, b) => a.id.localeCompare(b.id));

async function runSeed(seed) {
  const rand = generator(seed);
  const problems = [];
  const log = [];
  const faults = { offline: 0, reload: 0, closeTab: 0, openTab: 0, secondTab: 0, restart: 0, kill: 0 };

  // People and devices.
  const annOne = await signedInPerson({ browser, siteUrl: site.url, problems }, `ann-${seed}@example.com`, 'Ann Archer');
  const bob = await signedInPerson({ browser, siteUrl: site.url, problems }, `bob-${seed}@example.com`, 'Bob Baker');
  await annOne.page.waitForURL((u) => u.pathname.startsWith('/w'));
  const wsId = new URL(annOne.page.url()).searchParams.get('w');
  const annToken = await idTokenInPage(annOne.page);
  const annUid = uidOf(annToken);
  const bobUid = uidOf(await idTokenInPage(bob.page));
  await apiCall(annOne.page, 'POST', '/v1/invites', { wsId, email: `bob-${seed}@example.com`, role: 'editor' });
  const { notifications } = await apiCall(bob.page, 'GET', '/v1/notifications');
  const invite = notifications.find((n) => n.kind === 'invite' && n.wsId === wsId);
  await apiCall(bob.page, 'POST', `/v1/invites/${invite.subjectId}/accept`);

  // Ann's second device: her sign-in only, nothing else of the first device's storage.
  const state = await annOne.context.storageState({ indexedDB: true });
  for (const origin of state.origins) {
    origin.indexedDB = (origin.indexedDB ?? []).filter((db) => db.name === 'firebaseLocalStorageDb');
  }
  const annTwoContext = await browser.newUser({ viewport: VIEWPORT, storageState: state });

  // A few notes and two folders to start from.
  const notes = Array.from({ length: 3 }, () => mintId(16));
  const folders = [mintId(12), mintId(12)];
  {
    const socket = new WorkspaceSocket(socketUrl({ serviceUrl: site.url }, wsId, annToken));
    await socket.next((m) => m?.t === 'snapshot', 10_000);
    for (const [i, folderId] of folders.entries()) {
      await socket.answer(socket.op({ kind: 'folder.create', folderId, name: `Folder ${i + 1}`, parentId: null }), 10_000);
    }
    for (const noteId of notes) {
      await socket.answer(socket.op({ kind: 'note.create', noteId, folderId: null, noteKind: 'note' }), 10_000);
    }
    await socket.close();
  }

  const devices = [
    { name: 'ann-1', uid: annUid, owner: true, context: annOne.context, pages: [annOne.page] },
    { name: 'ann-2', uid: annUid, owner: true, context: annTwoContext, pages: [] },
    { name: 'bob', uid: bobUid, owner: false, context: bob.context, pages: [bob.page] },
  ].map((d, i) => ({ ...d, alphabet: ALPHABETS[i], offline: false, typed: new Map() }));
  const watch = (device, page) => {
    page.on('pageerror', (error) => {
      if (!/auth\/internal-error/.test(error.message)) problems.push(`${device.name}: ${error.message}`);
    });
  };
  devices[1].pages.push(await devices[1].context.newPage());
  watch(devices[1], devices[1].pages[0]);
  const renames = new Map();  // noteId -> titles typed
  const moves = new Map();    // noteId -> folder ids chosen
  const created = [];
  const noteUrl = (noteId) => `${site.url}/w/n/?w=${wsId}&n=${noteId}`;
  for (const device of devices) {
    await device.pages[0].goto(noteUrl(notes[0]));
    // Devices that have been used before: the offline copy of the app is installed.
    await device.pages[0].waitForFunction(() => navigator.serviceWorker.ready.then(() => !!navigator.serviceWorker.controller),
      null, { timeout: 60_000 });
  }

  /** Shows `noteId` in the tab (through the sidebar when it lists it, else by address). */
  async function show(page, noteId) {
    if (noteIdOf(page) === noteId) return;
    const row = page.locator(`[data-note-row="${noteId}"]`);
    const clicked = (await row.count()) > 0 && await row.click({ timeout: 3000 }).then(() => true, () => false);
    if (!clicked) await page.goto(noteUrl(noteId));
    await page.waitForURL((u) => u.searchParams.get('n') === noteId, { timeout: 10_000 });
  }

  async function typeInto(device, page, noteId) {
    await show(page, noteId);
    const editor = editorOf(page, noteId);
    try {
      await editor.waitFor({ timeout: 8000 });
      await page.waitForFunction((id) => document.querySelector(`[data-text-note="${id}"] [data-slate-editor]`)?.getAttribute('contenteditable') === 'true', noteId, { timeout: 5000 });
    } catch {
      log.push(`${device.name}: ${noteId} not ready to type`);
      return;
    }
    const token = ` ${Array.from({ length: 3 + rand.int(8) }, () => rand.pick([...device.alphabet])).join('')}`;
    await editor.click();
    await page.keyboard.press('Control+End');
    await page.keyboard.type(token, { delay: 10 });
    // Shown as typed: the editor holds the letters.
    const shown = (await editor.innerText()).includes(token.trim());
    if (!shown) {
      log.push(`${device.name}: typing into ${noteId} did not show`);
      return;
    }
    device.typed.set(noteId, (device.typed.get(noteId) ?? '') + token);
    totals.typed += token.trim().length;
    await sleep(300);
  }

  const livePage = (device) => {
    if (!device.pages.length) return null;
    return rand.pick(device.pages);
  };
  const allNotes = () => [...notes, ...created];

  const actions = {
    async type(device) {
      const page = livePage(device);
      if (page) await typeInto(device, page, rand.pick(allNotes()));
    },
    async rename(device) {
      const page = livePage(device);
      if (!page) return;
      const noteId = rand.pick(allNotes());
      await show(page, noteId);
      const title = `T ${device.name} ${rand.int(1000)}`;
      const input = page.getByRole('textbox', { name: 'Note title' });
      try {
        await input.fill(title, { timeout: 5000 });
      } catch {
        return;
      }
      (renames.get(noteId) ?? renames.set(noteId, new Set()).get(noteId)).add(title);
      totals.operations += 1;
      await sleep(900);
    },
    async move(device) {
      const page = livePage(device);
      if (!page || !device.owner) return;
      const noteId = rand.pick(allNotes());
      const row = page.locator(`[data-note-row="${noteId}"]`);
      if (!(await row.count())) return;
      const target = rand.int(3);
      try {
        await row.locator('button[aria-label^="Actions for"]').click({ timeout: 5000 });
        const item = target === 2 ? 'No folder' : `Folder ${target + 1}`;
        await page.getByRole('menuitemcheckbox', { name: item }).click({ timeout: 5000 });
      } catch {
        await page.keyboard.press('Escape');
        return;
      }
      (moves.get(noteId) ?? moves.set(noteId, new Set()).get(noteId)).add(target === 2 ? null : folders[target]);
      totals.operations += 1;
    },
    async create(device) {
      const page = livePage(device);
      if (!page) return;
      const before = noteIdOf(page);
      try {
        await page.getByRole('button', { name: 'New…' }).click({ timeout: 5000 });
        await page.getByRole('menuitem', { name: 'Note' }).click({ timeout: 5000 });
        await page.waitForURL((u) => u.searchParams.get('n') && u.searchParams.get('n') !== before, { timeout: 10_000 });
      } catch {
        await page.keyboard.press('Escape');
        return;
      }
      await page.keyboard.press('Escape');
      const noteId = noteIdOf(page);
      created.push(noteId);
      totals.operations += 1;
      await typeInto(device, page, noteId);
    },
    async network(device) {
      device.offline = !device.offline;
      await device.context.setOffline(device.offline);
      faults.offline += 1;
    },
    async reload(device) {
      const page = livePage(device);
      if (!page) return;
      await page.reload().catch((e) => log.push(`${device.name}: reload ${e.message}`));
      faults.reload += 1;
    },
    async closeTab(device) {
      const page = livePage(device);
      if (!page) return;
      device.pages.splice(device.pages.indexOf(page), 1);
      await page.close({ runBeforeUnload: true });
      faults.closeTab += 1;
      if (!device.pages.length) await actions.openTab(device);
    },
    async openTab(device, noteId = rand.pick(allNotes())) {
      const page = await device.context.newPage();
      watch(device, page);
      device.pages.push(page);
      await page.goto(noteUrl(noteId)).catch((e) => log.push(`${device.name}: open ${e.message}`));
      faults.openTab += 1;
    },
    async secondTab(device) {
      const page = livePage(device);
      if (!page || device.pages.length >= 3) return;
      const noteId = noteIdOf(page);
      if (!noteId) return;
      await actions.openTab(device, noteId);
      faults.secondTab += 1;
      // Typing into the tab that does not hold the note's connection.
      await typeInto(device, device.pages.at(-1), noteId);
    },
    async restart(_device, kill = rand.next() < 0.5) {
      const device = rand.pick(devices);
      await site.stack.restartService({
        kill,
        // Work goes on while the service is away.
        whileDown: async () => {
          const page = livePage(device);
          if (page) {
            await typeInto(device, page, noteIdOf(page) ?? notes[0])
              .catch((error) => log.push(`${device.name}: while the service was down: ${error.message.split('\n')[0]}`));
          }
        },
      });
      faults[kill ? 'kill' : 'restart'] += 1;
    },
    async pause() {
      await sleep(300 + rand.int(1200));
    },
  };
  const table = [
    ['type', 40], ['rename', 6], ['move', 5], ['create', 5], ['network', 10], ['reload', 8],
    ['closeTab', 5], ['openTab', 4], ['secondTab', 5], ['restart', 4], ['pause', 8],
  ];

  // Every run restarts the service at least once: with SIGKILL in odd seeds.
  const restartAt = rand.int(STEPS);
  try {
    for (let step = 0; step < STEPS; step++) {
      const action = step === restartAt ? 'restart' : rand.weighted(table);
      const device = rand.pick(devices);
      const started = Date.now();
      try {
        if (step === restartAt) await actions.restart(device, seed % 2 === 1);
        else await actions[action](device);
      } catch (error) {
        // A page the browser cannot load (offline before its offline copy is complete) is no finding.
        if (!/net::ERR_/.test(error.message)) throw error;
        log.push(`${step}: ${action} ${device.name}: ${error.message.split('\n')[0]}`);
      }
      log.push(`${step}: ${action} ${device.name} (${Date.now() - started} ms)`);
      await sleep(50 + rand.int(250));
    }

    // Everyone online; one tab per device, which opens every note and waits for "synced".
    for (const device of devices) {
      if (device.offline) await device.context.setOffline(false);
      device.offline = false;
      for (const page of device.pages.splice(1)) await page.close({ runBeforeUnload: true });
      if (!device.pages.length) await actions.openTab(device, notes[0]);
    }
    const synced = async (page) => page.locator('[data-sync-status="synced"]').waitFor({ timeout: 60_000 });
    // Twice, so that each device also gets what the others sent after it had left a note.
    for (let round = 0; round < 2; round++) {
      await Promise.all(devices.map(async (device) => {
        const [page] = device.pages;
        for (const noteId of allNotes()) {
          const started = Date.now();
          await show(page, noteId);
          await editorOf(page, noteId).waitFor({ timeout: 30_000 });
          await synced(page);
          log.push(`final round ${round}: ${device.name} ${noteId} synced (${Date.now() - started} ms)`);
        }
      }));
    }
    await sleep(1500);

    // Documents: every replica equals the service's; every letter typed is there, once.
    for (const noteId of allNotes()) {
      const truth = await serviceNote(site.url, noteId, annToken);
      for (const device of devices) {
        const copy = await cachedNote(device.pages[0], device.uid, noteId);
        assert.ok(copy, `${device.name} has no copy of ${noteId}`);
        assert.equal(copy.text, truth.text, `${device.name}'s copy of ${noteId}`);
        assert.equal(copy.stateVector, truth.stateVector, `${device.name}'s copy of ${noteId} (state vector)`);
        const typed = count(device.typed.get(noteId) ?? '', device.alphabet);
        const there = count(truth.text, device.alphabet);
        for (const [ch, n] of typed) totals.lost += Math.max(0, n - (there.get(ch) ?? 0));
        assert.deepEqual(there, typed, `${device.name}'s letters in ${noteId}`);
      }
      for (const device of devices) {
        const [page] = device.pages;
        await show(page, noteId);
        const want = truth.text.replace(/\s+/g, '');
        let shown = '';
        for (const deadline = Date.now() + 10_000; Date.now() < deadline && shown !== want;) {
          shown = (await editorOf(page, noteId).innerText().catch(() => '')).replace(/\s+/g, '');
          if (shown !== want) await sleep(200);
        }
        assert.equal(shown, want, `${device.name} shows ${noteId}`);
      }
    }

    // Directories: every device's equals the service's; every note made is there with a title and folder it was given.
    const truth = shape((await serviceDirectory(site.url, wsId, annToken)).notes);
    for (const noteId of created) {
      if (!truth.some((n) => n.id === noteId)) totals.missingOperations += 1;
      assert.ok(truth.some((n) => n.id === noteId), `created note ${noteId} reached the service`);
    }
    for (const [noteId, titles] of renames) {
      const title = truth.find((n) => n.id === noteId)?.title;
      if (!titles.has(title)) totals.missingOperations += 1;
      assert.ok(titles.has(title), `${noteId} is titled ${JSON.stringify(title)}, none of ${[...titles]}`);
    }
    for (const [noteId, targets] of moves) {
      const folderId = truth.find((n) => n.id === noteId)?.folderId ?? null;
      if (!targets.has(folderId)) totals.missingOperations += 1;
      assert.ok(targets.has(folderId), `${noteId} is in ${folderId}, none of ${[...targets]}`);
    }
    for (const device of devices) {
      const deadline = Date.now() + 15_000;
      let copy = null;
      while (Date.now() < deadline) {
        copy = await cachedDirectory(device.pages[0], device.uid, wsId);
        if (copy && JSON.stringify(shape(copy)) === JSON.stringify(truth)) break;
        await sleep(250);
      }
      assert.deepEqual(shape(copy ?? []), truth, `${device.name}'s directory`);
    }
    assert.deepEqual(problems, []);
  } catch (error) {
    error.message += `\nseed ${seed}; steps:\n${log.join('\n')}`;
    throw error;
  } finally {
    const injected = Object.values(faults).reduce((a, b) => a + b, 0);
    const typed = devices.reduce((sum, d) => sum + [...d.typed.values()].join('').replace(/\s/g, '').length, 0);
    console.log(`chaos seed ${seed}: ${injected} faults (${JSON.stringify(faults)}), ${typed} characters typed`);
    totals.runs += 1;
    totals.faults += injected;
    for (const device of devices) await device.context.close().catch(() => {});
  }
}

for (const seed of SEEDS) {
  test(`chaos seed ${seed}`, { timeout: 600_000 }, () => runSeed(seed));
}
