// The workspace interface in Chromium against the real service and the Auth
// emulator: the sidebar, the palette and its keys, the dialogs, drag and drop,
// a viewer's view, and note links that name the wrong workspace.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { signedInPerson } from '../harness/index.mjs';
import { browserStack } from '../harness/browser-stack.mjs';
import { memberApi } from '../harness/member-api.mjs';

const stack = browserStack();
const { problems } = stack;

const query = (page) => new URL(page.url()).searchParams;

/** A person signed in through the landing page; waits for the sidebar's workspace switcher. */
const person = (email, name) => signedInPerson(
  { browser: stack.browser, siteUrl: stack.url, problems, permissions: ['clipboard-read', 'clipboard-write'] }, email, name);

const { api } = memberApi(() => stack.url);

const row = (page, title) => page.locator('[data-note-row]', { hasText: title });
const folderHeader = (page, label) => page.locator('[data-folder-group]', { hasText: label });

/** Names the note just created: the address changes before its page replaces the previous note's title field. */
async function nameNewNote(page, title) {
  await page.waitForFunction(() => document.querySelector('input[aria-label="Note title"]')?.value === '');
  await page.getByLabel('Note title').fill(title);
}

/**
 * A real mouse drag from one element to another (or to a box of the page), in
 * small steps as a hand would; the target is looked up once the drag has
 * started (some appear only then).
 */
async function drag(page, from, to) {
  const a = await from.boundingBox();
  await page.mouse.move(a.x + 20, a.y + a.height / 2);
  await page.mouse.down();
  await page.mouse.move(a.x + 30, a.y + a.height / 2 + 10, { steps: 4 });
  const b = typeof to.boundingBox === 'function' ? await to.boundingBox() : to;
  await page.mouse.move(b.x + 40, b.y + b.height / 2, { steps: 12 });
  await page.waitForTimeout(100);
  await page.mouse.up();
}

