// The assistant's part of the editing kit. It stays small: the ways into the
// AI menu, the `ai` mark, and the places where the menu and an answer are
// drawn. The menu itself, the requests and the answer's reading load on first
// use, in their own chunk.
import { BlockSelectionPlugin } from '@platejs/selection/react';
import { isHotkey, KEYS, type Descendant, type SlateEditor, type TElement, type TRange } from 'platejs';
import { createPlatePlugin, PlateLeaf, useEditorRef, type AnyPlatePlugin, type PlateLeafProps } from 'platejs/react';
import { lazy, Suspense, useEffect, useSyncExternalStore } from 'react';
import { setAiMenuOpener } from '../open';
import { readPersisted } from '../../sync/persisted';
import { loadAiKeys, someAiKeyKnown } from '../keys';
import { AI_ENABLED_KEY } from '../settings';
import { aiMenuStore, CLOSED, isStreaming, updateAiMenu, type AiMenuState, type AiTarget } from './state';

const AiMenu = lazy(() => import('./menu/AiMenu'));
const AnswerInPlace = lazy(() => import('./menu/AnswerInPlace'));

/** Text the assistant wrote and the user has not accepted yet. */
export function AiLeaf(props: PlateLeafProps) {
  return <PlateLeaf {...props} className="border-b-2 border-primary/40 bg-primary/10 text-primary" />;
}

export const AiMarkPlugin = createPlatePlugin({ key: KEYS.ai, node: { isLeaf: true, component: AiLeaf } });

interface Remembered {
  /** Follows the selected text through every change until the menu closes. */
  rangeRef?: { current: TRange | null; unref(): TRange | null };
  controller?: AbortController;
  /** The last submission, for "Try again". */
  last?: unknown;
}

const remembered = new WeakMap<object, Remembered>();

export const rememberedOf = (editor: object): Remembered => {
  let r = remembered.get(editor);
  if (!r) remembered.set(editor, (r = {}));
  return r;
};

/** Stops any request and closes the menu; the note is left as it was. */
export function closeAiMenu(editor: SlateEditor, { focus = true } = {}): void {
  const r = rememberedOf(editor);
  r.controller?.abort();
  r.controller = undefined;
  r.rangeRef?.unref();
  r.rangeRef = undefined;
  const wasOpen = aiMenuStore(editor).getSnapshot().open;
  aiMenuStore(editor).set(CLOSED);
  if (wasOpen && focus) {
    try {
      editor.tf.focus();
    } catch {
      // The editor's view may already be gone.
    }
  }
}

const isReadOnly = (editor: SlateEditor) => !!(editor as SlateEditor & { dom?: { readOnly?: boolean } }).dom?.readOnly;

const blockIdOf = (node: Descendant | undefined) => (node as TElement | undefined)?.id as string | undefined;

/** Opens the menu below the block the selection points at, remembering what an answer applies to. */
export function openMenu(editor: SlateEditor): void {
  if (isReadOnly(editor) || editor.children.length === 0) return;
  closeAiMenu(editor, { focus: false });
  const selectedIds = editor.getOption(BlockSelectionPlugin, 'selectedIds') as Set<string> | undefined;
  const sel = editor.selection;
  let target: AiTarget;
  let anchorId: string | undefined;
  if (selectedIds && selectedIds.size > 0) {
    const ids = editor.children.map(blockIdOf).filter((id): id is string => !!id && selectedIds.has(id));
    if (ids.length === 0) return;
    target = { kind: 'blocks', ids };
    anchorId = ids[ids.length - 1];
  } else if (!sel) {
    anchorId = blockIdOf(editor.children[editor.children.length - 1]);
    target = { kind: 'caret', blockEmpty: editor.api.isEmpty(editor.children[editor.children.length - 1] as TElement) };
  } else if (editor.api.isCollapsed()) {
    const index = sel.anchor.path[0];
    const block = editor.children[index] as TElement;
    anchorId = blockIdOf(block);
    const empty = editor.api.isEmpty(block);
    if (!empty && !editor.api.isEnd(sel.anchor, [index]) && anchorId) {
      // In the middle of a block, the block itself is what the menu works on.
      editor.getApi(BlockSelectionPlugin).blockSelection.set(anchorId);
      target = { kind: 'blocks', ids: [anchorId] };
    } else {
      target = { kind: 'caret', blockEmpty: empty };
    }
  } else {
    const [start, end] = editor.api.edges(sel) ?? [sel.anchor, sel.focus];
    anchorId = blockIdOf(editor.children[end.path[0]]);
    target = { kind: 'range', withinBlock: start.path[0] === end.path[0] };
    rememberedOf(editor).rangeRef = editor.api.rangeRef(sel);
  }
  if (!anchorId) return;
  updateAiMenu(editor, { ...CLOSED, open: true, anchorId, target });
}

