// Text notes in Chromium against the real service and the Auth emulator: two
// members typing into one note, the device cache, the service's summary in
// the sidebar, a viewer, markdown paste and typing rules, the slash menu,
// reading without writing, and select all.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import * as Y from 'yjs';
import { idTokenInPage, signedInPerson } from '../harness/index.mjs';
import { browserStack } from '../harness/browser-stack.mjs';
import { NoteClient } from '../protocol/note-client.mjs';
import { memberApi } from '../harness/member-api.mjs';

const stack = browserStack();
const { problems } = stack;

const person = (email, name) => signedInPerson({
  browser: stack.browser, siteUrl: stack.url, problems,
  watch: (page) => page.on('console', (msg) => {
    if (msg.type() === 'error' && /editor init failed/.test(msg.text())) problems.push(`${name}: ${msg.text()}`);
  }),
}, email, name);

const { api, join } = memberApi(() => stack.url);

// Slate drops the textbox role when read-only; the data attribute stays.
const content = (page) => page.locator('[data-text-note] [data-slate-editor]');
const text = (page) => content(page).innerText();

/** Waits until the editor's text satisfies `ok`, and returns it. */
async function untilText(page, ok, timeout = 20_000) {
  const deadline = Date.now() + timeout;
  let last = '';
  while (Date.now() < deadline) {
    last = await text(page).catch(() => '');
    if (ok(last)) return last;
    await page.waitForTimeout(100);
  }
  assert.fail(`editor text never matched; last: ${JSON.stringify(last)}`);
}

