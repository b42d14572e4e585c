// Code blocks: the language list, "Format code" and the controls in a drawn note.
import type { TElement, Value } from 'platejs';
import { Plate, createPlateEditor } from 'platejs/react';
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { MemoquayKit } from '../../kit';
import { Editor } from '../../surface';
import { CODE_LANGUAGES, filterLanguages, languageLabel } from './languages';
import { formatCodeBlock, formatJson } from './formatCode';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const code = (lang: string, ...lines: string[]): TElement =>
  ({ type: 'code_block', lang, children: lines.map((text) => ({ type: 'code_line', children: [{ text }] })) });
const lines = (block: unknown) => (block as TElement).children.map((l) => (l as TElement).children.map((t) => (t as { text: string }).text).join(''));

describe('the language list', () => {
  it('starts with Auto and Plain Text, keeps its order, and ends with YAML', () => {
    expect(CODE_LANGUAGES).toHaveLength(89);
    expect(CODE_LANGUAGES.slice(0, 3).map((l) => l.label)).toEqual(['Auto', 'Plain Text', 'ABAP']);
    expect(CODE_LANGUAGES.at(-1)).toEqual({ label: 'YAML', value: 'yaml' });
    const i = (label: string) => CODE_LANGUAGES.findIndex((l) => l.label === label);
    expect(i('Sass')).toBeLessThan(i('Scala'));
    expect(i('VB.Net')).toBeLessThan(i('Visual Basic'));
  });

  it.each([
    [undefined, 'Plain Text'], ['', 'Plain Text'], ['cpp', 'C++'], ['scss', 'Sass'], ['vbnet', 'VB.Net'], ['brainfuck', 'brainfuck'],
  ])('the value %s shows as "%s"', (lang, label) => expect(languageLabel(lang)).toBe(label));

  it('is searched by label and value', () => {
    expect(filterLanguages('script').map((l) => l.label)).toEqual(['CoffeeScript', 'JavaScript', 'LiveScript', 'PureScript', 'TypeScript']);
    expect(filterLanguages('x86').map((l) => l.label)).toEqual(['Assembly']);
    expect(filterLanguages('zzz')).toEqual([]);
  });
});

describe('Format code', { timeout: 30_000 }, () => {
  it.each([
    ['an object', '{"a":1,"b":[true,null]}', '{\n  "a": 1,\n  "b": [\n    true,\n    null\n  ]\n}'],
    ['nested objects', '{"a":{"b":{"c":"d"}}}', '{\n  "a": {\n    "b": {\n      "c": "d"\n    }\n  }\n}'],
    ['a bare value', ' 42 ', '42'],
  ])('pretty-prints %s with two-space indentation', (_name, input, output) => {
    expect(formatJson(input)).toEqual({ ok: true, text: output });
  });

  it.each([['{"a":}'], ["{'a': 1}"], ['']])('refuses %j with the parser\'s reason', (input) => {
    const result = formatJson(input);
    expect(result.ok).toBe(false);
    expect(result.ok ? '' : result.message).not.toBe('');
  });

  it('writes one code line per output line and is undone in one step', () => {
    const editor = createPlateEditor({ plugins: MemoquayKit, value: [code('json', '{"a":', '[1,2]}'), { type: 'p', children: [{ text: '' }] }] });
    expect(formatCodeBlock(editor, editor.children[0] as TElement).ok).toBe(true);
    expect(lines(editor.children[0])).toEqual(['{', '  "a": [', '    1,', '    2', '  ]', '}']);
    editor.undo();
    expect(lines(editor.children[0])).toEqual(['{"a":', '[1,2]}']);
  });

  it('reads the lines as lines: numbers on two lines are not glued into one', () => {
    const editor = createPlateEditor({ plugins: MemoquayKit, value: [code('json', '[12', '34]')] });
    expect(formatCodeBlock(editor, editor.children[0] as TElement).ok).toBe(false);
    expect(lines(editor.children[0])).toEqual(['[12', '34]']);
  });
});

// A drawn editor is slow to start on a loaded machine.
describe('the controls', { timeout: 30_000 }, () => {
  let root: Root | null = null;
  afterEach(async () => {
    await act(async () => root?.unmount());
    root = null;
    document.body.innerHTML = '';
    vi.useRealTimers();
  });

  async function drawn(value: Value, readOnly = false) {
    const editor = createPlateEditor({ plugins: MemoquayKit, value });
    root = createRoot(document.body.appendChild(document.createElement('div')));
    await act(async () => root!.render(<Plate editor={editor} readOnly={readOnly}><Editor /></Plate>));
    return editor;
  }
  const q = (sel: string) => document.querySelector<HTMLElement>(sel);

  it('"Format code" shows only for JSON and formats the block', async () => {
    const editor = await drawn([code('javascript', 'x'), code('json', '{"a":1}')]);
    expect(document.querySelectorAll('[data-format-code]')).toHaveLength(1);
    await act(async () => q('[data-format-code]')!.click());
    expect(lines(editor.children[1])).toEqual(['{', '  "a": 1', '}']);
  });

  it('the picker lists the languages, searches them and stores the choice', async () => {
    const editor = await drawn([code('', 'x')]);
    expect(q('[data-language-picker]')!.textContent).toBe('Plain Text');
    await act(async () => q('[data-language-picker]')!.click());
    const input = q('[cmdk-input]') as HTMLInputElement;
    expect(input.placeholder).toBe('Search language...');
    expect(document.querySelectorAll('[cmdk-item]')).toHaveLength(CODE_LANGUAGES.length);
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, 'zzz');
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    expect(q('[cmdk-empty]')!.textContent).toBe('No language found.');
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, 'rus');
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await act(async () => q('[cmdk-item]')!.click());
    expect(editor.children[0]).toMatchObject({ lang: 'rust' });
    expect(q('[data-language-picker]')!.textContent).toBe('Rust');
  });

  it('copy puts the block\'s lines on the clipboard and shows a check for 2 s', async () => {
    const writeText = vi.fn(async (_text: string) => {});
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    await drawn([code('python', 'a = 1', 'b = 2')]);
    vi.useFakeTimers();
    await act(async () => q('[data-copy-code]')!.click());
    expect(writeText).toHaveBeenCalledWith('a = 1\nb = 2');
    expect(q('[data-copy-code] .lucide-check')).not.toBeNull();
    await act(async () => vi.advanceTimersByTime(2000));
    expect(q('[data-copy-code] .lucide-check')).toBeNull();
  });

  it('a reader sees the language label and no picker', async () => {
    await drawn([code('cpp', 'int x;')], true);
    expect(q('[data-language-picker]')).toBeNull();
    expect(q('[data-format-code]')).toBeNull();
    expect(q('[data-code-controls]')!.textContent).toContain('C++');
  });
});
