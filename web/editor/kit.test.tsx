// The kit as a whole: block ids, the node probe, toggles, and every element
// type drawn by the reader.
import { findElementIdsHiddenInToggle } from '@platejs/toggle/react';
import type { Descendant, Value } from 'platejs';
import { createPlateEditor } from 'platejs/react';
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { describe, expect, it } from 'vitest';
import { MemoquayKit } from './kit';
import { ReaderView } from './ReaderView';
import { headlessEditor, typeText } from './testing';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const t = (text: string, marks: object = {}) => ({ text, ...marks });
const p = (text: string, extra: object = {}) => ({ type: 'p', children: [t(text)], ...extra });

describe('block ids', () => {
  it('every block gets a 10-character URL-safe id; inline elements and leaves none', () => {
    const editor = createPlateEditor({
      plugins: MemoquayKit,
      nodeId: true,
      value: [
        { type: 'p', children: [t('a '), { type: 'a', url: 'https://x.org', children: [t('x')] }, t('')] },
        { type: 'blockquote', children: [p('q')] },
      ] as Value,
    });
    editor.tf.normalize({ force: true });
    const [para, quote] = editor.children as Array<Record<string, unknown> & { children: Array<Record<string, unknown>> }>;
    for (const id of [para.id, quote.id, quote.children[0].id]) expect(id).toMatch(/^[A-Za-z0-9_-]{10}$/);
    expect(para.children[1].id).toBeUndefined();
    expect(para.children[0].id).toBeUndefined();
  });
});

describe('the kit', () => {
  it('looks up a missing path as nothing', () => {
    const editor = headlessEditor();
    expect(editor.api.node([7, 2])).toBeUndefined();
  });

  it('keeps an empty paragraph last (not in a read-only document), and Enter in an empty heading gives a paragraph back', () => {
    const editor = headlessEditor([{ type: 'h1', children: [t('Title')] }]);
    editor.tf.normalize({ force: true });
    expect(editor.children.at(-1)).toEqual(p(''));
    const reader = createPlateEditor({ plugins: MemoquayKit, readOnly: true, value: [{ type: 'h1', children: [t('Title')] }] as Value });
    reader.tf.normalize({ force: true });
    expect(reader.children).toHaveLength(1);
    const fresh = headlessEditor();
    typeText(fresh, '## \n');
    expect(fresh.children[0]).toEqual(p(''));
  });
});

describe('toggles', () => {
  // Level: the indent, one less for a list item with an indent. A block at or
  // below a toggle's level ends its scope; a block is hidden by every
  // enclosing toggle that is closed.
  const doc = [
    { id: 'T1', type: 'toggle', children: [t('Toggle')] },
    p('inside', { id: 'a', indent: 1 }),
    p('a bullet at the toggle\'s level ends it', { id: 'b', indent: 1, listStyleType: 'disc' }),
    { id: 'T2', type: 'toggle', indent: 1, children: [t('Inner')] },
    p('deep', { id: 'c', indent: 2 }),
    p('bullet under the inner toggle', { id: 'd', indent: 3, listStyleType: 'disc' }),
    p('back at the top', { id: 'e' }),
  ] as Descendant[];

  it.each([
    [[], ['a', 'c', 'd']],
    [['T1'], ['c', 'd']],
    [['T2'], ['a']],
    [['T1', 'T2'], []],
  ])('open %j hides %j', (open, hidden) => {
    expect(findElementIdsHiddenInToggle(new Set(open), doc as never)).toEqual(hidden);
  });
});