describe('a text note shared by two members and a viewer', () => {
  let ann, bob, cy, wsId, noteId;

  before(async () => {
    ann = { ...(await person('ann@example.com', 'Ann Archer')), email: 'ann@example.com' };
    bob = { ...(await person('bob@example.com', 'Bob Baker')), email: 'bob@example.com' };
    cy = { ...(await person('cy@example.com', 'Cy Clark')), email: 'cy@example.com' };
    await ann.page.waitForURL((u) => u.pathname.startsWith('/w'));
    wsId = new URL(ann.page.url()).searchParams.get('w');
    await ann.page.getByText('Nothing here yet. The buffer is empty.').waitFor();
    await ann.page.getByRole('button', { name: 'New note' }).click();
    await ann.page.waitForURL((u) => u.pathname === '/w/n/' && u.searchParams.get('n'));
    noteId = new URL(ann.page.url()).searchParams.get('n');
    await join(ann, bob, wsId, 'editor');
    await join(ann, cy, wsId, 'viewer');
  });
  after(async () => {
    for (const p of [ann, bob, cy]) await p?.context.close();
    assert.deepEqual(problems, []);
  });

  test('a new note is seeded empty and focused; "#" and a space make a heading', async () => {
    const { page } = ann;
    await content(page).waitFor();
    // Focused at the end without a click: typing goes straight in.
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Note content');
    await page.keyboard.type('# Shopping');
    await page.keyboard.press('Enter');
    await page.keyboard.type('Ann types here.');
    await content(page).locator('h1', { hasText: 'Shopping' }).waitFor();
    assert.equal(await content(page).locator('h1').count(), 1);
  });

  test('two members type at once, see the same document and each other\'s named cursors', async () => {
    await bob.page.goto(`${stack.url}/w/n/?w=${wsId}&n=${noteId}`);
    await untilText(bob.page, (t) => t.includes('Ann types here.'));
    await content(bob.page).click();
    await bob.page.keyboard.press('Control+End');
    await bob.page.keyboard.press('Enter');

    await content(ann.page).click();
    await ann.page.keyboard.press('Control+End');
    await Promise.all([
      ann.page.keyboard.type(' And more from Ann.', { delay: 15 }),
      bob.page.keyboard.type('Bob adds a line.', { delay: 15 }),
    ]);
    const done = (t) => t.includes('And more from Ann.') && t.includes('Bob adds a line.');
    const [a, b] = [await untilText(ann.page, done), await untilText(bob.page, done)];
    assert.equal(a, b);
    assert.ok(a.indexOf('Shopping') < a.indexOf('Bob adds a line.'));

    await ann.page.locator('[data-remote-cursor="Bob Baker"]').getByText('Bob Baker').waitFor({ timeout: 15_000 });
    await bob.page.locator('[data-remote-cursor="Ann Archer"]').getByText('Ann Archer').waitFor({ timeout: 15_000 });

    // While Bob keeps typing his caret names text that reaches Ann a little
    // later; it stays on her screen all the same.
    let typing = true;
    const bobTyping = bob.page.keyboard.type(' He keeps on writing for a while.', { delay: 100 }).then(() => { typing = false; });
    const seen = [];
    while (typing) {
      seen.push(await ann.page.locator('[data-remote-cursor="Bob Baker"]').count());
      await ann.page.waitForTimeout(250);
    }
    await bobTyping;
    assert.ok(seen.length >= 5 && seen.every((n) => n === 1), `Bob's cursor while he typed: ${seen}`);
    await untilText(ann.page, (t) => t.includes('He keeps on writing for a while.'));
  });

  test('pasting markdown as plain text gives rich text', async () => {
    const { page } = ann;
    await content(page).click();
    await page.keyboard.press('Control+End');
    await page.keyboard.press('Enter');
    await content(page).evaluate((el) => {
      const data = new DataTransfer();
      data.setData('text/plain', '## Pasted\n\n**strong** words and `code`\n\n- one\n- two');
      el.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    });
    await content(page).locator('h2', { hasText: 'Pasted' }).waitFor();
    await content(page).locator('strong', { hasText: 'strong' }).waitFor();
    await content(page).locator('code', { hasText: 'code' }).waitFor();
    await content(page).locator('li', { hasText: 'two' }).waitFor();
    await untilText(bob.page, (t) => t.includes('Pasted') && t.includes('two'));
  });

  test('the slash menu turns a new line into a to-do item, which the other member sees', async () => {
    const { page } = ann;
    await content(page).click();
    await page.keyboard.press('Control+End');
    await page.keyboard.press('Enter');
    await page.keyboard.type('/');
    const menu = page.getByRole('listbox', { name: 'Insert a block' });
    await menu.getByRole('option', { name: 'Heading 1' }).waitFor();
    await page.keyboard.type('to-do');
    await menu.getByRole('option', { name: 'Heading 1' }).waitFor({ state: 'detached' });
    assert.deepEqual(await menu.getByRole('option').allTextContents(), ['To-do list']);
    await page.keyboard.press('Enter');
    await menu.waitFor({ state: 'detached' });
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Note content');
    await page.keyboard.type('Buy eggs');
    const todo = (p) => content(p).locator('div', { has: p.getByRole('checkbox', { name: 'Done' }), hasText: 'Buy eggs' }).first();
    await todo(page).waitFor();
    await todo(bob.page).waitFor({ timeout: 20_000 });
    assert.ok(!(await text(bob.page)).includes('/'));
  });

  test('the sidebar shows the preview the service made from the stored document', async () => {
    const row = ann.page.locator('[data-note-row]').first();
    try {
      await row.getByText(/Shopping Ann types here/).waitFor({ timeout: 20_000 });
    } catch (error) {
      throw new Error(`row reads ${JSON.stringify(await row.innerText())}`, { cause: error });
    }
  });

  test('a viewer reads the note and cannot change it', async () => {
    const { page } = cy;
    await page.goto(`${stack.url}/w/n/?w=${wsId}&n=${noteId}`);
    const before = await untilText(page, (t) => t.includes('Bob adds a line.') && t.includes('Pasted'));
    assert.equal(await content(page).getAttribute('contenteditable'), 'false');
    await content(page).click();
    await page.keyboard.type('viewer was here');
    await page.keyboard.press('Enter');
    await content(page).evaluate((el) => {
      const data = new DataTransfer();
      data.setData('text/plain', 'pasted by a viewer');
      el.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    });
    await page.waitForTimeout(500);
    assert.equal(await text(page), before);
    assert.equal(await content(page).locator('[data-slate-placeholder]').count(), 0);
    // Nobody else sees anything from the viewer either.
    await ann.page.waitForTimeout(500);
    assert.ok(!(await text(ann.page)).includes('viewer'));
  });

  test('a reload shows the content from the device before the note socket syncs', async () => {
    const { page } = bob;
    // The note socket is answered by nobody: the page never hears "synced".
    await page.routeWebSocket(/\/v1\/note\//, () => {});
    await page.reload();
    await untilText(page, (t) => t.includes('Bob adds a line.') && t.includes('Pasted'), 15_000);
    // A socket route lasts as long as its page: Bob goes on in a fresh one.
    await page.close();
    bob.page = await bob.context.newPage();
    bob.page.on('pageerror', (error) => problems.push(`Bob Baker: ${error.message}`));
  });

  test('opening, reading and leaving a note stores nothing, for its owner and for a member', async () => {
    // A second note, whose content a client of the note socket wrote: a heading
    // and nothing after it, which the editor's trailing paragraph would follow.
    const { page } = ann;
    await page.getByRole('button', { name: 'New…' }).click();
    await page.getByRole('menuitem', { name: 'Note' }).click();
    await page.waitForURL((u) => u.searchParams.get('n') && u.searchParams.get('n') !== noteId);
    const headed = new URL(page.url()).searchParams.get('n');
    await content(page).waitFor();
    await page.goto(`${stack.url}/notes/`);
    const writer = await NoteClient.open(stack.url, headed, { idToken: await idTokenInPage(page) });
    const seq = writer.edit((doc) => {
      const root = doc.get('content', Y.XmlText);
      root.delete(0, root.length);
      const heading = new Y.XmlText();
      root.insertEmbed(0, heading);
      heading.setAttribute('type', 'h1');
      heading.setAttribute('id', 'agenda0001');
      heading.insert(0, 'Agenda');
    });
    await writer.next((m) => m?.t === 'ack' && m.seq === seq, 10_000);
    await writer.close();

    // What the service keeps of both notes: their time of last edit and content.
    for (const id of [noteId, headed]) await api(page, 'POST', `/v1/notes/${id}/publish`, { public: true });
    const stored = async (id) => {
      const [note, state] = await Promise.all([
        fetch(`${stack.url}/v1/public/note/${id}`).then((r) => r.json()),
        fetch(`${stack.url}/v1/public/note/${id}/state`).then((r) => r.arrayBuffer()),
      ]);
      return { updatedAt: note.note.updated_at, state: Buffer.from(state).toString('base64') };
    };
    const before = { [noteId]: await stored(noteId), [headed]: await stored(headed) };

    for (const reader of [ann, bob]) {
      for (const [id, words] of [[noteId, 'Bob adds a line.'], [headed, 'Agenda']]) {
        await reader.page.goto(`${stack.url}/w/n/?w=${wsId}&n=${id}`);
        await untilText(reader.page, (t) => t.includes(words));
        await reader.page.waitForTimeout(1500);
        await reader.page.goto(`${stack.url}/notes/`);
      }
    }
    // The service folds changes into a note's record a few seconds after they arrive.
    await page.waitForTimeout(6000);
    assert.deepEqual({ [noteId]: await stored(noteId), [headed]: await stored(headed) }, before);
  });

  test('select all, twice, then typing, Delete or Backspace replaces the whole document', async () => {
    const { page } = ann;
    await page.goto(`${stack.url}/w/n/?w=${wsId}&n=${noteId}`);
    await untilText(page, (t) => t.includes('Bob adds a line.'));
    for (const [key, expected] of [['Backspace', ''], ['Delete', ''], ['typing', 'Fresh start']]) {
      if (!(await text(page)).includes('Shopping')) {
        await page.keyboard.type('# Shopping');
        await page.keyboard.press('Enter');
        await page.keyboard.type('Milk and bread');
      }
      // The first press takes the paragraph that holds the caret, the second the document.
      await content(page).getByText('Shopping').click();
      await page.keyboard.press('ControlOrMeta+a');
      await page.keyboard.press('ControlOrMeta+a');
      if (key === 'typing') await page.keyboard.type('Fresh start');
      else await page.keyboard.press(key);
      await untilText(page, (t) => !t.includes('Shopping'), 5_000);
      assert.equal((await content(page).locator('[data-slate-string]').allTextContents()).join(''), expected, key);
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Note content', key);
    }
    await bob.page.goto(`${stack.url}/w/n/?w=${wsId}&n=${noteId}`);
    await untilText(bob.page, (t) => t.trim() === 'Fresh start');
  });

  test('the caret stays in view after a paste, a new line or typing below the visible part of a long note', async () => {
    const { page } = ann;
    // Whether the caret's line shows: inside the window and inside the note's scrolling container.
    const caretShown = () => page.evaluate(() => {
      const selection = window.getSelection();
      if (!selection?.rangeCount) return 'no selection';
      const range = selection.getRangeAt(0).cloneRange();
      range.collapse(false);
      const rect = range.getClientRects()[0] ?? range.startContainer.parentElement.getBoundingClientRect();
      let box = { top: 0, bottom: window.innerHeight };
      for (let el = selection.focusNode.parentElement; el; el = el.parentElement) {
        if (el.scrollHeight > el.clientHeight && /auto|scroll/.test(getComputedStyle(el).overflowY)) {
          const r = el.getBoundingClientRect();
          box = { top: Math.max(box.top, r.top), bottom: Math.min(box.bottom, r.bottom) };
        }
      }
      return rect.top >= box.top - 1 && rect.bottom <= box.bottom + 1 ? 'shown' : `caret at ${rect.top}..${rect.bottom}, view ${box.top}..${box.bottom}`;
    });
    const untilShown = async (what) => {
      let last = '';
      for (let i = 0; i < 20 && (last = await caretShown()) !== 'shown'; i++) await page.waitForTimeout(50);
      assert.equal(last, 'shown', what);
    };
    const scrollAway = async () => {
      await page.mouse.move(640, 300);
      await page.mouse.wheel(0, -200_000);
      await page.waitForTimeout(200);
      assert.notEqual(await caretShown(), 'shown', 'scrolled away from the caret');
    };
    await content(page).click();
    await page.keyboard.press('Control+End');
    await content(page).evaluate((el) => {
      const lines = Array.from({ length: 80 }, (_, i) => `Line ${i + 1} of a long note`).join('\n\n');
      const data = new DataTransfer();
      data.setData('text/plain', lines);
      el.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    });
    await content(page).getByText('Line 80 of a long note').waitFor();
    await untilShown('after the paste');
    await scrollAway();
    await page.keyboard.press('Enter');
    await untilShown('after Enter');
    await scrollAway();
    await page.keyboard.type('x');
    await untilShown('after typing');
  });
});
