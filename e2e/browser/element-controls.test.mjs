// The controls of a text note's elements in Chromium against the real service,
// two members of one note: an equation typed and edited, a date picked from the
// calendar, a Mermaid diagram drawn and exported as a PNG, a table coloured
// and merged (seen by the other member after a reload), a JSON code block
// formatted, a column moved by its grip, and an image uploaded, captioned and resized (seen so after a
// reload, then previewed full screen).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { browserStack } from '../harness/browser-stack.mjs';
import { memberApi } from '../harness/member-api.mjs';

const stack = browserStack();
const { problems, person } = stack;

const { join } = memberApi(() => stack.url);

const content = (page) => page.locator('[data-text-note] [data-slate-editor]');
const slashMenu = (page) => page.getByRole('listbox', { name: 'Insert a block' });

/** A fresh empty paragraph at the end of the note, with the caret in it. */
async function newLine(page) {
  await content(page).focus();
  await page.keyboard.press('Control+End');
  await page.keyboard.press('Control+Enter');
}

async function slash(page, query, label) {
  await newLine(page);
  await page.keyboard.type('/');
  await slashMenu(page).getByRole('option').first().waitFor();
  await page.keyboard.type(query);
  await slashMenu(page).getByRole('option', { name: label, exact: true }).waitFor();
  await page.keyboard.press('Enter');
  await slashMenu(page).waitFor({ state: 'detached' });
}

