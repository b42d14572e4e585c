// Markdown in and out of a text note's document: plain-text paste, and the
// assistant's view of the document. The dialect is CommonMark with maths, the
// GitHub extensions, emoji shortcodes and MDX tags for what markdown lacks.
import { MarkdownPlugin, remarkMdx, type DeserializeMdOptions, type MarkdownConfig, type SerializeMdOptions } from '@platejs/markdown';
import type { Descendant, SlateEditor, Value } from 'platejs';
import remarkEmoji from 'remark-emoji';
import remarkGfm from 'remark-gfm';
import remarkMath from 'remark-math';

// remark-emoji types its options more narrowly than the plugin list allows.
type RemarkPlugin = NonNullable<MarkdownConfig['options']['remarkPlugins']>[number];

// Footnotes and the other elements come from the kit it joins.
export const MarkdownKit = [
  MarkdownPlugin.configure({
    options: {
      remarkPlugins: [remarkMath, remarkGfm, remarkEmoji as RemarkPlugin, remarkMdx],
      remarkStringifyOptions: {
        bullet: '*',
        bulletOrdered: '.',
        listItemIndent: 'one',
        emphasis: '_',
        strong: '*',
        fence: '`',
        rule: '*',
      },
    },
  }).extend(({ editor }) => ({
    // Plain text pasted without HTML (and not a lone URL) is read as markdown.
    parser: { deserialize: ({ data }: { data: string }) => deserialize(editor, data) },
  })),
];

/** The document (or the given blocks) as markdown. */
export function serialize(editor: SlateEditor, value?: Value, options?: Omit<SerializeMdOptions, 'value'>): string {
  return editor.getApi(MarkdownPlugin).markdown.serialize({ ...options, ...(value ? { value } : {}) });
}

/**
 * Markdown read as blocks; top-level text is wrapped in paragraphs. When the
 * MDX reader fails, the whole text is read again as plain markdown (the
 * framework's own fallback keeps only what precedes the first broken tag, as
 * it does for a streaming answer, and would drop the rest of a paste); a
 * second failure gives nothing.
 */
export function deserialize(
  editor: SlateEditor,
  markdown: string,
  options?: Pick<DeserializeMdOptions, 'memoize' | 'splitLineBreaks' | 'preserveEmptyParagraphs'>,
): Descendant[] {
  const api = editor.getApi(MarkdownPlugin).markdown;
  let failed = false;
  const blocks = api.deserialize(markdown, { ...options, onError: () => { failed = true; } });
  if (!failed) return blocks;
  let failedAgain = false;
  const plain = api.deserialize(markdown, { ...options, withoutMdx: true, onError: () => { failedAgain = true; } });
  return failedAgain ? [] : plain;
}

/** The inline content of one block, block markers stripped. */
export function deserializeInline(editor: SlateEditor, markdown: string): Descendant[] {
  const result = editor.getApi(MarkdownPlugin).markdown.deserializeInline(markdown);
  return Array.isArray(result) ? result : [];
}
