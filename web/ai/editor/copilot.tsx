// Inline completion: after a pause in typing, the rest of the sentence is
// proposed as grey ghost text at the end of the block. The ghost text is only
// drawn, never part of the document, until Tab (or mod+right, word by word)
// types it. The request logic loads on the first suggestion.
import { isHotkey, type SlateEditor, type TElement } from 'platejs';
import { createPlatePlugin, useEditorRef, type AnyPlatePlugin } from 'platejs/react';
import { useSyncExternalStore } from 'react';
import { WritableStore } from '../../sync/store';
import type { Completer } from '../completion';
import { aiMenuStore } from './state';

export const COPILOT_DEBOUNCE_MS = 300;
const FORCE_WAIT_MS = 10;
const FORCE_WAIT_TRIES = 20;

interface Ghost {
  blockId: string;
  /** The block's text the suggestion was made for. */
  prompt: string;
  /** The whole suggestion after `prompt`. */
  text: string;
  /** What of it is still to come, after what was typed since. */
  shown: string;
}

interface Watch {
  ghost: WritableStore<Ghost | null>;
  /** The caret block and its text at the last change, to tell typing from moving. */
  blockId?: string;
  text?: string;
  timer?: ReturnType<typeof setTimeout>;
  controller?: AbortController;
  running?: Promise<void>;
}

const watches = new WeakMap<object, Watch>();

function watchOf(editor: object): Watch {
  let w = watches.get(editor);
  if (!w) watches.set(editor, (w = { ghost: new WritableStore<Ghost | null>(null) }));
  return w;
}

let completion: Promise<typeof import('../completion') & { completer: Completer }> | null = null;
/** The completion logic, with one cache and refusal list for the page. */
const loadCompletion = () => (completion ??= import('../completion').then((m) => ({ ...m, completer: m.newCompleter() })));

let toldNotConfigured = false;

/** The block at the caret: its id, path and text, when the caret is collapsed at its very end. */
function caretBlock(editor: SlateEditor) {
  const sel = editor.selection;
  if (!sel || !editor.api.isCollapsed()) return null;
  const entry = editor.api.block();
  if (!entry) return null;
  const [node, path] = entry as [TElement, number[]];
  const id = node.id as string | undefined;
  if (!id) return null;
  return { id, path, text: editor.api.string(path), atEnd: editor.api.isEnd(sel.anchor, path) };
}

const readOnly = (editor: SlateEditor) => !!(editor as SlateEditor & { dom?: { readOnly?: boolean } }).dom?.readOnly;

function request(editor: SlateEditor, forced: boolean): Promise<void> {
  const w = watchOf(editor);
  const block = caretBlock(editor);
  if (!block || !block.atEnd || readOnly(editor) || aiMenuStore(editor).getSnapshot().open) return Promise.resolve();
  const controller = new AbortController();
  w.controller = controller;
  const run = (async () => {
    const m = await loadCompletion();
    if (controller.signal.aborted) return;
    let text: string;
    try {
      const scope = await m.currentCompletionScope();
      if (scope === null) throw new m.AiNotConfiguredError();
      if (!forced && !m.wantsSuggestion(block.text, m.completer.refusals, scope, Date.now())) return;
      text = await m.suggestCompletion(m.completer, block.text, { forced, signal: controller.signal });
    } catch (error) {
      if (controller.signal.aborted || (error as Error)?.name === 'AbortError') return;
      if (error instanceof m.AiNotConfiguredError) {
        if (!toldNotConfigured) console.info(`[ai] ${(error as Error).message}`);
        toldNotConfigured = true;
        return;
      }
      console.warn(`Copilot request failed: ${error instanceof Error ? error.message : String(error)}`);
      return;
    }
    // An answer for a block that has changed meanwhile is of no use.
    const now = caretBlock(editor);
    if (controller.signal.aborted || !text || !now || now.id !== block.id || now.text !== block.text || !now.atEnd) return;
    w.ghost.set({ blockId: block.id, prompt: block.text, text, shown: text });
  })().finally(() => {
    if (w.controller === controller) w.controller = undefined;
  });
  w.running = run;
  return run;
}

/** Starts a suggestion after the running one has settled; requests never overlap. */
async function requestAfterRunning(editor: SlateEditor, forced: boolean): Promise<void> {
  const w = watchOf(editor);
  w.controller?.abort();
  if (forced) {
    for (let i = 0; i < FORCE_WAIT_TRIES && w.controller; i++) await new Promise((r) => setTimeout(r, FORCE_WAIT_MS));
  } else {
    await w.running?.catch(() => undefined);
  }
  await request(editor, forced);
}

