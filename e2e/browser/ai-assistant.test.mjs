// The AI assistant in Chromium against the real service and the Auth emulator,
// with a local stand-in for the model providers: the key test, continuing a
// note, improving a selection, accepting, discarding, trying again, cancelling
// mid-answer and ghost-text completion, while a second member of the note sees
// only what was accepted.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { launchBrowser, signedInPerson } from '../harness/index.mjs';
import { STAND_IN_KEYS, startAiStandIn } from '../harness/ai-providers.mjs';
import { startSiteStack } from '../harness/site-stack.mjs';
import { memberApi } from '../harness/member-api.mjs';

let site, browser, ai;
const problems = [];

/** What the stand-in answers: completions decline unless a test says otherwise, the classifier says "edit". */
const answers = { completion: '<none>', menu: [{ text: 'Hello.' }] };
let menuAnswers = 0;
function answer(request) {
  if (request.system?.includes('autocomplete')) return { text: answers.completion };
  if (!request.stream) return { text: 'edit' };
  const list = answers.menu;
  return list[Math.min(menuAnswers++, list.length - 1)];
}
const menuAnswer = (...list) => {
  answers.menu = list;
  menuAnswers = 0;
};

before(async () => {
  ai = await startAiStandIn({ answer });
  site = await startSiteStack({ aiBase: ai.base });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await site?.stop();
  await ai?.close();
});

const person = (email, name) => signedInPerson({ browser, siteUrl: site.url, problems }, email, name);

const { api } = memberApi(() => site.url);

// The note's own surface, not the read-only surface an answer is drawn in.
const content = (page) => page.locator('[data-text-note] [data-slate-editor][aria-label="Note content"]');
const text = (page) => content(page).innerText();
const menu = (page) => page.locator('[data-ai-menu]');
const inPlace = (page) => page.locator('[data-ai-answer-in-place]');

