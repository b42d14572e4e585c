// Settings, sharing and notifications in Chromium against the real service and
// the Auth emulator, with three people: an owner, a member who joins through
// the bell, and an invitee who declines and is then withdrawn.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import * as Y from 'yjs';
import { idTokenInPage, signedInPerson } from '../harness/index.mjs';
import { browserStack } from '../harness/browser-stack.mjs';
import { NoteClient } from '../protocol/note-client.mjs';

const stack = browserStack();
const { problems } = stack;

const query = (page) => new URL(page.url()).searchParams;

async function person(email, name) {
  const { context, page } = await signedInPerson({ browser: stack.browser, siteUrl: stack.url, problems }, email, name);
  await page.waitForURL((u) => u.pathname.startsWith('/w') && u.searchParams.get('w'));
  return { context, page, wsId: query(page).get('w') };
}

const section = (page, title) => page.locator(`[data-settings-section="${title}"]`);
const member = (page, email) => page.locator(`[data-member="${email}"]`);
// By attribute: an open menu hides the rest of the page from the accessibility tree.
const bell = (page) => page.locator('button[aria-label^="Notifications"]');

/** Opens the bell's panel after a fresh load (the feed loads at once on a new page). */
async function openPanel(page) {
  await page.reload();
  const panel = page.locator('[data-notifications-panel]');
  await bell(page).click();
  await panel.waitFor();
  return panel;
}