function onChange(editor: SlateEditor): void {
  if (readOnly(editor)) return;
  const w = watchOf(editor);
  const block = caretBlock(editor);
  const ghost = w.ghost.getSnapshot();
  const typed = !!block && block.id === w.blockId && block.text !== w.text;
  w.blockId = block?.id;
  w.text = block?.text;
  if (ghost) {
    // Typing what the ghost text proposed keeps the rest of it, with no new request.
    const rest = block && block.id === ghost.blockId && block.atEnd && block.text.startsWith(ghost.prompt)
      && ghost.text.startsWith(block.text.slice(ghost.prompt.length))
      ? ghost.text.slice(block.text.length - ghost.prompt.length) : null;
    if (rest) {
      if (rest !== ghost.shown) w.ghost.set({ ...ghost, shown: rest });
      return;
    }
    w.ghost.set(null);
  }
  if (!typed) return;
  clearTimeout(w.timer);
  w.controller?.abort();
  w.timer = setTimeout(() => void requestAfterRunning(editor, false), COPILOT_DEBOUNCE_MS);
}

function accept(editor: SlateEditor, text: string): void {
  editor.tf.insertText(text);
}

function onKeyDown(editor: SlateEditor, event: KeyboardEvent): boolean | void {
  const w = watchOf(editor);
  const ghost = w.ghost.getSnapshot();
  if (isHotkey('ctrl+space', event)) {
    event.preventDefault();
    w.ghost.set(null);
    clearTimeout(w.timer);
    void loadCompletion().then((m) => {
      m.completer.refusals.clear();
      return requestAfterRunning(editor, true);
    });
    return true;
  }
  if (!ghost) return;
  if (event.key === 'Tab' && !event.shiftKey && !event.ctrlKey && !event.metaKey && !event.altKey) {
    event.preventDefault();
    w.ghost.set(null);
    accept(editor, ghost.shown);
    return true;
  }
  if (isHotkey('mod+right', event)) {
    event.preventDefault();
    const word = /^\s*\S+/.exec(ghost.shown)?.[0] ?? ghost.shown;
    accept(editor, word);
    return true;
  }
  if (event.key === 'Escape') {
    event.preventDefault();
    w.ghost.set(null);
    const prompt = caretBlock(editor)?.text ?? ghost.prompt;
    void loadCompletion().then((m) => m.completer.refusals.record('escape', prompt, '', Date.now()));
    return true;
  }
}

/** The ghost text of `editor` when it belongs to the block `id`. */
function useGhostFor(editor: object, id: unknown): string | null {
  const store = watchOf(editor).ghost;
  const pick = () => {
    const g = store.getSnapshot();
    return g && g.blockId === id ? g.shown : null;
  };
  return useSyncExternalStore(store.subscribe, pick, pick);
}

export const CopilotPlugin = createPlatePlugin({
  key: 'copilot',
  editOnly: true,
  // Before the list and indent keys, so that Tab takes a shown suggestion first.
  priority: 500,
  handlers: {
    onChange: ({ editor }) => onChange(editor),
    onKeyDown: ({ editor, event }) => onKeyDown(editor, event as unknown as KeyboardEvent),
  },
  render: {
    belowNodes: ({ element }) => {
      // eslint-disable-next-line react-hooks/rules-of-hooks
      const ghost = useGhostFor(useEditorRef(), element.id);
      // The same wrapper with or without ghost text: a changing tree would
      // remount the block's text and lose the caret.
      return ({ children }) => (
        <>
          {children}
          {ghost && (
            <span contentEditable={false} data-copilot-ghost="" aria-hidden="true"
              className="pointer-events-none select-none text-muted-foreground/70 max-sm:hidden">{ghost}</span>
          )}
        </>
      );
    },
  },
});

export const CopilotKit: AnyPlatePlugin[] = [CopilotPlugin as AnyPlatePlugin];

/** Stops any completion running in this editor and forgets the editor. */
export function teardownCopilot(editor: object): void {
  const w = watches.get(editor);
  if (!w) return;
  clearTimeout(w.timer);
  w.controller?.abort();
  w.ghost.set(null);
  watches.delete(editor);
}
