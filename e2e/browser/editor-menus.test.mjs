// The text editor's menus in Chromium against the real service, two members
// and a viewer of one note: the slash menu inserting each block kind, turning
// several blocks into another kind from the floating toolbar, the link editor
// on Ctrl+Shift+K, an image uploaded through its slot, and no menus for a viewer.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { browserStack } from '../harness/browser-stack.mjs';
import { memberApi } from '../harness/member-api.mjs';

const stack = browserStack();
const { problems, person } = stack;


const { api, join } = memberApi(() => stack.url);

const content = (page) => page.locator('[data-text-note] [data-slate-editor]');
const slashMenu = (page) => page.getByRole('listbox', { name: 'Insert a block' });
const toolbar = (page) => page.getByRole('toolbar', { name: 'Formatting' });

/** A fresh empty paragraph at the end of the note, with the caret in it. */
async function newLine(page) {
  await content(page).focus();
  await page.keyboard.press('Control+End');
  await page.keyboard.press('Control+Enter');
}

/** Types "/" and a query on a fresh line and chooses the only item left. */
async function slash(page, query, label) {
  await newLine(page);
  await page.keyboard.type('/');
  await slashMenu(page).getByRole('option').first().waitFor();
  await page.keyboard.type(query);
  await slashMenu(page).getByRole('option', { name: label, exact: true }).waitFor();
  assert.equal(await slashMenu(page).getByRole('option', { name: label, exact: true }).getAttribute('aria-selected'), 'true', label);
}

// A 1×1 transparent PNG.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==', 'base64');

