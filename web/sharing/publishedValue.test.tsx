// The published reader over stored documents: every block kind as the
// editor's binding stores it, and crafted trees. Each goes through the
// document state, the reader's checks and the reader view, as on the page.
import { slateNodesToInsertDelta } from '@slate-yjs/core';
import type { Value } from 'platejs';
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { ReaderView } from '../editor/ReaderView';
import { stateToValue } from '../sync/content';
import { readableValue } from './publishedValue';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

type Tree = Record<string, unknown>;
const t = (text: string, marks: object = {}) => ({ text, ...marks });
const p = (...children: unknown[]) => ({ type: 'p', children: children.length ? children : [t('')] });
const v = (type: string, attrs: object = {}) => ({ type, ...attrs, children: [t('')] });

/** A document as the editor's binding writes it (empty text leaves are stored as nothing). */
function boundState(value: unknown[]): Uint8Array {
  const doc = new Y.Doc();
  doc.get('content', Y.XmlText).applyDelta(slateNodesToInsertDelta(value as never), { sanitize: false });
  return Y.encodeStateAsUpdate(doc);
}

/** Any tree, written as raw shared types: what a crafted client can store. */
function craftedState(value: unknown[]): Uint8Array {
  const doc = new Y.Doc();
  const write = (into: Y.XmlText, nodes: unknown) => {
    if (!Array.isArray(nodes)) return;
    for (const node of nodes as Tree[]) {
      if (typeof node.text === 'string' && !Array.isArray(node.children)) {
        const { text, ...marks } = node;
        into.insert(into.length, text as string, marks);
        continue;
      }
      const el = new Y.XmlText();
      into.insertEmbed(into.length, el);
      for (const [k, val] of Object.entries(node)) if (k !== 'children') el.setAttribute(k, val as string);
      write(el, node.children);
    }
  };
  write(doc.get('content', Y.XmlText), value);
  return Y.encodeStateAsUpdate(doc);
}

let cleanup: Array<() => Promise<void>> = [];
afterEach(async () => {
  for (const c of cleanup) await c();
  cleanup = [];
});

/** The page's text body for a stored state; throws what the render throws. */
async function show(state: Uint8Array): Promise<HTMLElement> {
  const host = document.createElement('div');
  document.body.appendChild(host);
  const errors: unknown[] = [];
  const root = createRoot(host, { onUncaughtError: (e) => errors.push(e), onRecoverableError: (e) => errors.push(e) });
  const onError = (e: ErrorEvent) => errors.push(e.error);
  window.addEventListener('error', onError);
  await act(async () => root.render(<ReaderView value={readableValue(stateToValue([state])) as Value} />));
  await act(async () => new Promise((r) => setTimeout(r, 20)));
  window.removeEventListener('error', onError);
  cleanup.push(async () => {
    await act(async () => root.unmount());
    host.remove();
  });
  expect(errors).toEqual([]);
  expect(host.querySelector('[data-reader-view]')).not.toBeNull();
  return host;
}

/** Nothing in the drawn page can run: no script elements, handlers, script addresses or frames of inline documents. */
function expectInert(host: HTMLElement) {
  expect(host.querySelector('script, object, embed, iframe[srcdoc]')).toBeNull();
  for (const el of host.querySelectorAll('*')) {
    for (const { name, value } of el.attributes) {
      expect(name.startsWith('on'), `${el.tagName} ${name}`).toBe(false);
      if (['href', 'src', 'action', 'formaction', 'xlink:href'].includes(name)) {
        expect(value.trim()).not.toMatch(/^(javascript|vbscript|data:text)/i);
      }
    }
  }
}

