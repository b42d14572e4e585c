// Which blocks closed toggles hide, computed once per change of the document
// or of the open set and read by each block from one small store. (A derived
// state per block, recomputed on every keystroke, cost a long note several
// milliseconds a key.)
import { findElementIdsHiddenInToggle, TogglePlugin } from '@platejs/toggle/react';
import { KEYS, type SlateEditor, type TElement } from 'platejs';
import { createPlatePlugin, useEditorRef, usePluginOption } from 'platejs/react';
import { useEffect, useSyncExternalStore, type CSSProperties, type ReactNode } from 'react';

const NONE: ReadonlySet<string> = new Set();

const sameSet = (a: ReadonlySet<string>, b: ReadonlySet<string>) =>
  a === b || (a.size === b.size && [...a].every((id) => b.has(id)));

class HiddenBlocks {
  private children: unknown = null;
  private openIds: unknown = null;
  private hidden: ReadonlySet<string> = NONE;
  /** The set the blocks were last told to look at. */
  private announced: ReadonlySet<string> = NONE;
  private readonly listeners = new Set<() => void>();

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** Whether the block is hidden now; recomputed at most once per document or open-set change. */
  isHidden(editor: SlateEditor, id: string): boolean {
    const children = editor.children;
    const openIds = editor.getOption(TogglePlugin, 'openIds') as Set<string>;
    if (children !== this.children || openIds !== this.openIds) {
      this.children = children;
      this.openIds = openIds;
      const anyToggle = children.some((n) => (n as TElement).type === KEYS.toggle);
      this.hidden = anyToggle ? new Set(findElementIdsHiddenInToggle(openIds, children as never)) : NONE;
    }
    return this.hidden.has(id);
  }

  /** Tells the blocks to look again when the hidden set changed. */
  changed(editor: SlateEditor): void {
    this.isHidden(editor, '');
    if (sameSet(this.announced, this.hidden)) return;
    this.announced = this.hidden;
    for (const listener of this.listeners) listener();
  }
}

const stores = new WeakMap<object, HiddenBlocks>();
const storeFor = (editor: object) => {
  let store = stores.get(editor);
  if (!store) stores.set(editor, (store = new HiddenBlocks()));
  return store;
};

const hiddenStyle: CSSProperties = { height: 0, margin: 0, overflow: 'hidden', visibility: 'hidden' };

function Visibility({ id, children }: { id: string; children: ReactNode }) {
  const editor = useEditorRef();
  const store = storeFor(editor);
  const hidden = useSyncExternalStore(store.subscribe, () => store.isHidden(editor, id));
  return hidden ? <div style={hiddenStyle}>{children}</div> : children;
}

/** Replaces the toggle plugin's own per-block wrapper. */
export const toggleVisibility = ({ element, path }: { element: TElement; path: number[] }) => {
  const id = (element as { id?: unknown }).id;
  if (path.length !== 1 || typeof id !== 'string') return undefined;
  return ({ children }: { children: ReactNode }) => <Visibility id={id}>{children}</Visibility>;
};

/** Has the blocks look again after a change or an open or close that hides or shows one. */
export const ToggleVisibilityPlugin = createPlatePlugin({
  key: 'toggleVisibility',
  handlers: {
    onChange: ({ editor }) => storeFor(editor).changed(editor),
  },
  useHooks: ({ editor }) => {
    const openIds = usePluginOption(TogglePlugin, 'openIds');
    useEffect(() => storeFor(editor).changed(editor), [editor, openIds]);
  },
});