/** What a view needs of the menu's state; it re-renders only when that changes. */
export function useAiMenu<T>(editor: object, pick: (s: AiMenuState) => T): T {
  const store = aiMenuStore(editor);
  return useSyncExternalStore(store.subscribe, () => pick(store.getSnapshot()), () => pick(store.getSnapshot()));
}

// A space opens the menu only for someone who has set the assistant up (on,
// with a key): for everyone else a space at the start of a line is a space.
const aiReady = () => readPersisted<unknown>(AI_ENABLED_KEY) !== false && someAiKeyKnown();

/** The menu, and the Escape that stops an answer being written while the menu stands aside. */
function AiMenuHost() {
  const editor = useEditorRef();
  const open = useAiMenu(editor, (s) => s.open);
  const streaming = useAiMenu(editor, isStreaming);
  useEffect(() => {
    if (!streaming) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        closeAiMenu(editor);
      }
    };
    document.addEventListener('keydown', onKey, true);
    return () => document.removeEventListener('keydown', onKey, true);
  }, [editor, streaming]);
  useEffect(() => () => closeAiMenu(editor, { focus: false }), [editor]);
  // Read the stored keys now, so the first space typed already knows whether the assistant is set up.
  useEffect(() => {
    void loadAiKeys().catch(() => {});
  }, []);
  if (!open) return null;
  return <Suspense fallback={null}><AiMenu /></Suspense>;
}

const ANSWER_IN_PLACE = (s: AiMenuState) => (s.open && s.mode === 'insert' && (s.status !== 'idle' || s.answer !== '') ? s.anchorId : null);

export const AiMenuPlugin = createPlatePlugin({
  key: 'aiMenu',
  editOnly: true,
  handlers: {
    onKeyDown: ({ editor, event }) => {
      if (event.defaultPrevented || isReadOnly(editor)) return;
      if (isHotkey('mod+j', event)) {
        event.preventDefault();
        openMenu(editor);
        return true;
      }
      if (event.key === ' ' && !event.ctrlKey && !event.metaKey && !event.altKey && aiReady()) {
        const sel = editor.selection;
        if (!sel || !editor.api.isCollapsed() || sel.anchor.path.length !== 2) return;
        const block = editor.children[sel.anchor.path[0]] as TElement;
        if (block.type !== KEYS.p || block.listStyleType || !editor.api.isEmpty(block)) return;
        event.preventDefault();
        openMenu(editor);
        return true;
      }
    },
  },
  render: {
    afterEditable: () => <AiMenuHost />,
    aboveNodes: ({ element, path }) => {
      // Every top-level block asks whether the answer goes below it; only the anchor's answer changes.
      // eslint-disable-next-line react-hooks/rules-of-hooks
      const editor = useEditorRef();
      // eslint-disable-next-line react-hooks/rules-of-hooks
      const here = useAiMenu(editor, (s) => path.length === 1 && !!element.id && ANSWER_IN_PLACE(s) === element.id);
      if (path.length !== 1) return undefined;
      // The same wrapper with or without an answer, so the block is never remounted.
      return ({ children }) => (
        <>
          {children}
          {here && <Suspense fallback={null}><AnswerInPlace /></Suspense>}
        </>
      );
    },
  },
});

let uninstall: (() => void) | null = null;

/** The assistant's plugins, and the one way in for the toolbar and other menus. */
export function makeAiKit(): AnyPlatePlugin[] {
  uninstall ??= setAiMenuOpener((editor) => openMenu(editor as SlateEditor));
  return [AiMarkPlugin, AiMenuPlugin] as AnyPlatePlugin[];
}

export const AiKit: AnyPlatePlugin[] = makeAiKit();