describe('every block kind as the binding stores it', () => {
  // [kind, stored blocks, what the reader must draw]
  const cases: Array<[string, unknown[], (host: HTMLElement) => void]> = [
    ['paragraph with marks', [p(t('plain '), t('bold', { bold: true }), t(' red', { color: '#e03e2d' }))],
      (h) => expect(h.querySelector('strong')?.textContent).toBe('bold')],
    ['heading', [{ type: 'h2', children: [t('Heading')] }], (h) => expect(h.querySelector('h2')?.textContent).toBe('Heading')],
    ['block quote', [{ type: 'blockquote', children: [p(t('quoted'))] }], (h) => expect(h.querySelector('blockquote')?.textContent).toBe('quoted')],
    ['rule', [v('hr')], (h) => expect(h.querySelector('hr')).not.toBeNull()],
    ['code block', [{ type: 'code_block', lang: 'javascript', children: [{ type: 'code_line', children: [t('let x = 1;')] }] }],
      (h) => expect(h.querySelector('pre')?.textContent).toContain('let x = 1;')],
    ['code drawing', [v('code_drawing', { data: { code: 'graph TD; A-->B', drawingType: 'Mermaid', drawingMode: 'Code' } })],
      (h) => expect(!h.querySelector('textarea') && h.textContent).toContain('graph TD; A-->B')],
    ['table', [{ type: 'table', colSizes: [100, 0], children: [{ type: 'tr', children: [
      { type: 'th', children: [p(t('Head'))] }, { type: 'td', background: '#fee', children: [p(t('Cell'))] }] }] }],
    (h) => expect(h.querySelector('td')?.textContent).toBe('Cell')],
    ['toggle', [{ type: 'toggle', id: 'tg00000001', children: [t('Toggle')] }], (h) => expect(h.querySelector('[data-toggle-button]')).not.toBeNull()],
    ['columns', [{ type: 'column_group', children: [{ type: 'column', width: '50%', children: [p(t('Left'))] },
      { type: 'column', width: '50%', children: [p(t('Right'))] }] }], (h) => expect(h.textContent).toContain('LeftRight')],
    ['equation', [v('equation', { texExpression: 'e^{i\\pi}+1=0' })], (h) => expect(h.querySelector('.katex')).not.toBeNull()],
    ['inline equation', [p(t('so '), v('inline_equation', { texExpression: 'a^2' }), t(''))], (h) => expect(h.querySelector('.katex')).not.toBeNull()],
    ['date', [p(v('date', { date: '2026-01-02' }))], (h) => expect(h.textContent).toMatch(/2026/)],
    ['mention', [p(t('hi '), v('mention', { key: 'ann@example.com', value: 'Ann' }))], (h) => expect(h.textContent).toContain('Ann')],
    ['note link', [p(v('note_link', { noteId: 'n1', title: 'Other note' }))], (h) => expect(h.querySelector('[data-note-link="n1"]')?.textContent).toBe('Other note')],
    ['link', [p(t(''), { type: 'a', url: 'https://example.com/x', children: [t('link')] }, t(''))],
      (h) => expect(h.querySelector('a[href="https://example.com/x"]')?.textContent).toMatch(/^link/)],
    ['footnote', [p(t('claim'), v('footnoteReference', { identifier: '1' })), { type: 'footnoteDefinition', identifier: '1', children: [p(t('The note'))] }],
      (h) => expect(h.querySelector('sup')?.textContent).toBe('[1]')],
    ['image', [v('img', { url: 'https://example.com/a.png', caption: [t('A caption')], width: 240, align: 'center' })],
      (h) => {
        expect(h.querySelector('img')?.getAttribute('src')).toBe('https://example.com/a.png');
        expect(h.querySelector('figcaption')?.textContent).toBe('A caption');
      }],
    ['video', [v('video', { url: 'https://example.com/a.mp4' })], (h) => expect(h.querySelector('video')).not.toBeNull()],
    ['audio', [v('audio', { url: 'https://example.com/a.mp3' })], (h) => expect(h.querySelector('audio')).not.toBeNull()],
    ['file', [v('file', { url: 'https://example.com/a.pdf', name: 'a.pdf' })], (h) => expect(h.querySelector('a[href="https://example.com/a.pdf"]')?.textContent).toBe('a.pdf')],
    ['embed', [v('media_embed', { url: 'https://example.com/embed' })], (h) => expect(h.querySelector('iframe')?.getAttribute('src')).toBe('https://example.com/embed')],
    ['upload slot', [v('placeholder', { mediaType: 'img' })], (h) => expect(h.textContent).toContain('Add an image')],
    ['lists', [{ ...p(t('bullet')), indent: 1, listStyleType: 'disc' }, { ...p(t('third')), indent: 1, listStyleType: 'decimal', listStart: 3 },
      { ...p(t('done')), indent: 1, listStyleType: 'todo', checked: true }],
    (h) => {
      expect(h.querySelector('ol[start="3"]')?.textContent).toBe('third');
      expect(h.querySelector<HTMLInputElement>('input[type="checkbox"]')?.checked).toBe(true);
    }],
  ];

  it.each(cases)('%s', async (_, blocks, check) => {
    const host = await show(boundState(blocks));
    check(host);
    expectInert(host);
  });

  it('keeps what the editor stores, block ids and all', () => {
    const blocks = [{ ...p(t('a'), v('mention', { key: 'k', value: 'Ann' }), t('b', { italic: true })), id: 'blk0000001', indent: 2 }];
    expect(readableValue(stateToValue([boundState(blocks)]))).toEqual([
      { type: 'p', id: 'blk0000001', indent: 2, children: [t('a'), { type: 'mention', key: 'k', value: 'Ann', children: [t('')] }, t('b', { italic: true })] },
    ]);
  });
});