async function until(what, probe, ok, timeout = 20_000) {
  const deadline = Date.now() + timeout;
  let last;
  while (Date.now() < deadline) {
    last = await probe().catch(() => undefined);
    if (ok(last)) return last;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.fail(`${what}; last: ${JSON.stringify(last)}`);
}
const untilText = (page, ok, what = 'editor text') => until(what, () => text(page), ok);

describe('the AI assistant in a shared text note', () => {
  let ann, bob, wsId, noteId;

  before(async () => {
    ann = await person('ann@example.com', 'Ann Archer');
    bob = await person('bob@example.com', 'Bob Baker');
    await ann.page.waitForURL((u) => u.pathname.startsWith('/w'));
    wsId = new URL(ann.page.url()).searchParams.get('w');
    await api(ann.page, 'POST', '/v1/invites', { wsId, email: 'bob@example.com', role: 'editor' });
    const { notifications } = await api(bob.page, 'GET', '/v1/notifications');
    const invite = notifications.find((n) => n.kind === 'invite' && n.wsId === wsId);
    await api(bob.page, 'POST', `/v1/invites/${invite.subjectId}/accept`);
  });

  after(async () => {
    for (const p of [ann, bob]) await p?.context.close();
    assert.deepEqual(problems, []);
  });

  test('the key test refuses a wrong key with the provider\'s message and connects with the right one', async () => {
    const { page } = ann;
    await page.goto(`${site.url}/w/settings/?w=${wsId}`);
    const key = page.locator('#ai-key');
    await key.fill('sk-ant-api03-wrong');
    await page.getByRole('button', { name: 'Test key' }).click();
    await page.getByRole('alert').getByText('invalid x-api-key').waitFor();
    await page.getByRole('button', { name: 'Retry' }).waitFor();
    await key.fill(STAND_IN_KEYS.anthropic);
    await page.getByRole('button', { name: 'Test key' }).click();
    await page.getByRole('button', { name: 'Connected' }).waitFor();
  });

  test('continue writing streams below the block; the other member sees the text only once accepted', async () => {
    const { page } = ann;
    await page.goto(`${site.url}/w/${wsId ? `?w=${wsId}` : ''}`);
    await page.getByRole('button', { name: 'New note' }).click();
    await page.waitForURL((u) => u.pathname === '/w/n/' && u.searchParams.get('n'));
    noteId = new URL(page.url()).searchParams.get('n');
    await content(page).waitFor();
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Note content');
    await page.keyboard.type('The plan is simple.');
    await bob.page.goto(`${site.url}/w/n/?w=${wsId}&n=${noteId}`);
    await untilText(bob.page, (t) => t?.includes('The plan is simple.'));

    const sentence = ' We ship the first version on Friday and ask ten people what they think of it before anything else.';
    menuAnswer({ text: `We ship **on Friday**.${sentence}`, tokensPerSecond: 60 });
    await page.keyboard.press('Control+j');
    await menu(page).getByRole('option', { name: 'Continue writing' }).waitFor();
    await page.keyboard.press('Enter');
    await page.locator('[data-ai-status]').getByText('Writing...').waitFor();
    await until('the answer below the block', () => inPlace(page).innerText(), (t) => t?.includes('We ship'));
    // While it streams, the note itself and the other member's copy hold none of it.
    assert.ok(!(await bob.page.locator('[data-text-note]').innerText()).includes('We ship'));
    await menu(page).getByRole('option', { name: 'Accept' }).waitFor({ timeout: 20_000 });
    assert.equal(await inPlace(page).locator('strong').innerText(), 'on Friday');
    assert.ok(!(await bob.page.locator('[data-text-note]').innerText()).includes('We ship'));
    const asked = ai.requests.findLast((r) => r.stream);
    assert.match(asked.prompt, /<Block>\nThe plan is simple\.\n<\/Block>\nContinue writing AFTER <Block>/);
    assert.equal(asked.model, 'claude-sonnet-5');

    await menu(page).getByRole('option', { name: 'Accept' }).click();
    await menu(page).waitFor({ state: 'detached' });
    const accepted = await untilText(page, (t) => t?.includes('first version on Friday'));
    assert.match(accepted, /The plan is simple\.\nWe ship on Friday\./);
    await untilText(bob.page, (t) => t?.includes('first version on Friday'), 'the accepted text at the other member');
    // The accepted text is plain note text, with no trace of the assistant's marking.
    assert.equal(await content(bob.page).locator('strong').innerText(), 'on Friday');
    assert.equal(await content(page).locator('.bg-primary\\/10').count(), 0);
  });

  test('improving a selected sentence shows the rewrite in the menu and replaces the selection on Accept', async () => {
    const { page } = ann;
    await content(page).click();
    await page.keyboard.press('Control+End');
    await page.keyboard.press('Enter');
    await page.keyboard.type('this sentence are bad.');
    await page.keyboard.press('Shift+Home');
    // The editor takes up a selection made with the keyboard a moment later; its toolbar shows when it has.
    await page.getByRole('toolbar', { name: 'Formatting' }).waitFor();
    menuAnswer({ text: 'This sentence is good.' });
    await page.keyboard.press('Control+j');
    await menu(page).getByRole('option', { name: 'Improve writing' }).click();
    await until('the rewrite in the menu', () => menu(page).locator('[data-ai-answer]').innerText(), (t) => t?.includes('This sentence is good.'));
    const asked = ai.requests.findLast((r) => r.stream);
    assert.ok(asked.prompt.includes('<Selection>this sentence are bad.</Selection>'), asked.prompt);
    assert.ok(asked.prompt.includes('Improve the writing for clarity and flow'));
    await menu(page).getByRole('option', { name: 'Accept' }).click();
    await untilText(page, (t) => t?.includes('This sentence is good.') && !t.includes('are bad'));
    await untilText(bob.page, (t) => t?.includes('This sentence is good.') && !t.includes('are bad'), 'the rewrite at the other member');
  });

  test('try again asks for a new answer, and discard leaves the note as it was', async () => {
    const { page } = ann;
    await content(page).click();
    await page.keyboard.press('Control+End');
    const before = await text(page);
    menuAnswer({ text: 'A first idea.' }, { text: 'A better idea.' });
    await page.keyboard.press('Control+j');
    await menu(page).getByPlaceholder('Ask AI anything...').fill('Give me an idea');
    await page.keyboard.press('Enter');
    await until('the first answer', () => inPlace(page).innerText(), (t) => t?.includes('A first idea.'));
    await menu(page).getByRole('option', { name: 'Try again' }).click();
    await until('the second answer', () => inPlace(page).innerText(), (t) => t?.includes('A better idea.'));
    assert.equal(await inPlace(page).getByText('A first idea.').count(), 0);
    assert.equal(ai.requests.findLast((r) => r.stream).prompt.includes('Give me an idea'), true);
    await menu(page).getByRole('option', { name: 'Discard' }).click();
    await menu(page).waitFor({ state: 'detached' });
    assert.equal(await inPlace(page).count(), 0);
    assert.equal(await text(page), before);
  });

  test('Escape in the middle of an answer stops it and leaves the note exactly as it was', async () => {
    const { page } = ann;
    await content(page).click();
    await page.keyboard.press('Control+End');
    await page.keyboard.press('Enter');
    // A space at the start of an empty block opens the menu instead of typing.
    await page.keyboard.press(' ');
    await menu(page).getByRole('option', { name: 'Continue writing' }).waitFor();
    const before = await text(page);
    menuAnswer({ text: 'This answer never gets to its end because', hold: true });
    await page.keyboard.press('Enter');
    await until('the answer below the block', () => inPlace(page).innerText(), (t) => t?.includes('never gets'));
    await page.keyboard.press('Escape');
    await inPlace(page).waitFor({ state: 'detached' });
    await page.locator('[data-ai-status]').waitFor({ state: 'detached' });
    assert.equal(await menu(page).count(), 0);
    assert.equal(await text(page), before);
    ai.release();
    await page.waitForTimeout(600);
    assert.ok(!(await text(bob.page)).includes('never gets'));
  });

  test('ghost text proposes the rest of the sentence; typing it keeps the rest, Tab takes it', async () => {
    const { page } = ann;
    answers.completion = ' brown fox jumps over the lazy dog. And more';
    await content(page).click();
    await page.keyboard.press('Control+End');
    const asked = ai.requests.length;
    await page.keyboard.type('The quick');
    const ghost = page.locator('[data-copilot-ghost]');
    await ghost.getByText('brown fox jumps over the lazy dog.').waitFor();
    const completion = ai.requests.slice(asked).find((r) => r.system?.includes('autocomplete'));
    assert.equal(completion.model, 'claude-haiku-4-5');
    assert.equal(completion.maxTokens, 128);
    assert.match(completion.prompt, /"""\nThe quick\n"""$/);
    await page.keyboard.type(' bro');
    assert.equal((await ghost.innerText()).trim(), 'wn fox jumps over the lazy dog.');
    await page.keyboard.press('Tab');
    await ghost.waitFor({ state: 'detached' });
    await untilText(page, (t) => t?.includes('The quick brown fox jumps over the lazy dog.'));
    await untilText(bob.page, (t) => t?.includes('The quick brown fox jumps over the lazy dog.'), 'the accepted ghost text at the other member');
    answers.completion = '<none>';
  });
});
