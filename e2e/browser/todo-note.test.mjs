// To-do notes in Chromium against the real service and the Auth emulator: a
// nested list made with the keyboard alone, two members editing one list and
// seeing each other on its rows, an undo that leaves the other's work alone,
// descriptions merging live, a viewer who can change nothing, and the
// published page drawing the rows.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { browserStack } from '../harness/browser-stack.mjs';
import { memberApi } from '../harness/member-api.mjs';

const stack = browserStack();
const { problems, person } = stack;


const { api, join } = memberApi(() => stack.url);

const list = (page) => page.locator('[data-todo-list]');
const row = (page, title) => list(page).locator('[data-task-id]', { has: page.locator('[data-todo-title]', { hasText: title }) });
const titleField = (page) => page.getByRole('combobox', { name: 'Task title' });

/**
 * Each row as "depth status title", in list order: the title as shown, a
 * member's chip as "@" and the handle; the field's text while it is edited.
 */
const outline = (page) => list(page).locator('[data-task-id]').evaluateAll((rows) => rows.map((r) => {
  const shown = (node) => [...node.childNodes].map((n) => {
    if (n.nodeType === Node.TEXT_NODE) return n.textContent;
    if (n.nodeType !== Node.ELEMENT_NODE) return '';
    if (n.dataset.mentionChip) return `@${n.dataset.mentionChip}`;
    return n.getAttribute('aria-hidden') === 'true' ? '' : shown(n);
  }).join('');
  const field = r.querySelector('input');
  const title = field ? field.value : shown(r.querySelector('[data-todo-title]') ?? r);
  return `${r.dataset.depth} ${r.dataset.status} ${title}`;
}));

/** Waits until the outline satisfies `ok`, and returns it. */
async function untilOutline(page, ok, timeout = 20_000) {
  const deadline = Date.now() + timeout;
  let last = [];
  while (Date.now() < deadline) {
    last = await outline(page).catch(() => []);
    if (ok(last)) return last;
    await page.waitForTimeout(100);
  }
  assert.fail(`the list never matched; last: ${JSON.stringify(last)}`);
}

const pad = (n) => String(n).padStart(2, '0');
const tomorrow = () => {
  const d = new Date();
  d.setDate(d.getDate() + 1);
  return `${pad(d.getDate())}-${pad(d.getMonth() + 1)}-${d.getFullYear()}`;
};