describe('element controls in a note shared by two members', () => {
  let ann, bob, notePath;

  before(async () => {
    ann = await person('ann@example.com', 'Ann Archer');
    bob = await person('bob@example.com', 'Bob Baker');
    await ann.page.waitForURL((u) => u.pathname.startsWith('/w'));
    const wsId = new URL(ann.page.url()).searchParams.get('w');
    await ann.page.getByText('Nothing here yet. The buffer is empty.').waitFor();
    await ann.page.getByRole('button', { name: 'New note' }).click();
    await ann.page.waitForURL((u) => u.pathname === '/w/n/' && u.searchParams.get('n'));
    notePath = `/w/n/?w=${wsId}&n=${new URL(ann.page.url()).searchParams.get('n')}`;
    await join(ann, bob, wsId, 'editor');
    await content(ann.page).waitFor();
    await ann.page.keyboard.type('Controls');
    await bob.page.goto(`${stack.url}${notePath}`);
    await content(bob.page).getByText('Controls').waitFor({ timeout: 20_000 });
  });
  after(async () => {
    for (const p of [ann, bob]) await p?.context.close();
    assert.deepEqual(problems, []);
  });

  test('an equation made with "$$" is typed into its editor at once, then edited', async () => {
    const { page } = ann;
    await newLine(page);
    await page.keyboard.type('$$');
    await page.keyboard.press('Enter');
    const source = page.getByRole('textbox', { name: 'Equation source' });
    await source.waitFor();
    // The popover takes the keyboard a moment after it is drawn.
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Equation source');
    await page.keyboard.type('a^2+b^2');
    await page.keyboard.press('Enter');
    await source.waitFor({ state: 'detached' });
    const equation = content(page).locator('.slate-equation').last();
    await equation.locator('.katex annotation', { hasText: 'a^2+b^2' }).waitFor({ state: 'attached' });

    await equation.locator('[data-equation]').click();
    assert.equal(await source.inputValue(), 'a^2+b^2');
    await source.fill('c^2');
    await page.keyboard.press('Enter');
    await source.waitFor({ state: 'detached' });
    await equation.locator('.katex annotation', { hasText: 'c^2' }).waitFor({ state: 'attached' });
    await content(bob.page).locator('.slate-equation .katex annotation', { hasText: 'c^2' }).waitFor({ state: 'attached', timeout: 20_000 });
  });

  test('a date is picked from the calendar', async () => {
    const { page } = ann;
    await slash(page, 'date', 'Date');
    const chip = content(page).locator('[data-date-chip]').last();
    await chip.getByText('Today').waitFor();
    await chip.click();
    const calendar = page.locator('[data-date-calendar]');
    await calendar.waitFor();
    await calendar.getByRole('button', { name: 'Next month' }).click();
    const day = await calendar.locator('[data-day$="-15"]').first().getAttribute('data-day');
    await calendar.locator(`[data-day="${day}"]`).click();
    await calendar.waitFor({ state: 'detached' });
    await content(page).locator(`[data-date-chip="${day}"]`).waitFor();
    await content(bob.page).locator(`[data-date-chip="${day}"]`).waitFor({ timeout: 20_000 });
  });

  test('a Mermaid diagram typed is drawn, exported as a PNG, and seen by the other member', async () => {
    const { page } = ann;
    await slash(page, 'diagram', 'Code Drawing');
    const drawing = content(page).locator('[data-code-drawing]').last();
    const source = drawing.getByRole('textbox', { name: 'Diagram source' });
    await source.click();
    await page.keyboard.type('graph TD\n  A[Start] --> B[Done]');
    assert.equal(await source.inputValue(), 'graph TD\n  A[Start] --> B[Done]');
    const image = drawing.locator('img[alt="Code drawing"]');
    await image.waitFor({ timeout: 30_000 });

    // Selecting the block offers the export.
    await drawing.locator('[data-drawing-preview]').click();
    const exportButton = drawing.getByRole('toolbar', { name: 'Code drawing' }).getByRole('button', { name: 'Export' });
    const [download] = await Promise.all([page.waitForEvent('download'), exportButton.click()]);
    assert.equal(download.suggestedFilename(), 'code-drawing.png');
    const png = fs.readFileSync(await download.path());
    assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    // Drawn at the image's natural size.
    const size = await image.evaluate((img) => [img.naturalWidth, img.naturalHeight]);
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], size);
    // Mermaid's scratch containers are gone once it has drawn.
    assert.equal(await page.locator('body > [id^="dcode-drawing-"]').count(), 0);

    await content(bob.page).locator('[data-code-drawing] img[alt="Code drawing"]').waitFor({ timeout: 30_000 });
  });

  test('a table coloured and merged is seen so by the other member after a reload', async () => {
    const { page } = ann;
    await slash(page, 'table', 'Table');
    await page.keyboard.type('left');
    const table = content(page).locator('.slate-table').last();
    const cells = table.locator('td');
    await cells.nth(1).click();
    await page.keyboard.type('right');

    // The caret's cell: a colour from the grid.
    await cells.nth(0).click();
    const toolbar = page.locator('[data-table-toolbar]');
    await toolbar.getByRole('button', { name: 'Background color' }).click();
    await page.getByRole('menuitem', { name: 'light cornflower blue 3' }).click();
    const bg = await cells.nth(0).evaluate((td) => getComputedStyle(td).backgroundColor);
    assert.notEqual(bg, 'rgba(0, 0, 0, 0)');

    // Two cells dragged across: after a moment the toolbar offers to merge them.
    const a = await cells.nth(0).boundingBox();
    const b = await cells.nth(1).boundingBox();
    await page.mouse.move(a.x + 10, a.y + a.height / 2);
    await page.mouse.down();
    await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2, { steps: 5 });
    await page.mouse.up();
    await toolbar.getByRole('button', { name: 'Merge cells' }).click();
    const merged = table.locator('td[colspan="2"]');
    await merged.waitFor();
    assert.match(await merged.innerText(), /left[\s\S]*right/);

    await bob.page.reload();
    const seen = content(bob.page).locator('.slate-table td[colspan="2"]');
    await seen.waitFor({ timeout: 20_000 });
    assert.equal(await seen.evaluate((td) => getComputedStyle(td).backgroundColor), bg);
  });

  test('a JSON code block is formatted', async () => {
    const { page } = ann;
    await newLine(page);
    await page.keyboard.type('```');
    await page.keyboard.type('{"list":[1,2],"ok":true}');
    const block = content(page).locator('.slate-code_block').last();
    await block.getByRole('combobox').click();
    await page.getByPlaceholder('Search language...').fill('json');
    await page.getByRole('option', { name: 'JSON', exact: true }).click();
    await block.getByRole('button', { name: 'Format code' }).click();
    await block.locator('.slate-code_line').nth(5).waitFor();
    assert.deepEqual(await block.locator('.slate-code_line').allInnerTexts(),
      ['{', '  "list": [', '    1,', '    2', '  ],', '  "ok": true', '}']);
    await content(bob.page).locator('.slate-code_block .slate-code_line', { hasText: '"ok": true' }).waitFor({ timeout: 20_000 });
  });

  test('a column dragged by its grip moves within its group, and the other member sees the new order', async () => {
    const { page } = ann;
    await slash(page, '3 col', '3 columns');
    const group = content(page).locator('.slate-column_group').last();
    const columns = group.locator('[data-column]');
    for (const [i, word] of ['one', 'two', 'three'].entries()) {
      await columns.nth(i).click();
      await page.keyboard.type(word);
    }
    // The first column's grip, dropped on the right half of the last column.
    const last = await columns.nth(2).boundingBox();
    await columns.nth(0).hover();
    await columns.nth(0).locator('[data-column-grip]').dragTo(columns.nth(2), {
      targetPosition: { x: last.width * 0.75, y: last.height / 2 },
    });
    const order = (p) => content(p).locator('.slate-column_group').last().locator('[data-column]').allInnerTexts();
    assert.deepEqual((await order(page)).map((t) => t.trim()), ['two', 'three', 'one']);
    await bob.page.waitForFunction(() => {
      const groups = document.querySelectorAll('[data-text-note] .slate-column_group');
      const cols = groups[groups.length - 1]?.querySelectorAll('[data-column]') ?? [];
      return [...cols].map((c) => c.textContent.trim()).join() === 'two,three,one';
    }, null, { timeout: 20_000 });
  });

  test('an image uploaded, captioned and resized is seen so by the other member after a reload', async () => {
    const { page } = ann;
    // A 320 x 160 picture made by the page, wide enough to be resized.
    const dataUrl = await page.evaluate(() => {
      const canvas = Object.assign(document.createElement('canvas'), { width: 320, height: 160 });
      const g = canvas.getContext('2d');
      g.fillStyle = '#4b85e8';
      g.fillRect(0, 0, 320, 160);
      return canvas.toDataURL('image/png');
    });
    const chooser = page.waitForEvent('filechooser', { timeout: 5_000 }).catch(() => null);
    await slash(page, 'image', 'Image');
    const slot = content(page).locator('[data-upload-slot="img"]').last();
    let picker = await chooser;
    if (!picker) [picker] = await Promise.all([page.waitForEvent('filechooser'), slot.getByText('Add an image').click()]);
    await picker.setFiles({ name: 'blue.png', mimeType: 'image/png', buffer: Buffer.from(dataUrl.split(',')[1], 'base64') });
    const figure = content(page).locator('figure[data-media="img"]').last();
    await figure.locator('img[data-media-image]').waitFor({ timeout: 20_000 });
    await page.waitForFunction(() => [...document.querySelectorAll('figure[data-media="img"] img')].some((i) => i.complete && i.naturalWidth === 320));

    await figure.hover();
    await figure.getByRole('textbox', { name: 'Caption' }).click();
    await page.keyboard.type('A blue box');
    await page.keyboard.press('Enter');

    // The right handle of a centred image, dragged 60 px inwards: 120 px narrower.
    await figure.hover();
    const handle = await figure.locator('[data-resize-handle="right"]').boundingBox();
    assert.equal(Math.round((await figure.boundingBox()).width), 320);
    await page.mouse.move(handle.x + handle.width / 2, handle.y + handle.height / 2);
    await page.mouse.down();
    await page.mouse.move(handle.x + handle.width / 2 - 60, handle.y + handle.height / 2, { steps: 6 });
    await page.mouse.up();
    assert.equal(await figure.evaluate((f) => f.style.width), '200px');

    await bob.page.reload();
    const seen = content(bob.page).locator('figure[data-media="img"]').last();
    await seen.locator('img[data-media-image]').waitFor({ timeout: 20_000 });
    await bob.page.waitForFunction(() => document.querySelector('figure[data-media="img"]')?.style.width === '200px', null, { timeout: 20_000 });
    assert.equal(await seen.getByRole('textbox', { name: 'Caption' }).inputValue(), 'A blue box');
    assert.equal(Math.round((await seen.boundingBox()).width), 200);

    // A click opens the full-screen preview; Escape closes it.
    await seen.locator('img[data-media-image]').click();
    const preview = bob.page.getByRole('dialog', { name: 'Image preview' });
    await preview.waitFor();
    await preview.getByRole('button', { name: 'Zoom in' }).click();
    assert.equal(await preview.getByRole('button', { name: 'Zoom level' }).innerText(), '125%');
    await bob.page.keyboard.press('Escape');
    await preview.waitFor({ state: 'detached' });
  });
});