describe('two members of one workspace', () => {
  let ann, bob, wsId, noteId;

  before(async () => {
    ann = await person('ann@example.com', 'Ann Archer');
    bob = await person('bob@example.com', 'Bob Baker');
  });
  after(async () => {
    await ann?.context.close();
    await bob?.context.close();
  });

  test('a new user lands in "My workspace"; a note made from the palette gets its title, which a member sees', async () => {
    const { page } = ann;
    await page.waitForURL((u) => u.pathname.startsWith('/w'));
    wsId = query(page).get('w');
    assert.ok(wsId);
    await page.getByText('Nothing here yet. The buffer is empty.').waitFor();

    // One keystroke sequence: "/" opens the palette, the query picks the action, Enter runs it.
    await page.keyboard.press('/');
    await page.keyboard.type('new note');
    await page.keyboard.press('Enter');
    await page.waitForURL((u) => u.pathname === '/w/n/' && u.searchParams.get('n'));
    noteId = query(page).get('n');
    await page.getByLabel('Note title').click();
    await page.keyboard.type('Groceries');
    await row(page, 'Groceries').waitFor();
    await page.waitForFunction(() => document.title === 'Groceries — scribbix');

    // Bob joins as a viewer and follows the workspace.
    await api(page, 'POST', '/v1/invites', { wsId, email: 'bob@example.com', role: 'viewer' });
    const { notifications } = await api(bob.page, 'GET', '/v1/notifications');
    const invite = notifications.find((n) => n.kind === 'invite' && n.wsId === wsId);
    await api(bob.page, 'POST', `/v1/invites/${invite.subjectId}/accept`);
    await bob.page.goto(`${stack.url}/w/?w=${wsId}`);
    await bob.page.getByRole('button', { name: 'Workspace: My workspace' }).waitFor();
    await bob.page.waitForURL((u) => u.searchParams.get('n') === noteId);
    await row(bob.page, 'Groceries').waitFor();
  });

  test('a viewer has no row menu, no "New…" menu, no write actions, and reads the title', async () => {
    const { page } = bob;
    await page.getByText('edited just now · read only').or(page.getByText(/read only/)).first().waitFor();
    assert.equal(await page.getByLabel('Note title').count(), 0, 'the title is a heading');
    assert.equal(await page.getByRole('button', { name: 'Actions for Groceries' }).count(), 0);
    assert.equal(await page.getByRole('button', { name: 'New…' }).count(), 0);
    await page.keyboard.press('Control+p');
    const palette = page.locator('[data-palette]');
    await palette.waitFor();
    const items = await palette.locator('[cmdk-item]').allTextContents();
    assert.ok(items.some((t) => t.includes('Copy link to note')));
    for (const label of ['New note', 'Rename this note', 'Move note to folder', 'Delete this note', 'New folder']) {
      assert.ok(!items.some((t) => t.includes(label)), `${label} is not offered`);
    }
    await page.keyboard.press('Control+p');
    await palette.waitFor({ state: 'detached' });
  });

  test('"/" is text in fields and opens the palette elsewhere; mod+P toggles it from anywhere', async () => {
    const { page } = ann;
    const title = page.getByLabel('Note title');
    await title.click();
    await page.keyboard.press('End');
    await page.keyboard.type('/');
    assert.equal(await title.inputValue(), 'Groceries/');
    await page.keyboard.press('Backspace');
    const palette = page.locator('[data-palette]');
    await page.keyboard.press('Control+p');
    await palette.waitFor();
    await page.keyboard.type('gro');
    await palette.locator('[cmdk-item]', { hasText: 'Groceries' }).waitFor();
    await page.keyboard.press('Control+p');
    await palette.waitFor({ state: 'detached' });
    // Outside every field (the note's body is the text editor, where "/" is text).
    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press('/');
    await palette.waitFor();
    assert.equal(await page.getByPlaceholder('Search notes and actions').inputValue(), '', 'closing cleared the query');
    await page.keyboard.press('Escape');
    await palette.waitFor({ state: 'detached' });
    // The title's rename reached the service: a reload still shows it.
    await page.reload();
    await page.getByLabel('Note title').waitFor();
    assert.equal(await page.getByLabel('Note title').inputValue(), 'Groceries');
  });

  test('folders: create, move by menu and by drag, rename, delete with the dialogs\' texts', async () => {
    const { page } = ann;
    await page.getByRole('button', { name: 'New…' }).click();
    await page.getByRole('menuitem', { name: 'Folder' }).click();
    const newFolder = page.getByRole('dialog', { name: 'New folder' });
    await newFolder.getByText('Folders group the sidebar and decide who can see what.', { exact: false }).waitFor();
    const create = newFolder.getByRole('button', { name: 'Create folder' });
    await newFolder.getByLabel('Name').fill('   ');
    assert.equal(await create.isDisabled(), true, 'spaces alone cannot be submitted');
    await newFolder.getByLabel('Name').fill('  Inbox ');
    await create.click();
    await folderHeader(page, 'Inbox').waitFor();

    // By the row's menu.
    await row(page, 'Groceries').click({ button: 'right' });
    await page.getByRole('menuitemcheckbox', { name: 'Inbox' }).click();
    await folderHeader(page, 'Inbox').getByText('1', { exact: true }).waitFor();

    // A second, loose note, dragged onto the folder; then the first dragged out.
    await page.getByRole('button', { name: 'New…' }).click();
    await page.getByRole('menuitem', { name: 'Note' }).click();
    await page.waitForURL((u) => u.searchParams.get('n') && u.searchParams.get('n') !== noteId);
    await nameNewNote(page, 'Loose end');
    await row(page, 'Loose end').waitFor();
    await drag(page, row(page, 'Loose end'), folderHeader(page, 'Inbox'));
    await folderHeader(page, 'Inbox').getByText('2', { exact: true }).waitFor();
    await page.mouse.move(10, 10);
    const before = page.url();
    await drag(page, row(page, 'Groceries'), page.getByRole('region', { name: 'Notes' }).getByText('Drop here to take it out of its folder'));
    await folderHeader(page, 'Inbox').getByText('1', { exact: true }).waitFor();
    assert.equal(page.url(), before, 'the drop did not follow the row\'s link');

    // Rename and delete the folder through its menu.
    await page.getByRole('button', { name: 'Actions for Inbox' }).click({ force: true });
    await page.getByRole('menuitem', { name: 'Rename' }).click();
    const rename = page.getByRole('dialog', { name: 'Rename folder' });
    assert.equal(await rename.getByLabel('Name').inputValue(), 'Inbox');
    await rename.getByLabel('Name').fill('Work');
    await rename.getByRole('button', { name: 'Rename' }).click();
    await folderHeader(page, 'Work').waitFor();
    await folderHeader(page, 'Work').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Delete folder' }).click();
    const confirmFolder = page.getByRole('alertdialog');
    await confirmFolder.getByText('Delete "Work"?').waitFor();
    await confirmFolder.getByText('1 note in it moves to the top level. Nothing is deleted.').waitFor();
    await confirmFolder.getByRole('button', { name: 'Delete folder' }).click();
    await folderHeader(page, 'Work').waitFor({ state: 'detached' });
    await row(page, 'Loose end').waitFor();

    // Delete the open note: the page leaves it.
    assert.notEqual(query(page).get('n'), noteId);
    await row(page, 'Loose end').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Delete' }).click();
    const confirmNote = page.getByRole('alertdialog');
    await confirmNote.getByText('Delete "Loose end"?').waitFor();
    await confirmNote.getByText('The note and its content are removed from this device and from sync. There is no trash — this is permanent.').waitFor();
    await confirmNote.getByRole('button', { name: 'Delete note' }).click();
    await row(page, 'Loose end').waitFor({ state: 'detached' });
    await page.waitForURL((u) => u.searchParams.get('n') === noteId, { timeout: 10_000 });
    await row(bob.page, 'Loose end').waitFor({ state: 'detached' });
  });

  test('the kind filter keeps one kind shown, and a new drawing shows drawings again', async () => {
    const { page } = ann;
    // The check items leave the menu open.
    await page.getByRole('button', { name: 'Filter by type' }).click();
    for (const label of ['Drawboards', 'Notes', 'Tasks']) await page.getByRole('menuitemcheckbox', { name: label }).click();
    const checked = (label) => page.getByRole('menuitemcheckbox', { name: label }).getAttribute('aria-checked');
    assert.deepEqual([await checked('Notes'), await checked('Drawboards'), await checked('Tasks')], ['false', 'false', 'true'],
      'the last shown kind cannot be hidden');
    await page.keyboard.press('Escape');
    await row(page, 'Groceries').waitFor({ state: 'detached' });
    await page.keyboard.press('Control+p');
    await page.keyboard.type('whiteboard');
    await page.locator('[cmdk-item]', { hasText: 'New drawing' }).waitFor();
    await page.keyboard.press('Enter');
    await page.waitForURL((u) => u.searchParams.get('n') !== noteId);
    await nameNewNote(page, 'Sketch');
    await row(page, 'Sketch').waitFor();
    await page.locator('[data-drawing] canvas').first().waitFor();
    await page.getByRole('button', { name: 'Filter by type' }).click();
    assert.equal(await page.getByRole('menuitemcheckbox', { name: 'Drawboards' }).getAttribute('aria-checked'), 'true');
    await page.getByRole('menuitemcheckbox', { name: 'Notes' }).click();
    await page.keyboard.press('Escape');
    await row(page, 'Groceries').waitFor();
  });

  test('"No folder" in the move dialog and the row menu; a drop below the notes takes one out; drags are read out by title', async () => {
    const { page } = ann;
    await page.getByRole('button', { name: 'New…' }).click();
    await page.getByRole('menuitem', { name: 'Folder' }).click();
    const newFolder = page.getByRole('dialog', { name: 'New folder' });
    await newFolder.getByLabel('Name').fill('Archive');
    await newFolder.getByRole('button', { name: 'Create folder' }).click();
    const inArchive = (n) => folderHeader(page, 'Archive').getByText(String(n), { exact: true }).waitFor();
    await inArchive(0);
    await row(page, 'Groceries').click();
    await page.waitForURL((u) => u.searchParams.get('n') === noteId);

    const byDialog = async (choice) => {
      await page.keyboard.press('Control+p');
      await page.keyboard.type('Move note to folder');
      await page.keyboard.press('Enter');
      const dialog = page.getByRole('dialog', { name: 'Move note' });
      await dialog.getByRole('button', { name: choice }).click();
      await dialog.waitFor({ state: 'detached' });
    };
    const byMenu = async (choice) => {
      await row(page, 'Groceries').click({ button: 'right' });
      await page.getByRole('menuitemcheckbox', { name: choice }).click();
    };
    for (const move of [byDialog, byMenu]) {
      await move('Archive');
      await inArchive(1);
      await move('No folder');
      await inArchive(0);
    }

    await byDialog('Archive');
    await inArchive(1);
    // What screen readers are told during the drag, as it is said.
    await page.evaluate(() => {
      window.announced = [];
      new MutationObserver(() => {
        const region = document.querySelector('[id^="DndLiveRegion"]');
        if (region?.textContent) window.announced.push(region.textContent);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    const list = await page.getByRole('region', { name: 'Notes' }).boundingBox();
    await drag(page, row(page, 'Groceries'), { x: list.x, y: list.y + list.height - 60, height: 40 });
    const announced = await page.evaluate(() => window.announced);
    assert.ok(announced.length >= 2, `announced: ${JSON.stringify(announced)}`);
    for (const said of announced) {
      assert.match(said, /Groceries/);
      assert.ok(!said.includes(noteId), said);
    }
    await inArchive(0);
  });

  test('a note link with a wrong workspace id corrects itself', async () => {
    const { page } = ann;
    await page.goto(`${stack.url}/w/n/?w=wrongws1&n=${noteId}`);
    await page.waitForURL((u) => u.searchParams.get('w') === wsId && u.searchParams.get('n') === noteId);
    assert.equal(await page.getByLabel('Note title').inputValue(), 'Groceries');
    await page.goto(`${stack.url}/w/n/?w=${wsId}&n=nosuchnote000000`);
    await page.getByText('This note doesn\'t exist — or you don\'t have access to it.').waitFor();
    // A workspace address of none of the user's workspaces lands in the active one.
    await page.goto(`${stack.url}/w/?w=nosuchworkspace1`);
    await page.waitForURL((u) => u.searchParams.get('w') === wsId);
  });

  test('on a narrow window the note list is a drawer, closed again by following a note', async () => {
    const { page } = ann;
    await page.setViewportSize({ width: 600, height: 800 });
    try {
      await page.getByRole('button', { name: 'Toggle sidebar' }).waitFor({ state: 'detached' });
      await page.getByRole('button', { name: 'Open note list' }).click();
      const drawer = page.getByRole('dialog', { name: 'Notes' });
      await drawer.getByRole('button', { name: 'Workspace: My workspace' }).waitFor();
      // Narrow rows always show their menu button.
      await drawer.getByRole('button', { name: 'Actions for Groceries' }).waitFor();
      await drawer.locator('[data-note-row]', { hasText: 'Groceries' }).click();
      await drawer.waitFor({ state: 'detached' });
      await page.getByRole('button', { name: 'Search notes and actions' }).click();
      await page.locator('[data-palette]').waitFor();
      await page.keyboard.press('Escape');
    } finally {
      await page.setViewportSize({ width: 1280, height: 800 });
    }
  });

  test('no page errors along the way', () => {
    assert.deepEqual(problems, []);
  });
});