describe('the editor menus in a note shared by two members and a viewer', () => {
  let ann, bob, cy, wsId, noteId, notePath;

  before(async () => {
    ann = await person('ann@example.com', 'Ann Archer');
    bob = await person('bob@example.com', 'Bob Baker');
    cy = await person('cy@example.com', 'Cy Clark');
    await ann.page.waitForURL((u) => u.pathname.startsWith('/w'));
    wsId = new URL(ann.page.url()).searchParams.get('w');
    await ann.page.getByText('Nothing here yet. The buffer is empty.').waitFor();
    await ann.page.getByRole('button', { name: 'New note' }).click();
    await ann.page.waitForURL((u) => u.pathname === '/w/n/' && u.searchParams.get('n'));
    noteId = new URL(ann.page.url()).searchParams.get('n');
    notePath = `/w/n/?w=${wsId}&n=${noteId}`;
    await join(ann, bob, wsId, 'editor');
    await join(ann, cy, wsId, 'viewer');
    await content(ann.page).waitFor();
    await ann.page.keyboard.type('Menus');
    await bob.page.goto(`${stack.url}${notePath}`);
    await content(bob.page).getByText('Menus').waitFor({ timeout: 20_000 });
  });
  after(async () => {
    for (const p of [ann, bob, cy]) await p?.context.close();
    assert.deepEqual(problems, []);
  });

  test('the slash menu inserts each block kind, and the other member sees them', async () => {
    const { page } = ann;
    // Label, query, what to type in the new block (nothing for voids), and the element it makes.
    const kinds = [
      ['Heading 1', 'h1', 'First heading', '.slate-h1'],
      ['Heading 2', 'subtitle', 'Second heading', '.slate-h2'],
      ['Heading 3', 'h3', 'Third heading', '.slate-h3'],
      ['Bulleted list', 'bullet', 'A bullet', 'ul li'],
      ['Numbered list', 'ordered', 'A number', 'ol li'],
      ['To-do list', 'task', 'A task', '.slate-p:has(input[type="checkbox"])'],
      ['Toggle', 'collapsible', 'A toggle', '.slate-toggle'],
      ['Code Block', 'code', 'let x = 1', '.slate-code_block'],
      ['Table', 'table', 'A cell', '.slate-table'],
      ['Blockquote', '>', 'A quotation', '.slate-blockquote'],
      ['3 columns', '3 col', 'Left column', '.slate-column_group'],
      ['Equation', 'equation', '', '.slate-equation'],
      ['Code Drawing', 'mermaid', '', '.slate-code_drawing'],
    ];
    for (const [label, query, typed, selector] of kinds) {
      await slash(page, query, label);
      // Typed straight after the choice: the note has the keyboard as the menu goes.
      await page.keyboard.press('Enter');
      if (typed) await page.keyboard.type(typed);
      await slashMenu(page).waitFor({ state: 'detached' });
      const made = content(page).locator(selector, typed ? { hasText: typed } : {}).first();
      await made.waitFor({ timeout: 5_000 }).catch(() => assert.fail(`"${label}" made no ${selector}`));
      // Whatever the new element opened for itself (the maths editor) closes.
      await page.keyboard.press('Escape');
    }
    assert.equal(await content(page).locator('.slate-column_group .slate-column').count(), 3);
    assert.equal(await content(page).locator('.slate-table td').count(), 4);
    for (const [label, , typed, selector] of kinds) {
      await content(bob.page).locator(selector, typed ? { hasText: typed } : {}).first().waitFor({ timeout: 20_000 })
        .catch(() => assert.fail(`Bob never saw the ${label}`));
    }
    assert.ok(!(await content(bob.page).innerText()).includes('/'));
  });

  test('turning three paragraphs into headings from the floating toolbar', async () => {
    const { page } = ann;
    await newLine(page);
    await page.keyboard.type('alpha');
    await page.keyboard.press('Enter');
    await page.keyboard.type('beta');
    await page.keyboard.press('Enter');
    await page.keyboard.type('gamma');
    await page.keyboard.press('Shift+Home');
    await page.keyboard.press('Shift+ArrowUp');
    await page.keyboard.press('Shift+ArrowUp');
    await toolbar(page).waitFor();
    await toolbar(page).getByRole('button', { name: 'Turn into (Text)' }).click();
    const items = page.getByRole('menuitemcheckbox');
    assert.deepEqual((await items.allTextContents()).slice(0, 3), ['Text', 'Heading 1', 'Heading 2']);
    await page.getByRole('menuitemcheckbox', { name: 'Heading 3' }).click();
    for (const p of [page, bob.page]) {
      for (const word of ['alpha', 'beta', 'gamma']) {
        await content(p).locator('h3', { hasText: word }).waitFor({ timeout: 20_000 });
      }
    }
    await toolbar(page).getByRole('button', { name: 'Turn into (Heading 3)' }).waitFor();
  });

  test('Ctrl+Shift+K opens the link editor over a selection; an unsafe address is refused', async () => {
    const { page } = ann;
    await newLine(page);
    await page.keyboard.type('read the docs today');
    for (let i = 0; i < ' today'.length; i++) await page.keyboard.press('ArrowLeft');
    for (let i = 0; i < 'docs'.length; i++) await page.keyboard.press('Shift+ArrowLeft');

    // At once: the link editor takes the selection the page shows, whole.
    await page.keyboard.press('Control+Shift+K');
    const address = page.getByPlaceholder('Paste link');
    await address.waitFor();
    assert.equal(await page.getByPlaceholder('Text to display').inputValue(), 'docs');
    await page.waitForFunction(() => document.activeElement?.getAttribute('placeholder') === 'Paste link');
    await page.keyboard.type('javascript:alert(1)');
    await page.keyboard.press('Enter');
    await page.waitForTimeout(300);
    assert.equal(await content(page).locator('a').count(), 0, 'an unsafe address makes no link');
    assert.equal(await toolbar(page).count(), 0, 'the toolbar hides while the link editor is open');
    await address.fill('https://example.com/docs');
    await address.press('Enter');

    const link = (p) => content(p).locator('a[href="https://example.com/docs"]', { hasText: 'docs' });
    await link(page).waitFor();
    await link(bob.page).waitFor({ timeout: 20_000 });
    const block = link(page).locator('xpath=ancestor::*[@data-block-id][1]');
    // The link's inline spacers read as white space.
    assert.equal((await block.innerText()).replace(/\s+/g, ' ').trim(), 'read the docs today', 'Enter broke no line');

    // With the caret in the link: edit, open in a new tab, unlink.
    await link(page).click();
    const open = page.getByRole('link', { name: 'Open link in a new tab' });
    await open.waitFor();
    assert.equal(await open.getAttribute('href'), 'https://example.com/docs');
    assert.equal(await open.getAttribute('target'), '_blank');
    await page.getByRole('button', { name: 'Edit link' }).waitFor();
    await page.getByRole('button', { name: 'Unlink' }).click();
    await link(page).waitFor({ state: 'detached' });
    await content(bob.page).getByText('read the docs today').waitFor();
    await link(bob.page).waitFor({ state: 'detached', timeout: 20_000 });
  });

  test('an image chosen in the slot the slash menu made is uploaded and appears for the other member', async () => {
    const { page } = ann;
    await slash(page, 'image', 'Image');
    // Chosen after longer than the shared document groups changes into one undo step.
    await page.waitForTimeout(900);
    const chooser = page.waitForEvent('filechooser', { timeout: 5_000 }).catch(() => null);
    await page.keyboard.press('Enter');
    const slot = content(page).locator('[data-upload-slot="img"]');
    await slot.getByText('Add an image').waitFor();
    // The slot asks for the picker as it appears; a click on it asks again.
    let picker = await chooser;
    if (!picker) [picker] = await Promise.all([page.waitForEvent('filechooser'), slot.getByText('Add an image').click()]);
    assert.ok(picker.isMultiple());
    await picker.setFiles({ name: 'dot.png', mimeType: 'image/png', buffer: PNG });

    const image = (p) => content(p).locator('.slate-img img[src*="/v1/media/"]');
    await image(page).waitFor({ timeout: 20_000 });
    await slot.waitFor({ state: 'detached' });
    await image(bob.page).waitFor({ timeout: 20_000 });
    assert.equal(await content(bob.page).locator('[data-upload-slot]').count(), 0);

    // One undo takes the image away; the slot does not come back.
    await content(page).focus();
    await page.keyboard.press('Control+z');
    await image(page).waitFor({ state: 'detached' });
    assert.equal(await slot.count(), 0);
    await page.keyboard.press('Control+Shift+z');
    await image(page).waitFor();
  });

  test('a viewer gets no toolbar, no slash menu and no link editor', async () => {
    const { page } = cy;
    await page.goto(`${stack.url}${notePath}`);
    await content(page).locator('h3', { hasText: 'gamma' }).waitFor({ timeout: 20_000 });
    await content(page).locator('h3', { hasText: 'alpha' }).click({ clickCount: 3 });
    await page.keyboard.press('Shift+ArrowDown');
    await page.waitForTimeout(500);
    assert.equal(await toolbar(page).count(), 0);
    await page.keyboard.type('/');
    await page.keyboard.press('Control+Shift+K');
    await page.waitForTimeout(500);
    assert.equal(await slashMenu(page).count(), 0);
    assert.equal(await page.getByPlaceholder('Paste link').count(), 0);
    assert.equal(await content(page).locator('[data-upload-slot] button:not([disabled])').count(), 0);
  });
});
