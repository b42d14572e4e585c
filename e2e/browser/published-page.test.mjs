// The published page over a text note that holds every block kind, written
// by the editor's own binding (@slate-yjs/core in web/), and crafted blocks
// written as raw shared types: it draws what it knows, leaves the rest out,
// throws nothing and runs no script from the note.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, before, test } from 'node:test';
import * as Y from 'yjs';
import { ROOT, launchBrowser, signIn } from '../harness/index.mjs';
import { startSiteStack } from '../harness/site-stack.mjs';
import { NoteClient } from '../protocol/note-client.mjs';
import { api, createNoteIn, createWorkspace } from '../protocol/service-client.mjs';

let site, browser;

before(async () => {
  site = await startSiteStack();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await site?.stop();
});

// Each payload, if it ever ran, would leave a mark or open a dialog.
const RUN = 'window.__ran=(window.__ran||0)+1;alert(1)';
const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=';

const t = (text, marks = {}) => ({ text, ...marks });
const p = (...children) => ({ type: 'p', children });
const v = (type, attrs = {}) => ({ type, ...attrs, children: [t('')] });

/** One of every block kind, as the editor holds it. */
const everyKind = (origin) => [
  { type: 'h1', children: [t('Heading one')] },
  p(t('plain '), t('bold', { bold: true }), t(' and '), { type: 'a', url: 'https://example.com/', children: [t('a link')] }, t(' with '),
    v('mention', { key: 'ann@example.com', value: 'Ann' }), t(' and '), v('inline_equation', { texExpression: 'a^2' }), t(' on '),
    v('date', { date: '2026-01-02' }), t(' see '), v('note_link', { noteId: 'n0000000000000001', title: 'Other note' }),
    v('footnoteReference', { identifier: '1' }), t('')),
  { type: 'blockquote', children: [p(t('Quoted words'))] },
  v('hr'),
  { type: 'code_block', lang: 'javascript', children: [{ type: 'code_line', children: [t('const answer = 42;')] }] },
  v('code_drawing', { data: { code: 'graph TD; A-->B', drawingType: 'Mermaid', drawingMode: 'Code' } }),
  { type: 'table', colSizes: [120, 120], children: [{ type: 'tr', children: [
    { type: 'th', children: [p(t('Head cell'))] }, { type: 'td', background: '#ffeeee', children: [p(t('Body cell'))] }] }] },
  { type: 'toggle', id: 'tgl0000001', children: [t('Toggle title')] },
  { type: 'column_group', children: [{ type: 'column', width: '50%', children: [p(t('Left column'))] },
    { type: 'column', width: '50%', children: [p(t('Right column'))] }] },
  v('equation', { texExpression: 'e^{i\\pi}+1=0' }),
  { type: 'footnoteDefinition', identifier: '1', children: [p(t('The footnote'))] },
  v('img', { url: PNG, caption: [t('Pixel caption')], width: 120, align: 'center' }),
  v('video', { url: `${origin}/media/missing.mp4` }),
  v('audio', { url: `${origin}/media/missing.mp3` }),
  v('file', { url: `${origin}/media/missing.pdf`, name: 'report.pdf' }),
  v('media_embed', { url: 'https://localhost:1/embed' }),
  v('placeholder', { mediaType: 'img' }),
  { ...p(t('Bullet item')), indent: 1, listStyleType: 'disc' },
  { ...p(t('Third item')), indent: 1, listStyleType: 'decimal', listStart: 3 },
  { ...p(t('Done item')), indent: 1, listStyleType: 'todo', checked: true },
];

/** The document update the editor's binding writes for `value` (run where web/'s packages resolve). */
function boundUpdate(value) {
  const script = `
    import { slateNodesToInsertDelta } from '@slate-yjs/core';
    import * as Y from 'yjs';
    let input = '';
    for await (const chunk of process.stdin) input += chunk;
    const doc = new Y.Doc();
    doc.get('content', Y.XmlText).applyDelta(slateNodesToInsertDelta(JSON.parse(input)), { sanitize: false });
    process.stdout.write(Buffer.from(Y.encodeStateAsUpdate(doc)).toString('base64'));`;
  const out = execFileSync(process.execPath, ['--input-type=module', '-e', script], {
    cwd: path.join(ROOT, 'web'), input: JSON.stringify(value), timeout: 30_000,
  });
  return Buffer.from(out.toString(), 'base64');
}