describe('a to-do list shared by two members and a viewer', () => {
  let ann, bob, cy, wsId, noteId, notePath;

  before(async () => {
    [ann, bob, cy] = await Promise.all([
      person('ann.todo@example.com', 'Ann Archer'),
      person('bob.todo@example.com', 'Bob Baker'),
      person('cy.todo@example.com', 'Cy Clark'),
    ]);
    await ann.page.waitForURL((u) => u.pathname.startsWith('/w') && u.searchParams.get('w'));
    wsId = new URL(ann.page.url()).searchParams.get('w');
    await join(ann, bob, wsId, 'editor');
    await join(ann, cy, wsId, 'viewer');
  });
  after(async () => {
    for (const p of [ann, bob, cy]) await p?.context.close();
    assert.deepEqual(problems, []);
  });

  test('a nested list made with the keyboard alone, tokens completed and stored in normal form', async () => {
    const { page } = ann;
    await page.getByText('Nothing here yet. The buffer is empty.').waitFor();
    await page.keyboard.press('/');
    await page.keyboard.type('new to-do list');
    await page.keyboard.press('Enter');
    await page.waitForURL((u) => u.pathname === '/w/n/' && u.searchParams.get('n'));
    noteId = new URL(page.url()).searchParams.get('n');
    notePath = `/w/n/?w=${wsId}&n=${noteId}`;

    // A new list: its add button holds the keyboard.
    const add = page.getByRole('button', { name: 'Type your first task' });
    await add.waitFor();
    await page.waitForFunction(() => document.activeElement?.hasAttribute('data-add-task'));
    await page.keyboard.press('Enter');
    await page.keyboard.type('Groceries');
    await page.keyboard.press('Enter');
    await page.keyboard.type('Milk');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await page.keyboard.type('Eggs !h');
    // The priority pop-up offers "high" for "h"; a space goes on typing.
    const high = page.getByRole('listbox', { name: 'Complete token' }).getByRole('option', { name: '!high' });
    await high.waitFor();
    // Drawn on top, not clipped by its row.
    const box = await high.boundingBox();
    assert.equal(await high.evaluate((el, { x, y }) => el.contains(document.elementFromPoint(x, y)),
      { x: box.x + box.width / 2, y: box.y + box.height / 2 }), true);
    await page.keyboard.type(' /tmr');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.type('Laundry @ann');
    // "@ann" completes to Ann: Enter takes the pop-up's item, not a new task.
    await page.getByRole('listbox', { name: 'Complete token' }).getByRole('option').first().waitFor();
    await page.keyboard.press('Enter');
    await page.keyboard.type('#home');
    await page.keyboard.press('Escape');

    await titleField(page).waitFor({ state: 'detached' });
    // Shown: the relative date again, Ann as a chip with her name; the row keeps the keyboard.
    assert.deepEqual(await outline(page), [
      '0 draft Groceries', '1 draft Milk', '1 draft Eggs !high /tomorrow', '0 draft Laundry @ann.todo #home',
    ]);
    await row(page, 'Eggs').locator('[data-token="priority-high"]').waitFor();
    await row(page, 'Laundry').locator('[data-mention-chip="ann.todo"]', { hasText: 'Ann Archer' }).waitFor();
    const laundry = row(page, 'Laundry');
    assert.equal(await laundry.getAttribute('aria-selected'), 'true');
    await page.keyboard.press('Control+Shift+ArrowRight');
    await laundry.getByRole('button', { name: 'Status: todo — advance' }).waitFor();
    // Stored: the priority in full and the date as a date, which the title field shows.
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('e');
    assert.equal(await titleField(page).inputValue(), `Eggs !high /${tomorrow()}`);
    await page.keyboard.press('Escape');
    assert.deepEqual(await untilOutline(page, (o) => o[3] === '0 todo Laundry @ann.todo #home'), [
      '0 draft Groceries', '1 draft Milk', '1 draft Eggs !high /tomorrow', '0 todo Laundry @ann.todo #home',
    ]);
  });

  test('two members indent, move and complete in one list, converge and see each other on the rows', async () => {
    await bob.page.goto(`${stack.url}${notePath}`);
    await untilOutline(bob.page, (o) => o.length === 4);
    // Each selects a row; the other sees a dot there.
    await row(bob.page, 'Milk').locator('[data-title-area]').click();
    await bob.page.keyboard.press('Escape');
    await row(ann.page, 'Groceries').click({ position: { x: 4, y: 16 } });
    await row(ann.page, 'Milk').getByRole('img', { name: 'Also here: Bob Baker' }).waitFor({ timeout: 15_000 });
    await row(bob.page, 'Groceries').getByRole('img', { name: 'Also here: Ann Archer' }).waitFor({ timeout: 15_000 });

    // Bob: Milk down past Eggs and complete it. Then Ann: Laundry into Groceries, and complete Eggs.
    await bob.page.keyboard.press('Control+ArrowDown');
    await bob.page.keyboard.press('x');
    await untilOutline(ann.page, (o) => o[1] === '1 draft Eggs !high /tomorrow' && o[2] === '1 complete Milk');
    await row(ann.page, 'Laundry').click({ position: { x: 4, y: 16 } });
    await ann.page.keyboard.press('Tab');
    await ann.page.keyboard.press('ArrowUp');
    await ann.page.keyboard.press('ArrowUp');
    await ann.page.keyboard.press('x');
    const expected = [
      '0 draft Groceries', '1 complete Eggs !high /tomorrow', '1 complete Milk', '1 todo Laundry @ann.todo #home',
    ];
    const same = (o) => JSON.stringify(o) === JSON.stringify(expected);
    await untilOutline(ann.page, same);
    await untilOutline(bob.page, same);
    // Ann is on Eggs now: Bob sees her dot move there.
    await row(bob.page, 'Eggs').getByRole('img', { name: 'Also here: Ann Archer' }).waitFor({ timeout: 15_000 });
    await row(bob.page, 'Groceries').locator('[data-presence-marks]').waitFor({ state: 'detached' });
    await row(ann.page, 'Milk').getByRole('img', { name: 'Also here: Bob Baker' }).waitFor();
  });

  test('undo takes back only what this person did', async () => {
    // Ann completes Laundry, which completes Groceries; then Bob adds a task of his own.
    await row(ann.page, 'Laundry').click({ position: { x: 4, y: 16 } });
    await ann.page.keyboard.press('x');
    await untilOutline(bob.page, (o) => o[0] === '0 complete Groceries' && o[3].startsWith('1 complete Laundry'));
    await row(bob.page, 'Laundry').click({ position: { x: 4, y: 16 } });
    await bob.page.keyboard.press('n');
    await bob.page.keyboard.type('Bob brings bread');
    await bob.page.keyboard.press('Escape');
    await untilOutline(ann.page, (o) => o.includes('1 draft Bob brings bread'));

    await row(ann.page, 'Laundry').click({ position: { x: 4, y: 16 } });
    await ann.page.keyboard.press('Control+z');
    const expected = [
      '0 draft Groceries', '1 complete Eggs !high /tomorrow', '1 complete Milk', '1 todo Laundry @ann.todo #home',
      '1 draft Bob brings bread',
    ];
    const same = (o) => JSON.stringify(o) === JSON.stringify(expected);
    await untilOutline(ann.page, same);
    await untilOutline(bob.page, same);
  });

  test('the selection is remembered while the page lives', async () => {
    const { page } = ann;
    await row(page, 'Milk').click({ position: { x: 4, y: 16 } });
    // Away to a new note and back through the history: the page never reloads.
    await page.evaluate(() => { window.samePage = true; });
    await page.getByRole('button', { name: 'New…' }).click();
    await page.getByRole('menuitem', { name: 'Note' }).click();
    await page.waitForURL((u) => u.searchParams.get('n') !== noteId);
    await page.goBack();
    await untilOutline(page, (o) => o.length === 5);
    assert.equal(await page.evaluate(() => window.samePage), true);
    assert.equal(await row(page, 'Milk').getAttribute('aria-selected'), 'true');
  });

  test('description edits of two members merge live', async () => {
    const panel = (page) => page.getByRole('complementary', { name: 'Task description' });
    const editor = (page) => panel(page).locator('[contenteditable="true"]');
    await row(ann.page, 'Groceries').click({ position: { x: 4, y: 16 } });
    await ann.page.keyboard.press('Control+Enter');
    await editor(ann.page).waitFor();
    await ann.page.keyboard.type('Ann: the market on Main Street.');

    await row(bob.page, 'Groceries').click({ position: { x: 4, y: 16 } });
    assert.equal(await row(bob.page, 'Groceries').getAttribute('aria-selected'), 'true');
    // The description editor loads on demand the first time it is shown.
    await panel(bob.page).getByText('Ann: the market on Main Street.').waitFor({ timeout: 30_000 });
    await editor(bob.page).click();
    await bob.page.keyboard.press('Control+End');
    await bob.page.keyboard.press('Enter');
    await Promise.all([
      bob.page.keyboard.type('Bob: bring bags.', { delay: 15 }),
      ann.page.keyboard.type(' Before noon.', { delay: 15 }),
    ]);
    for (const page of [ann.page, bob.page]) {
      await panel(page).getByText('Bob: bring bags.').waitFor({ timeout: 15_000 });
      await panel(page).getByText('Ann: the market on Main Street. Before noon.').waitFor({ timeout: 15_000 });
    }
    // Escape in the description hands the keyboard back to the row.
    await ann.page.keyboard.press('Escape');
    await ann.page.waitForFunction(() => document.activeElement?.getAttribute('role') === 'treeitem');
  });

  test('a viewer reads the rows and cannot change anything', async () => {
    const { page } = cy;
    await page.goto(`${stack.url}${notePath}`);
    const before = await untilOutline(page, (o) => o.length === 5);
    assert.equal(await list(page).getAttribute('data-read-only'), '');
    assert.equal(await page.getByRole('treeitem').count(), 0);
    assert.equal(await page.locator('[data-add-task]').count(), 0);
    assert.equal(await page.getByRole('button', { name: /^Status: / }).count(), 0);
    await row(page, 'Milk').click();
    // The description is there to read, not to edit.
    await page.getByRole('complementary', { name: 'Task description' }).getByText('no description').waitFor();
    for (const key of ['x', 'd', 'n', 'Enter', 'Backspace', 'Control+ArrowUp', 'Control+Shift+ArrowRight']) {
      await page.keyboard.press(key);
    }
    await page.keyboard.type('viewer was here');
    await page.waitForTimeout(500);
    assert.deepEqual(await outline(page), before);
    assert.equal(await titleField(page).count(), 0);
    await ann.page.waitForTimeout(500);
    assert.deepEqual(await outline(ann.page), before);
  });

  test('the published page draws the rows read-only', async () => {
    await api(ann.page, 'POST', `/v1/notes/${noteId}/publish`, { public: true });
    const context = await stack.browser.newUser({ viewport: { width: 1024, height: 800 } });
    try {
      const page = await context.newPage();
      page.on('pageerror', (error) => problems.push(`reader: ${error.message}`));
      await page.goto(`${stack.url}/p/?u=${wsId}&n=${noteId}`);
      const rows = page.locator('[data-published-content="todo"] [data-task-id]');
      await rows.first().waitFor({ timeout: 20_000 });
      assert.deepEqual(await rows.evaluateAll((list) => list.map((r) => [Number(r.dataset.depth), r.dataset.status, r.textContent])), [
        [0, 'draft', 'Groceries'], [1, 'complete', 'Eggs !high /tomorrow'], [1, 'complete', 'Milk'],
        [1, 'todo', 'Laundry @ann.todo #home'], [1, 'draft', 'Bob brings bread'],
      ]);
      // Tree lines: Groceries' children hang off one connector that runs on to the last of them.
      assert.deepEqual(await rows.evaluateAll((list) => list.map((r) => r.querySelectorAll('[data-connector="through"]').length)),
        [0, 1, 1, 1, 0]);
      await rows.first().getByLabel('Has a description').waitFor();
      assert.equal(await page.getByText('read-only').count(), 1);
      assert.equal(await page.locator('input, [contenteditable="true"], [data-add-task]').count(), 0);
    } finally {
      await context.close();
    }
  });
});
