// The lists that open at the caret of a text note, in Chromium against the
// real service and the Auth emulator: a mention and note links from "@" (the
// other member sees them, a chip opens its note, a deleted note's chip goes
// muted), an emoji from ":", and a footnote from "[^" with its preview and
// the jump to its definition; a list left open by a page that goes, or
// crashes, comes back as the text that was typed.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { signedInPerson } from '../harness/index.mjs';
import { browserStack } from '../harness/browser-stack.mjs';
import { memberApi } from '../harness/member-api.mjs';

const stack = browserStack();
const { problems } = stack;

const person = (email, name) => signedInPerson({ browser: stack.browser, siteUrl: stack.url, problems }, email, name);

const { api } = memberApi(() => stack.url);

const content = (page) => page.locator('[data-text-note] [data-slate-editor]');
const noteRow = (page, title) => page.locator('[data-note-row]', { hasText: title });
const noteIdOf = (page) => new URL(page.url()).searchParams.get('n');

/** A new note with a title, from the sidebar's "New…" menu; its id. */
async function newNote(page, title) {
  const before = noteIdOf(page);
  await page.getByRole('button', { name: 'New…' }).click();
  await page.getByRole('menuitem', { name: 'Note', exact: true }).click();
  await page.waitForURL((u) => u.pathname === '/w/n/' && u.searchParams.get('n') && u.searchParams.get('n') !== before);
  await page.getByLabel('Note title').click();
  await page.keyboard.type(title);
  await noteRow(page, title).waitFor();
  return noteIdOf(page);
}

/** Types at the end of the note's text. */
async function typeAtEnd(page, text) {
  await content(page).click();
  await page.keyboard.press('Control+End');
  await page.keyboard.type(text);
}