/** Blocks no editor writes, stored as any client can store them. */
function appendCrafted(content) {
  const add = (attrs, build) => {
    const el = new Y.XmlText();
    content.insertEmbed(content.length, el);
    for (const [k, val] of Object.entries(attrs)) el.setAttribute(k, val);
    build?.(el);
    return el;
  };
  add({ type: 'marquee' }, (el) => el.insert(0, 'unknown block text'));
  add({ type: 'p', onclick: RUN, style: 'background:url(javascript:x)', dangerouslySetInnerHTML: { __html: `<img src=x onerror="${RUN}">` } },
    (el) => el.insert(0, `<img src=x onerror="${RUN}"><script>${RUN}</script>`));
  add({ type: 'p' }, (el) => {
    el.insert(0, 'links: ');
    const link = new Y.XmlText();
    el.insertEmbed(el.length, link);
    link.setAttribute('type', 'a');
    link.setAttribute('url', `javascript:${RUN}`);
    link.insert(0, 'script link');
    const odd = new Y.XmlText();
    el.insertEmbed(el.length, odd);
    odd.setAttribute('type', 'blink');
  });
  add({ type: 'img', url: `javascript:${RUN}`, caption: 'not a list' });
  add({ type: 'media_embed', url: `data:text/html,<script>${RUN}</script>` });
  add({ type: 'table', colSizes: 'wide' }, (el) => {
    const row = new Y.XmlText();
    el.insertEmbed(0, row);
    row.setAttribute('type', 'tr');
    row.insert(0, 'loose row text');
  });
  add({ type: 'equation', texExpression: `\\href{javascript:${RUN}}{click}` });
  add({ type: 'td' }, (el) => el.insert(0, 'stray cell'));
  add({ type: 'h2', indent: 1e9, listStyleType: { x: 1 }, checked: 'yes' }, (el) => el.insert(0, 'Odd attributes'));
  add({ type: 'p' });
  add({ children: 'not a list' });
}

test('a published note with every block kind, as stored and crafted, is drawn without errors and without running script', async () => {
  // Written straight to the service: no open editor may rewrite what is stored.
  const owner = await signIn(site.stack, { email: 'pia.p@example.com', name: 'Pia Publisher' });
  const wsId = await createWorkspace(site.stack, owner, 'Published');
  const noteId = await createNoteIn(site.stack, wsId, owner);
  const writer = await NoteClient.open(site.url, noteId, owner);
  const bound = boundUpdate(everyKind(site.url));
  Y.applyUpdate(writer.doc, bound, 'binding');
  writer.sendUpdate(bound);
  const seq = writer.edit((doc) => appendCrafted(doc.get('content', Y.XmlText)));
  await writer.next((m) => m?.t === 'ack' && m.seq === seq, 10_000);
  await writer.close();
  const published = await api(site.stack, owner, 'POST', `/v1/notes/${noteId}/publish`, { public: true });
  assert.equal(published.status, 200, JSON.stringify(published.body));

  const stranger = await browser.newUser();
  const reader = await stranger.newPage();
  const errors = [];
  const dialogs = [];
  reader.on('pageerror', (e) => errors.push(e.message));
  reader.on('dialog', (d) => {
    dialogs.push(d.message());
    void d.dismiss();
  });
  await reader.goto(`${site.url}/p/?u=${wsId}&n=${noteId}`);
  await reader.getByRole('heading', { name: 'Untitled' }).waitFor();
  const body = reader.locator('[data-reader-view]');
  await body.waitFor();
  await body.locator('.katex').nth(1).waitFor();
  await body.locator('[data-toggle-button]').click();

  const text = await body.innerText();
  for (const shown of ['Heading one', 'bold', 'a link', 'Ann', 'Other note', '[1]', 'Quoted words', 'const answer = 42;', 'graph TD; A-->B',
    'Head cell', 'Body cell', 'Toggle title', 'Left column', 'Right column', 'The footnote', 'Pixel caption', 'report.pdf', 'Add an image',
    'Bullet item', 'Third item', 'Done item', 'script link', '<script>', 'Odd attributes']) {
    assert.ok(text.includes(shown), `the page shows "${shown}"`);
  }
  for (const hidden of ['unknown block text', 'loose row text', 'stray cell']) assert.ok(!text.includes(hidden), `"${hidden}" is left out`);
  assert.equal(await body.locator('h1').innerText(), 'Heading one');
  assert.equal(await body.locator('strong').first().innerText(), 'bold');
  assert.equal(await body.locator('hr').count(), 1);
  assert.equal(await body.locator(`img[src="${PNG}"]`).count(), 1);
  assert.equal(await body.locator('video').count() + await body.locator('audio').count(), 2);
  assert.equal(await body.locator('iframe').count(), 1, 'only the web embed is framed');
  assert.equal(await body.locator('ol[start="3"]').count(), 1);
  assert.equal(await body.locator('input[type="checkbox"]:checked').count(), 1);

  // Nothing from the note can run: no dialog, no mark, no handler or script address in the page.
  assert.deepEqual(errors, []);
  assert.deepEqual(dialogs, []);
  assert.equal(await reader.evaluate(() => window.__ran), undefined);
  const risky = await reader.evaluate(() => [...document.querySelectorAll('[data-reader-view] *')].flatMap((el) =>
    [...el.attributes].filter((a) => a.name.startsWith('on') || a.name === 'srcdoc'
      || (['href', 'src', 'action', 'formaction', 'poster', 'xlink:href'].includes(a.name) && /^\s*(javascript|vbscript|data:text)/i.test(a.value)))
      .map((a) => `${el.tagName} ${a.name}`)));
  assert.deepEqual(risky, []);
  assert.equal(await reader.locator('[data-reader-view] script').count(), 0);
  assert.equal(await reader.getByText('Unexpected Application Error').count(), 0);
  assert.equal(await reader.locator('[contenteditable="true"]').count(), 0, 'nothing to edit');
  await stranger.close();
});
