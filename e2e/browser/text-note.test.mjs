// Text notes in Chromium against the real service and the Auth emulator: two
// members typing into one note, the device cache, the service's summary in
// the sidebar, a viewer, markdown paste and typing rules.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { idTokenInPage, launchBrowser, signedInPerson } from '../harness/index.mjs';
import { startSiteStack } from '../harness/site-stack.mjs';

let site, browser;
const problems = [];

before(async () => {
  site = await startSiteStack();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await site?.stop();
});

const person = (email, name) => signedInPerson({
  browser, siteUrl: site.url, problems,
  watch: (page) => page.on('console', (msg) => {
    if (msg.type() === 'error' && /editor init failed/.test(msg.text())) problems.push(`${name}: ${msg.text()}`);
  }),
}, email, name);

async function api(page, method, path, body) {
  const res = await fetch(`${site.url}${path}`, {
    method,
    headers: { authorization: `Bearer ${await idTokenInPage(page)}`, 'content-type': 'application/json' },
    ...(body ? { body: JSON.stringify(body) } : {}),
  });
  assert.ok(res.ok, `${method} ${path}: HTTP ${res.status}`);
  return res.status === 204 ? null : res.json().catch(() => null);
}

async function join(owner, member, wsId, role) {
  await api(owner.page, 'POST', '/v1/invites', { wsId, email: member.email, role });
  const { notifications } = await api(member.page, 'GET', '/v1/notifications');
  const invite = notifications.find((n) => n.kind === 'invite' && n.wsId === wsId);
  await api(member.page, 'POST', `/v1/invites/${invite.subjectId}/accept`);
}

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
    await bob.page.goto(`${site.url}/w/n/?w=${wsId}&n=${noteId}`);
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
    await page.goto(`${site.url}/w/n/?w=${wsId}&n=${noteId}`);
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
    await page.unrouteAll({ behavior: 'ignoreErrors' });
  });
});
