// Turning combobox input elements back into the text they stand for: by the
// page that owns them when it goes (hidden, closed, the note left), and by a
// page still in the note for an owner that vanished without doing so.
import { YHistoryEditor } from '@slate-yjs/core';
import { PathApi, type Path, type SlateEditor, type TElement, type TText } from 'platejs';
import { inputOwnerOf, inputQuery, inputText, isInputElement, isOwnInput } from './inputOwner';

/**
 * Every input element of the note, in document order. A plain walk: the
 * steward looks through a long note every second it changes, and the
 * editor's general node search costs ten times as much.
 */
export function findInputs(editor: SlateEditor): [TElement, Path][] {
  const found: [TElement, Path][] = [];
  const walk = (nodes: readonly unknown[], at: Path) => {
    nodes.forEach((node, index) => {
      if (isInputElement(node)) found.push([node, [...at, index]]);
      const children = (node as { children?: unknown }).children;
      if (Array.isArray(children)) walk(children, [...at, index]);
    });
  };
  walk(editor.children, []);
  return found;
}

/** Changes that are no one's to undo: they only put back what was typed. */
function outsideHistory(editor: SlateEditor, change: () => void): void {
  const untracked = () => editor.tf.withoutSaving(change);
  if (YHistoryEditor.isYHistoryEditor(editor)) YHistoryEditor.withoutSaving(editor, untracked);
  else untracked();
}

/**
 * Replaces the input elements `which` picks by their trigger and query, as
 * text where each stood, carrying the marks of the text before it. One change.
 * Gives how many it replaced.
 */
export function releaseInputs(editor: SlateEditor, which: (element: TElement) => boolean): number {
  // Last first: a replacement never moves the inputs still to come.
  const picked = findInputs(editor).filter(([element]) => which(element)).reverse();
  if (!picked.length) return 0;
  outsideHistory(editor, () => editor.tf.withoutNormalizing(() => {
    for (const [element, path] of picked) {
      const text = inputText(element);
      editor.tf.removeNodes({ at: path });
      if (!text) continue;
      const before = PathApi.previous(path);
      const previous = before && editor.api.node(before)?.[0];
      if (before && previous && 'text' in previous) {
        editor.tf.insertText(text, { at: { path: before, offset: (previous as TText).text.length } });
      } else {
        editor.tf.insertNodes({ text } as TText, { at: path });
      }
    }
  }));
  return picked.length;
}

// The lists open in each editor, each able to write its query into its element now.
const keepers = new WeakMap<SlateEditor, Set<() => void>>();

/** An open list's way to put its latest query into the document; gives the function that forgets it. */
export function registerQueryKeeper(editor: SlateEditor, keep: () => void): () => void {
  let set = keepers.get(editor);
  if (!set) keepers.set(editor, (set = new Set()));
  set.add(keep);
  return () => set.delete(keep);
}

/**
 * Where the input `element` is in the note, if it still is. The element a
 * list holds may be a render behind (its query was just kept), so the path is
 * found from it and checked to still hold that input; a path found for one
 * that has left may be another node's.
 */
export function pathInNote(editor: SlateEditor, element: TElement): Path | undefined {
  const path = editor.api.findPath(element);
  const there = path && editor.api.node(path)?.[0];
  return there && isInputElement(there) && there.type === element.type && inputOwnerOf(there) === inputOwnerOf(element) ? path : undefined;
}

/** Writes `query` into `element` if it is still in the note and differs. Outside the undo history. */
export function keepQuery(editor: SlateEditor, element: TElement, query: string): void {
  const path = pathInNote(editor, element);
  if (!path || inputQuery(editor.api.node<TElement>(path)![0]) === query) return;
  outsideHistory(editor, () => editor.tf.setNodes({ query } as Partial<TElement>, { at: path }));
}

/** This page's inputs become text, with what was typed into them up to now. */
export function releaseOwnInputs(editor: SlateEditor): number {
  for (const keep of [...(keepers.get(editor) ?? [])]) keep();
  return releaseInputs(editor, isOwnInput);
}

/** The inputs of owners that are gone. */
export const releaseInputsOf = (editor: SlateEditor, owners: ReadonlySet<string>): number =>
  releaseInputs(editor, (element) => !isOwnInput(element) && owners.has(inputOwnerOf(element)));