describe('comboboxes in a text note shared by two members', () => {
  let ann, bob, wsId, targetId, doomedId, mainId;

  before(async () => {
    ann = await person('ann@example.com', 'Ann Archer');
    bob = await person('bob@example.com', 'Bob Baker');
    await ann.page.waitForURL((u) => u.pathname.startsWith('/w'));
    wsId = new URL(ann.page.url()).searchParams.get('w');
    await ann.page.getByText('Nothing here yet. The buffer is empty.').waitFor();
    targetId = await newNote(ann.page, 'Target plan');
    doomedId = await newNote(ann.page, 'Doomed draft');
    mainId = await newNote(ann.page, 'Main page');
    await api(ann.page, 'POST', '/v1/invites', { wsId, email: 'bob@example.com', role: 'editor' });
    const { notifications } = await api(bob.page, 'GET', '/v1/notifications');
    const invite = notifications.find((n) => n.kind === 'invite' && n.wsId === wsId);
    await api(bob.page, 'POST', `/v1/invites/${invite.subjectId}/accept`);
    // Ann's page learns of her new member.
    await ann.page.reload();
    await content(ann.page).waitFor();
  });
  after(async () => {
    for (const p of [ann, bob]) await p?.context.close();
    assert.deepEqual(problems, []);
  });

  test('"@" lists people and notes; the chips reach the other member and open the note', async () => {
    const { page } = ann;
    await typeAtEnd(page, 'Ask @');
    const list = page.getByRole('listbox', { name: 'Mention a person or note' });
    await list.getByRole('option', { name: /Target plan/ }).waitFor();
    // The open note is not offered.
    assert.equal(await list.getByRole('option', { name: /Main page/ }).count(), 0);
    await page.keyboard.type('bob');
    const bobOption = list.getByRole('option', { name: /Bob Baker/ });
    await bobOption.waitFor();
    await page.waitForFunction(() => !document.querySelector('[role="option"][aria-disabled="true"]'));
    // Each choice is followed at once by typing: the note has the keyboard as the list goes.
    await page.keyboard.press('Enter');
    await page.keyboard.type('about @target');
    await list.getByRole('option', { name: /Target plan/ }).waitFor();
    await page.keyboard.press('Enter');
    await page.keyboard.type('and @doomed');
    await list.getByRole('option', { name: /Doomed draft/ }).waitFor();
    await page.keyboard.press('Enter');
    await page.keyboard.type('today.');
    await list.waitFor({ state: 'detached' });
    await content(page).locator('[data-mention="bob@example.com"]', { hasText: 'Bob Baker' }).waitFor();
    await content(page).locator(`[data-note-link="${doomedId}"]`).waitFor();
    // The chips read as their names; each is followed by the space it brought and the text typed after it.
    const line = async () => (await content(page).innerText()).replace(/[\s\u200b\ufeff]+/g, ' ').trim();
    await page.waitForFunction(() => document.querySelector('[data-text-note] [data-slate-editor]')?.textContent.includes('today.'));
    assert.match(await line(), /Bob Baker about Target plan and Doomed draft today\.$/);

    await bob.page.goto(`${stack.url}/w/n/?w=${wsId}&n=${mainId}`);
    await content(bob.page).locator('[data-mention="bob@example.com"]', { hasText: 'Bob Baker' }).waitFor({ timeout: 20_000 });
    const link = content(bob.page).locator(`a[data-note-link="${targetId}"]`);
    await link.waitFor({ timeout: 20_000 });
    assert.equal((await link.innerText()).trim(), 'Target plan');
    assert.ok(!(await content(bob.page).innerText()).includes('@'), 'no stray trigger reaches the other member');
    await link.click();
    await bob.page.waitForURL((u) => u.searchParams.get('n') === targetId);
  });

  test('a link to a deleted note keeps its stored title, muted, with the reason on hover', async () => {
    const { page } = ann;
    await page.locator(`[data-note-row="${doomedId}"]`).click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Delete' }).click();
    await page.getByRole('alertdialog').getByRole('button', { name: 'Delete note' }).click();
    await page.locator(`[data-note-row="${doomedId}"]`).waitFor({ state: 'detached' });
    if (noteIdOf(page) !== mainId) await page.goto(`${stack.url}/w/n/?w=${wsId}&n=${mainId}`);
    const chip = content(page).locator(`[data-note-link="${doomedId}"][data-unavailable]`);
    await chip.waitFor({ timeout: 20_000 });
    assert.equal((await chip.innerText()).trim(), 'Doomed draft');
    assert.equal(await content(page).locator(`a[data-note-link="${doomedId}"]`).count(), 0);
    await chip.hover();
    await page.getByRole('tooltip').getByText("This note isn't available — it may be deleted, or you don't have access.").first().waitFor();
  });

  test('":" finds an emoji by name and inserts the character', async () => {
    const { page } = ann;
    await typeAtEnd(page, ' Done :party pop');
    const list = page.getByRole('listbox', { name: 'Search emoji' });
    await list.getByRole('option', { name: /Party Popper/ }).waitFor({ timeout: 20_000 });
    await page.keyboard.press('Enter');
    await page.keyboard.type(' yes');
    await list.waitFor({ state: 'detached' });
    await page.waitForFunction(() => document.querySelector('[data-text-note] [data-slate-editor]')?.textContent?.includes('Done 🎉 yes'));
    await bob.page.goto(`${stack.url}/w/n/?w=${wsId}&n=${mainId}`);
    await bob.page.waitForFunction(() => document.querySelector('[data-text-note] [data-slate-editor]')?.textContent?.includes('Done 🎉 yes'), null, { timeout: 20_000 });
  });

  test('"[^" adds footnote 1; its preview shows the definition and mod-click jumps to it', async () => {
    const { page } = ann;
    await typeAtEnd(page, ' A claim[^');
    const list = page.getByRole('listbox', { name: 'Insert a footnote' });
    await list.getByRole('option', { name: '[^1]: New footnote...' }).waitFor();
    await page.keyboard.press('Enter');
    // The caret stayed after the reference.
    await page.keyboard.type(' continues.');
    await list.waitFor({ state: 'detached' });
    const reference = content(page).locator('sup[data-footnote-reference="1"]');
    await reference.waitFor();
    await page.waitForFunction(() => document.querySelector('[data-text-note] [data-slate-editor]')?.textContent.includes('continues.'));
    // The reference reads "[1]"; the typed "[" gave way to it.
    assert.ok((await content(page).innerText()).replace(/[\s\u200b\ufeff]+/g, ' ').includes('claim[1] continues.'));
    assert.ok(!(await content(page).innerText()).includes('claim[['));
    const definition = content(page).locator('[data-footnote-definition="1"]');
    await definition.waitFor();

    // The definition is filled by clicking into it.
    await definition.locator('[data-slate-node="element"]').first().click();
    await page.keyboard.type('Source: the annual report');
    await reference.hover();
    await page.locator('[data-footnote-preview="1"]').getByText('Source: the annual report').waitFor();

    // From the top of the note, mod-click on the reference puts the caret in its definition.
    await page.keyboard.press('Control+Home');
    await reference.click({ modifiers: ['Control'] });
    await page.waitForFunction(() => {
      const node = window.getSelection()?.anchorNode;
      const el = node?.nodeType === 1 ? node : node?.parentElement;
      return !!el?.closest('[data-footnote-definition="1"]');
    });
    await bob.page.locator('[data-text-note] sup[data-footnote-reference="1"]').waitFor({ timeout: 20_000 });
    await bob.page.locator('[data-text-note] [data-footnote-definition="1"]', { hasText: 'Source: the annual report' }).waitFor({ timeout: 20_000 });
  });
  describe('a list whose page goes while it is open', () => {
    let leftId;
    /** The note's text as one line, and whether an input element of anybody's is still in it. */
    const state = (page) => page.evaluate(() => {
      const editor = document.querySelector('[data-text-note] [data-slate-editor]');
      return {
        text: (editor?.textContent ?? '').replace(/[\s\u200b\ufeff]+/g, ' ').trim(),
        inputs: editor ? editor.querySelectorAll('[data-foreign-input], input[role="combobox"]').length : -1,
      };
    });
    /** Waits, bounded, until the page shows `text` in plain text and no input element. */
    const settlesTo = async (page, text) => {
      await page.waitForFunction((want) => {
        const editor = document.querySelector('[data-text-note] [data-slate-editor]');
        if (!editor || editor.querySelector('[data-foreign-input], input[role="combobox"]')) return false;
        return editor.textContent.replace(/[\s\u200b\ufeff]+/g, ' ').includes(want);
      }, text, { timeout: 30_000 });
    };
    const open = async (page) => {
      await page.goto(`${stack.url}/w/n/?w=${wsId}&n=${leftId}`);
      await content(page).waitFor({ timeout: 20_000 });
    };

    before(async () => {
      leftId = await newNote(ann.page, 'Left open');
      await open(bob.page);
    });

    test('reloaded: "/he" comes back as text for both', async () => {
      const { page } = ann;
      await typeAtEnd(page, 'Plan /he');
      await page.getByRole('listbox', { name: 'Insert a block' }).waitFor();
      // The other member sees the open list as its muted trigger and query.
      await content(bob.page).locator('[data-foreign-input]', { hasText: '/he' }).waitFor({ timeout: 20_000 });
      await page.reload();
      await content(page).waitFor({ timeout: 20_000 });
      await settlesTo(page, 'Plan /he');
      await settlesTo(bob.page, 'Plan /he');
      // Once, not twice.
      assert.equal((await state(bob.page)).text.split('/he').length, 2);
    });

    test('crashed: a page still in the note turns its list into text', async () => {
      const { page } = ann;
      await typeAtEnd(page, ' then /ta');
      await page.getByRole('listbox', { name: 'Insert a block' }).waitFor();
      await content(bob.page).locator('[data-foreign-input]', { hasText: '/ta' }).waitFor({ timeout: 20_000 });
      // The renderer dies: nothing of the page runs any more.
      const cdp = await ann.context.newCDPSession(page);
      const crashed = page.waitForEvent('crash', { timeout: 10_000 });
      // Never answered: the page is gone before it could.
      cdp.send('Page.crash').catch(() => {});
      await crashed;
      await settlesTo(bob.page, 'Plan /he then /ta');
      ann.page = await ann.context.newPage();
      await open(ann.page);
      await settlesTo(ann.page, 'Plan /he then /ta');
      assert.deepEqual(await state(ann.page), await state(bob.page));
    });
  });
});