describe('an owner, a member and an invitee', () => {
  let ann, bob, cat, lastNoteId;
  const TEAM = "Ann's team";

  before(async () => {
    [ann, bob, cat] = await Promise.all([
      person('ann.s@example.com', 'Ann Owner'),
      person('bob.s@example.com', 'Bob Member'),
      person('cat.s@example.com', 'Cat Invitee'),
    ]);
  });
  after(async () => {
    for (const p of [ann, bob, cat]) await p?.context.close();
    assert.deepEqual(problems, []);
  });

  test('an invite typed with spaces and capitals reaches the invitee\'s bell; accepting joins and activates the workspace', async () => {
    const { page } = ann;
    await page.goto(`${stack.url}/w/settings/?w=${ann.wsId}`);
    const workspace = section(page, 'Workspace');
    await workspace.getByLabel('Workspace name').fill(TEAM);
    await workspace.getByRole('button', { name: 'Save' }).click();
    await page.getByRole('button', { name: `Workspace: ${TEAM}` }).waitFor();
    assert.equal(await workspace.getByRole('button', { name: 'Save' }).isDisabled(), true, 'nothing left to save');

    const teams = section(page, 'Teams');
    await teams.getByLabel('Invite by email').fill('bob.s@example');
    await teams.getByRole('button', { name: 'Invite' }).click();
    await teams.getByText("That doesn't look like an email address").waitFor();
    await teams.getByLabel('Invite by email').fill('  Bob.S@Example.COM ');
    await teams.getByRole('button', { name: 'Invite' }).click();
    await member(page, 'bob.s@example.com').getByText('invited').waitFor();
    assert.equal(await teams.getByLabel('Invite by email').inputValue(), '', 'a sent invitation clears the field');
    await teams.getByText('1 member · 1 invited').waitFor();
    // The only active owner's role is plain text.
    assert.equal(await member(page, 'ann.s@example.com').getByRole('button').count(), 0);

    const panel = await openPanel(bob.page);
    assert.equal(await bell(bob.page).getAttribute('aria-label'), 'Notifications, 1 unread');
    const notice = panel.locator('[data-notice]', { hasText: 'invited you to' });
    await notice.getByText(`Ann Owner invited you to ${TEAM}`).waitFor();
    await notice.getByText('· editor').waitFor();
    await notice.getByRole('button', { name: 'Accept' }).click();
    await bob.page.waitForURL((u) => u.searchParams.get('w') === ann.wsId);
    await bob.page.getByRole('button', { name: `Workspace: ${TEAM}` }).waitFor();

    await page.reload();
    await member(page, 'bob.s@example.com').and(page.locator('[data-status="active"]')).waitFor();
    await section(page, 'Teams').getByText('2 members').waitFor();
  });

  test('a declined invitation reads "declined" and a revoked one "withdrawn"', async () => {
    const { page } = ann;
    const teams = section(page, 'Teams');
    await teams.getByLabel('Invite by email').fill('cat.s@example.com');
    await teams.getByRole('radio', { name: 'viewer' }).click();
    await teams.getByRole('button', { name: 'Invite' }).click();
    await member(page, 'cat.s@example.com').waitFor();

    let panel = await openPanel(cat.page);
    await panel.locator('[data-notice]').getByText('· viewer').waitFor();
    await panel.getByRole('button', { name: 'Decline' }).click();
    await panel.locator('[data-notice]').getByText('· declined').waitFor();
    assert.equal(await panel.getByRole('button', { name: 'Accept' }).count(), 0);
    await cat.page.keyboard.press('Escape');

    // Invited again, then withdrawn from the member's menu.
    await page.reload();
    await member(page, 'cat.s@example.com').waitFor({ state: 'detached' });
    await teams.getByLabel('Invite by email').fill('cat.s@example.com');
    await teams.getByRole('button', { name: 'Invite' }).click();
    await member(page, 'cat.s@example.com').getByText('invited').waitFor();
    await page.getByRole('button', { name: 'Change role or remove cat.s@example.com' }).click();
    await page.getByRole('menuitem', { name: 'Revoke invite' }).click();
    await member(page, 'cat.s@example.com').waitFor({ state: 'detached' });

    panel = await openPanel(cat.page);
    await panel.locator('[data-notice]').getByText('· withdrawn').waitFor();
    await panel.locator('[data-notice]').getByText('· declined').waitFor();
    await panel.getByRole('button', { name: 'Mark all read' }).click();
    await panel.getByRole('button', { name: 'Mark all read' }).waitFor({ state: 'detached' });
    assert.equal(await bell(cat.page).getAttribute('aria-label'), 'Notifications');
    await cat.page.keyboard.press('Escape');

    // The owner hears of the decline.
    const annPanel = await openPanel(page);
    await annPanel.getByText(`Cat Invitee declined your invitation to ${TEAM}`).waitFor();
    await page.keyboard.press('Escape');
  });

  test('a member who is not an owner sees only the export, AI assistant and backup sections', async () => {
    const { page } = bob;
    await page.goto(`${stack.url}/w/settings/?w=${ann.wsId}`);
    await section(page, 'GitHub backup').waitFor();
    const titles = await page.locator('[data-settings-section]').evaluateAll((s) => s.map((x) => x.dataset.settingsSection));
    assert.deepEqual(titles, ['Export', 'AI assistant', 'GitHub backup']);
    await page.getByText(`Tooling for ${TEAM}. Your account and how scribbix looks live in personal settings.`).waitFor();
    assert.equal(await page.getByRole('switch', { name: 'Enable GitHub backup' }).isDisabled(), true);
  });

  test('the owner\'s vibe reaches the member\'s look live', async () => {
    const { page } = ann;
    await page.goto(`${stack.url}/w/settings/?w=${ann.wsId}`);
    const vibe = section(page, 'Vibe');
    await vibe.getByText('No vibe set — everyone sees the default look.', { exact: false }).waitFor();
    await vibe.getByRole('radio', { name: 'Paper' }).click();
    await vibe.getByText('The whole workspace wears this', { exact: false }).waitFor();
    await page.waitForFunction(() => document.documentElement.dataset.vibe === 'paper');
    await bob.page.waitForFunction(() => document.documentElement.dataset.vibe === 'paper', null, { timeout: 15_000 });
    // A tune on top keeps the preset; the member follows that too.
    await vibe.getByRole('radio', { name: 'Dots' }).click();
    await bob.page.waitForFunction(() => document.documentElement.dataset.texture === 'dots', null, { timeout: 15_000 });
    assert.equal(await bob.page.evaluate(() => document.documentElement.dataset.vibe), 'paper');
  });

  test('a published note opens signed out, read-only; unpublished it is gone', async () => {
    const { page } = ann;
    await page.goto(`${stack.url}/w/?w=${ann.wsId}`);
    await page.getByRole('button', { name: 'New…' }).click();
    await page.getByRole('menuitem', { name: 'Task' }).click();
    await page.waitForURL((u) => u.pathname === '/w/n/' && u.searchParams.get('n'));
    const noteId = query(page).get('n');
    lastNoteId = noteId;
    await page.getByLabel('Note title').fill('Shopping');

    // The list's content, written as any client of the note would.
    const writer = await NoteClient.open(stack.url, noteId, { idToken: await idTokenInPage(page) });
    const seq = writer.edit((doc) => {
      const task = new Y.Map([['title', 'Buy oat milk'], ['status', 'todo'], ['depth', 0], ['pos', 'a0']]);
      doc.getMap('todoTasks').set('task00000001', task);
    });
    await writer.next((m) => m?.t === 'ack' && m.seq === seq, 10_000);
    await writer.close();

    await page.getByRole('button', { name: 'Share' }).click();
    const popover = page.locator('[data-share-popover]');
    await popover.getByText(`Everyone in ${TEAM} — 2 members.`).waitFor();
    await popover.getByRole('switch', { name: 'Publish to web' }).click();
    await popover.getByText('public · fresh on every open').waitFor();
    await popover.getByText(`/p/?u=${ann.wsId}&n=${noteId}`, { exact: false }).waitFor();

    const stranger = await stack.browser.newUser();
    const reader = await stranger.newPage();
    const publicUrl = `${stack.url}/p/?u=${ann.wsId}&n=${noteId}`;
    await reader.goto(publicUrl);
    await reader.getByRole('heading', { name: 'Shopping' }).waitFor();
    await reader.getByText('Buy oat milk').waitFor();
    await reader.getByText('read-only', { exact: true }).waitFor();
    await reader.waitForFunction(() => document.title === 'Shopping — scribbix');
    assert.equal(await reader.locator('input, textarea, [contenteditable="true"]').count(), 0, 'nothing to edit');

    // The two copy buttons keep their own state.
    await popover.getByRole('button', { name: 'copy link', exact: true }).click();
    await popover.getByRole('button', { name: 'copy link', exact: true }).getByText('copied').waitFor();
    assert.equal(await popover.getByRole('button', { name: 'copy public link' }).textContent(), 'copy link');

    // A member who may not publish sees the public link but no switch.
    await bob.page.goto(`${stack.url}/w/n/?w=${ann.wsId}&n=${noteId}`);
    await bob.page.getByRole('button', { name: 'Share' }).click();
    const bobPopover = bob.page.locator('[data-share-popover]');
    await bobPopover.getByText('public · fresh on every open').waitFor();
    assert.equal(await bobPopover.getByRole('switch').count(), 0);
    await bob.page.keyboard.press('Escape');

    await popover.getByRole('switch', { name: 'Publish to web' }).click();
    await popover.getByText('public · fresh on every open').waitFor({ state: 'detached' });
    await reader.reload();
    await reader.getByText("This note isn't published.").waitFor();
    assert.equal(await reader.getByText('read-only', { exact: true }).count(), 0);
    await stranger.close();
  });

  test('a published text note is drawn by the reader, not editable', async () => {
    const { page } = ann;
    await page.getByRole('button', { name: 'New…' }).click();
    await page.getByRole('menuitem', { name: 'Note' }).click();
    await page.waitForURL((u) => u.pathname === '/w/n/' && u.searchParams.get('n')
      && u.searchParams.get('n') !== lastNoteId);
    const noteId = query(page).get('n');
    const token = await idTokenInPage(page);
    const writer = await NoteClient.open(stack.url, noteId, { idToken: token });
    const seq = writer.edit((doc) => {
      const block = new Y.XmlText();
      doc.get('content', Y.XmlText).insertEmbed(0, block);
      block.setAttribute('type', 'p');
      block.setAttribute('id', 'blk0000001');
      block.insert(0, 'Plain words, ');
      block.insert(13, 'bold words', { bold: true });
    });
    await writer.next((m) => m?.t === 'ack' && m.seq === seq, 10_000);
    await writer.close();
    const published = await fetch(`${stack.url}/v1/notes/${noteId}/publish`, {
      method: 'POST',
      headers: { authorization: `Bearer ${token}`, 'content-type': 'application/json' },
      body: JSON.stringify({ public: true }),
    });
    assert.ok(published.ok, `publish: HTTP ${published.status}`);

    const stranger = await stack.browser.newUser();
    const reader = await stranger.newPage();
    await reader.goto(`${stack.url}/p/?u=${ann.wsId}&n=${noteId}`);
    const body = reader.locator('[data-reader-view]');
    await body.getByText('Plain words,', { exact: false }).waitFor();
    const weight = await body.getByText('bold words', { exact: true }).evaluate((n) => Number(getComputedStyle(n).fontWeight));
    assert.ok(weight >= 600, `marks are drawn (font weight ${weight})`);
    assert.equal(await reader.locator('[contenteditable="true"]').count(), 0, 'nothing to edit');
    await reader.getByRole('heading', { name: 'Untitled' }).waitFor();
    await stranger.close();
  });
});