describe('the reader', () => {
  it('draws every element type', async () => {
    const leaf = [t('')];
    const value = [
      { type: 'h1', children: [t('Heading')] },
      { type: 'p', children: [t('plain '), t('bold', { bold: true }), t(' '), { type: 'a', url: 'https://example.com', children: [t('link')] }, t(' '),
        { type: 'inline_equation', texExpression: 'a^2', children: leaf }, t(' '), { type: 'date', date: '2026-01-02', children: leaf }, t(' '),
        { type: 'mention', key: 'ann@example.com', value: 'Ann', children: leaf }, t(' '), { type: 'note_link', noteId: 'n1', title: 'Other note', children: leaf },
        t(' '), { type: 'footnoteReference', identifier: '1', children: leaf }, t('')] },
      { type: 'blockquote', children: [p('quoted')] },
      { type: 'hr', children: leaf },
      { type: 'code_block', lang: 'javascript', children: [{ type: 'code_line', children: [t('const answer = 42;')] }] },
      { type: 'code_drawing', data: { code: 'graph TD; A-->B', drawingType: 'Mermaid', drawingMode: 'Code' }, children: leaf },
      { type: 'table', colSizes: [120, 0], children: [{ type: 'tr', children: [
        { type: 'th', children: [p('Head')] }, { type: 'td', background: '#fee', children: [p('Cell')] }] }] },
      { type: 'toggle', id: 'tg', children: [t('Toggle title')] },
      { type: 'column_group', children: [{ type: 'column', width: '50%', children: [p('Left')] }, { type: 'column', width: '50%', children: [p('Right')] }] },
      { type: 'equation', texExpression: '\\frac{1}{2}', children: leaf },
      { type: 'footnoteDefinition', identifier: '1', children: [p('The footnote')] },
      { type: 'img', url: 'https://example.com/a.png', caption: [t('A caption')], children: leaf },
      { type: 'video', url: 'https://example.com/a.mp4', children: leaf },
      { type: 'audio', url: 'https://example.com/a.mp3', children: leaf },
      { type: 'file', url: 'https://example.com/a.pdf', name: 'a.pdf', children: leaf },
      { type: 'media_embed', url: 'https://example.com/embed', children: leaf },
      { type: 'placeholder', mediaType: 'img', children: leaf },
      p('todo', { indent: 1, listStyleType: 'todo', checked: true }),
      p('third', { indent: 1, listStyleType: 'decimal', listStart: 3 }),
    ] as Value;
    const host = document.createElement('div');
    document.body.appendChild(host);
    const root = createRoot(host);
    await act(async () => root.render(<ReaderView value={value} />));
    await act(async () => new Promise((r) => setTimeout(r, 50)));
    const html = host.innerHTML;
    for (const text of ['Heading', 'link', 'quoted', 'Head', 'Cell', 'Toggle title', 'Left', 'Right', 'A caption', 'a.pdf', 'Ann', 'Other note', 'The footnote', 'Add an image']) {
      expect(html).toContain(text);
    }
    expect(host.querySelector('h1')?.textContent).toBe('Heading');
    expect(host.querySelector('strong')?.textContent).toBe('bold');
    expect(host.querySelector('a[href="https://example.com/"]')).not.toBeNull();
    expect(host.querySelector('hr')).not.toBeNull();
    expect(host.querySelector('pre [class*="hljs-"]')).not.toBeNull();
    expect(host.querySelectorAll('.katex')).toHaveLength(2);
    expect(host.querySelector('ol[start="3"]')).not.toBeNull();
    expect(host.querySelector<HTMLInputElement>('input[type="checkbox"]')?.disabled).toBe(true);
    expect(host.querySelector('video')).not.toBeNull();
    expect(host.querySelector('audio')).not.toBeNull();
    expect(host.querySelector('iframe')).not.toBeNull();
    expect(host.querySelector('img[src="https://example.com/a.png"]')).not.toBeNull();
    // A reader sees the view the author chose (here the source), never the controls.
    expect(host.querySelector('[data-code-drawing] [data-drawing-source]')?.textContent).toBe('graph TD; A-->B');
    expect(host.querySelector('[data-code-drawing] textarea')).toBeNull();
    await act(async () => root.render(<ReaderView value={[p('replaced')] as Value} />));
    expect(host.textContent).toContain('replaced');
    expect(host.textContent).not.toContain('Heading');
    await act(async () => root.unmount());
    host.remove();
  });
});

describe('addresses from the document', () => {
  it('never become script links or frames of this site', async () => {
    const leaf = [t('')];
    const value = [
      { type: 'p', children: [t(''), { type: 'a', url: 'javascript:alert(1)', children: [t('bad link')] }, t('')] },
      { type: 'media_embed', url: 'javascript:alert(2)', children: leaf },
      { type: 'media_embed', url: `${window.location.origin}/w/`, children: leaf },
      { type: 'img', url: 'javascript:alert(3)', children: leaf },
      { type: 'file', url: 'data:text/html,<script>alert(4)</script>', name: 'f.html', children: leaf },
    ] as Value;
    const host = document.createElement('div');
    document.body.appendChild(host);
    const root = createRoot(host);
    await act(async () => root.render(<ReaderView value={value} />));
    const hrefs = [...host.querySelectorAll('a')].map((a) => a.getAttribute('href'));
    expect(hrefs.filter((h) => h && !h.startsWith(window.location.origin))).toEqual([]);
    expect(host.querySelector('iframe')).toBeNull();
    expect(host.querySelector('img')?.getAttribute('src') ?? null).toBeNull();
    expect(host.innerHTML).not.toContain('javascript:');
    await act(async () => root.unmount());
    host.remove();
  });
});

describe('a toggle on screen', () => {
  it('starts closed, hiding what is indented under it, and opens with its chevron, also read-only', async () => {
    const value = [
      { type: 'toggle', id: 'tg', children: [t('Details')] },
      p('Under the toggle', { id: 'u1', indent: 1 }),
      p('After it', { id: 'a1' }),
    ] as Value;
    const host = document.createElement('div');
    document.body.appendChild(host);
    const root = createRoot(host);
    await act(async () => root.render(<ReaderView value={value} />));
    const wrapperOf = (text: string) => [...host.querySelectorAll('[data-slate-node="element"]')]
      .find((el) => el.textContent === text)!.parentElement as HTMLElement;
    expect(wrapperOf('Under the toggle').style.height).toBe('0px');
    expect(wrapperOf('After it').style.height).toBe('');
    await act(async () => host.querySelector<HTMLButtonElement>('button[aria-label="Expand"]')!.click());
    expect(wrapperOf('Under the toggle').style.height).toBe('');
    await act(async () => root.unmount());
    host.remove();
  });
});