describe('crafted documents', () => {
  const script = 'window.__ran = (window.__ran || 0) + 1';
  // [what is odd, stored tree, text the reader must still show, text it must not]
  const cases: Array<[string, unknown[], string[], string[]]> = [
    ['an unknown block type', [{ type: 'marquee', children: [t('hidden')] }, p(t('kept'))], ['kept'], ['hidden']],
    ['an unknown inline type', [p(t('before '), { type: 'blink', children: [t('hidden')] }, t(' after'))], ['before  after'], ['hidden']],
    ['a typeless block', [{ children: [t('hidden')] }, p(t('kept'))], ['kept'], ['hidden']],
    ['missing children', [{ type: 'p' }, { type: 'h1' }, { type: 'img', url: 'https://example.com/i.png' }, { type: 'table' }, p(t('kept'))], ['kept'], []],
    ['children of the wrong kind', [{ type: 'table', children: [p(t('not a row')), { type: 'tr', children: [t('loose')] }] },
      { type: 'code_block', children: [p(t('code text'))] }, { type: 'column_group', children: [t('stray')] }, p(t('kept'))], ['kept', 'code text'], ['not a row', 'stray']],
    ['parts outside their parent', [{ type: 'td', children: [p(t('cell'))] }, { type: 'tr', children: [] }, { type: 'code_line', children: [t('line')] }, p(t('kept'))],
      ['kept'], ['cell', 'line']],
    ['blocks inside a paragraph and inline elements at the top', [p(t('para'), { type: 'h1', children: [t('inner')] }), v('mention', { value: 'Top' })],
      ['para', 'Top'], ['inner']],
    ['attributes of the wrong type', [
      { type: 'table', colSizes: 'wide', marginLeft: 'x', children: [{ type: 'tr', size: {}, children: [{ type: 'td', colSpan: 'all', borders: 'thick', children: [p(t('cell'))] }] }] },
      v('img', { url: 42, caption: 'not leaves', width: { px: 1 }, align: 'diagonal' }),
      { ...p(t('item')), indent: 1e9, listStyleType: { css: 'x' }, listStart: 'three', checked: 'yes' },
      v('code_drawing', { data: 'graph' }), v('equation', { texExpression: ['x'] }), p(v('date', { date: 17 }), v('mention', { value: null })),
      { type: 'column_group', children: [{ type: 'column', width: 'calc(100% - 1px)', children: [] }] }],
    ['cell', 'item'], []],
    ['leaves with odd marks', [p({ text: 'styled', bold: 'yes', color: 'red;background:url(https://example.com/t.png)', fontSize: '1e9px', className: 'evil' }, { text: 7 })],
      ['styled'], []],
    ['script addresses', [p(t(''), { type: 'a', url: 'javascript:' + script, children: [t('js link')] }, t(''), { type: 'a', url: ' JaVaScRiPt:' + script, children: [t('spaced')] }, t('')),
      v('img', { url: 'javascript:' + script }), v('video', { url: 'data:text/html,<script>' + script + '</script>' }),
      v('media_embed', { url: 'javascript:' + script }), v('file', { url: 'data:text/html;base64,PHNjcmlwdD4=', name: 'f.html' })], ['js link', 'spaced'], []],
    ['markup and handlers as data', [
      p(t('<script>' + script + '</script><img src=x onerror="' + script + '">')),
      { ...p(t('handlers')), onclick: script, onmouseover: script, style: 'background:url(javascript:x)', dangerouslySetInnerHTML: { __html: '<img src=x onerror=1>' }, attributes: { onclick: script } },
      v('equation', { texExpression: '\\href{javascript:' + script + '}{click} \\htmlData{x=1}{y}' })],
    ['<script>', 'handlers'], []],
  ];

  it.each(cases)('%s', async (_, tree, shown, hidden) => {
    const host = await show(craftedState(tree));
    const textContent = host.textContent ?? '';
    for (const s of shown) expect(textContent).toContain(s);
    for (const s of hidden) expect(textContent).not.toContain(s);
    expectInert(host);
    expect((window as { __ran?: number }).__ran).toBeUndefined();
  });

  it('bounds nesting', async () => {
    let deep: Tree = p(t('bottom'));
    for (let i = 0; i < 200; i++) deep = { type: 'blockquote', children: [deep] };
    const host = await show(craftedState([deep, p(t('after'))]));
    expect(host.textContent).toContain('after');
    expect(host.textContent).not.toContain('bottom');
  });
});
