// What a request says about the note: the whole note and the selection as
// markdown, read from a scratch copy of the note so that the selection markers
// never touch the note itself.
import type { Descendant, Path, SlateEditor, TRange, Value } from 'platejs';
import { createPlateEditor } from 'platejs/react';
import { ReaderKit } from '../../editor/kit';
import { MarkdownKit, serialize } from '../../editor/markdown';
import type { ChatSelection } from '../chat';
import { SELECTION_END, SELECTION_START } from '../prompts';

const scratchEditor = (value: Value, selection?: TRange | null) =>
  createPlateEditor({ plugins: [...ReaderKit, ...MarkdownKit], value: structuredClone(value), selection: selection ?? null });

/** The markdown writer escapes the markers' "<"; the model must see them as written. */
const unescapeMarkers = (md: string) => md.split(`\\${SELECTION_START}`).join(SELECTION_START).split(`\\${SELECTION_END}`).join(SELECTION_END);

export function documentMarkdown(editor: SlateEditor): string {
  return serialize(scratchEditor(editor.children as Value)).trim();
}

export function blocksMarkdown(editor: SlateEditor, blocks: Descendant[]): string {
  return serialize(scratchEditor(editor.children as Value), blocks as Value).trim();
}

/** The top-level blocks a range touches, in order. */
export function highestBlocksOf(editor: SlateEditor, range: TRange): Array<[Descendant, Path]> {
  const start = range.anchor.path[0];
  const end = range.focus.path[0];
  const [from, to] = start <= end ? [start, end] : [end, start];
  const out: Array<[Descendant, Path]> = [];
  for (let i = from; i <= to && i < editor.children.length; i++) out.push([editor.children[i] as Descendant, [i]]);
  return out;
}

/**
 * A selection inside one top-level block: that block's markdown with the
 * selected text between the markers, read from a scratch copy.
 */
export function markedBlockMarkdown(editor: SlateEditor, range: TRange): string {
  const scratch = scratchEditor(editor.children as Value, range);
  const [start, end] = scratch.api.edges(range);
  // The end first, so the start point stays where it was.
  scratch.tf.insertText(SELECTION_END, { at: end });
  scratch.tf.insertText(SELECTION_START, { at: start });
  const block = scratch.children[start.path[0]] as Descendant;
  let md = unescapeMarkers(serialize(scratch, [block] as Value).trim());
  // A void block takes no text: the markers then go around its markdown.
  if (!md.includes(SELECTION_START)) md = `${SELECTION_START}${md}`;
  if (!md.includes(SELECTION_END)) md = `${md}${SELECTION_END}`;
  return md;
}

/** The request's view of what is selected. */
export function chatSelectionOf(editor: SlateEditor, target: { kind: 'range'; range: TRange } | { kind: 'blocks'; blocks: Descendant[] } | null): ChatSelection {
  if (!target) return { kind: 'none' };
  if (target.kind === 'blocks') return { kind: 'blocks', markdown: blocksMarkdown(editor, target.blocks) };
  const blocks = highestBlocksOf(editor, target.range);
  if (blocks.length === 1) return { kind: 'inBlock', markdown: markedBlockMarkdown(editor, target.range) };
  return { kind: 'blocks', markdown: blocksMarkdown(editor, blocks.map(([b]) => b)) };
}
