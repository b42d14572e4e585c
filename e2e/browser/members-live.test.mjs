// What one member sees of another follows the live data in Chromium against
// the real service and the Auth emulator: joining through the bell, the share
// popover's member count, the same initials everywhere, and presence while
// one of them is offline.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { idTokenInPage, signedInPerson } from '../harness/index.mjs';
import { browserStack } from '../harness/browser-stack.mjs';

const stack = browserStack();
const { problems } = stack;

// By attribute: an open menu hides the rest of the page from the accessibility tree.
const bell = (page) => page.locator('button[aria-label^="Notifications"]');
const initialsIn = (locator) => locator.locator('span[aria-hidden="true"]').first().innerText();
const presence = (page, name) => page.locator(`[role="img"][aria-label^="${name} — "]`);
const cursor = (page, name) => page.locator(`[data-remote-cursor="${name}"]`);

describe('an owner and a member who joins', () => {
  let ann, bob, wsId, notePath;

  before(async () => {
    const people = { browser: stack.browser, siteUrl: stack.url, problems };
    [ann, bob] = await Promise.all([
      signedInPerson(people, 'ann.live@example.com', 'Ann Archer'),
      signedInPerson(people, 'bob.live@example.com', 'Bob Baker'),
    ]);
    await ann.page.waitForURL((u) => u.pathname.startsWith('/w') && u.searchParams.get('w'));
    wsId = new URL(ann.page.url()).searchParams.get('w');
    await ann.page.getByRole('button', { name: 'New note' }).click();
    await ann.page.waitForURL((u) => u.pathname === '/w/n/' && u.searchParams.get('n'));
    notePath = `/w/n/?w=${wsId}&n=${new URL(ann.page.url()).searchParams.get('n')}`;
  });
  after(async () => {
    for (const p of [ann, bob]) await p?.context.close();
    assert.deepEqual(problems, []);
  });

  test('joining through the bell clears its badge, the share popover counts the newcomer, initials agree everywhere', async () => {
    const popover = ann.page.locator('[data-share-popover]');
    await ann.page.getByRole('button', { name: 'Share' }).click();
    await popover.getByText('Everyone in My workspace — 1 member.').waitFor();
    await ann.page.keyboard.press('Escape');

    const res = await fetch(`${stack.url}/v1/invites`, {
      method: 'POST',
      headers: { authorization: `Bearer ${await idTokenInPage(ann.page)}`, 'content-type': 'application/json' },
      body: JSON.stringify({ wsId, email: 'bob.live@example.com', role: 'editor' }),
    });
    assert.ok(res.ok, `invite: HTTP ${res.status}`);
    await bob.page.reload();
    await bob.page.locator('button[aria-label="Notifications, 1 unread"]').waitFor();
    await bell(bob.page).click();
    const notice = bob.page.locator('[data-notice]', { hasText: 'invited you to' });
    const annInNotice = await initialsIn(notice);
    await notice.getByRole('button', { name: 'Accept' }).click();
    await bob.page.waitForURL((u) => u.searchParams.get('w') === wsId);
    await bob.page.locator('button[aria-label="Notifications"]').waitFor({ timeout: 10_000 });

    // The same page, never reloaded: opening the popover again shows who is there now.
    await ann.page.getByRole('button', { name: 'Share' }).click();
    await popover.getByText('Everyone in My workspace — 2 members.').waitFor({ timeout: 10_000 });
    await ann.page.keyboard.press('Escape');

    await ann.page.goto(`${stack.url}/w/settings/?w=${wsId}`);
    const row = (email) => ann.page.locator(`[data-member="${email}"]`);
    await row('bob.live@example.com').waitFor();
    assert.deepEqual({
      sidebar: await initialsIn(ann.page.getByRole('button', { name: /^Account: / })),
      notification: annInNotice,
      teams: await initialsIn(row('ann.live@example.com')),
    }, { sidebar: 'AA', notification: 'AA', teams: 'AA' });
    assert.equal(await initialsIn(row('bob.live@example.com')), 'BB');
    assert.equal(await initialsIn(bob.page.getByRole('button', { name: /^Account: / })), 'BB');
  });

  test('a member who goes offline no longer sees the others as live, and sees them again once back', async () => {
    for (const p of [ann, bob]) {
      await p.page.goto(`${stack.url}${notePath}`);
      await p.page.locator('[data-text-note] [data-slate-editor]').click();
    }
    await presence(bob.page, 'Ann Archer').waitFor({ timeout: 15_000 });
    await cursor(bob.page, 'Ann Archer').waitFor({ state: 'attached', timeout: 15_000 });

    await bob.context.setOffline(true);
    try {
      await bob.page.locator('[data-sync-status="offline"]').waitFor({ timeout: 10_000 });
      await presence(bob.page, 'Ann Archer').waitFor({ state: 'detached', timeout: 5_000 });
      await cursor(bob.page, 'Ann Archer').waitFor({ state: 'detached', timeout: 5_000 });
    } finally {
      await bob.context.setOffline(false);
    }
    await presence(bob.page, 'Ann Archer').waitFor({ timeout: 15_000 });
    await cursor(bob.page, 'Ann Archer').waitFor({ state: 'attached', timeout: 15_000 });
  });
});
