// The AI menu's state, one per editor: what the menu shows and what the answer
// applies to. The kit reads it to draw the menu and the answer in place; the
// menu's session changes it. Nothing here is ever written into the document.
import { WritableStore } from '../../sync/store';
import type { AiMode } from '../menuItems';
import type { ChatMessage, ToolName } from '../prompts';

/** What an answer applies to, remembered when the menu opens. */
export type AiTarget =
  /** A caret: answers go after the block at `anchorId`. */
  | { kind: 'caret'; blockEmpty: boolean }
  /** Text selected inside one top-level block or across several. */
  | { kind: 'range'; withinBlock: boolean }
  /** Whole blocks selected. */
  | { kind: 'blocks'; ids: string[] };

export type AiStatus = 'idle' | 'thinking' | 'writing' | 'done';

export interface AiMenuState {
  open: boolean;
  /** The top-level block the menu (and an inserted answer) sits below. */
  anchorId: string | null;
  target: AiTarget | null;
  mode: AiMode;
  tool: ToolName | null;
  status: AiStatus;
  messages: ChatMessage[];
  /** The answer's markdown so far. */
  answer: string;
  error: string | null;
}

export const CLOSED: AiMenuState = {
  open: false, anchorId: null, target: null, mode: 'insert', tool: null, status: 'idle', messages: [], answer: '', error: null,
};

const stores = new WeakMap<object, WritableStore<AiMenuState>>();

export function aiMenuStore(editor: object): WritableStore<AiMenuState> {
  let store = stores.get(editor);
  if (!store) {
    store = new WritableStore<AiMenuState>(CLOSED);
    stores.set(editor, store);
  }
  return store;
}

export function updateAiMenu(editor: object, change: Partial<AiMenuState>): void {
  const store = aiMenuStore(editor);
  store.set({ ...store.getSnapshot(), ...change });
}

/** Whether an answer is being asked for or arriving. */
export const isStreaming = (s: AiMenuState) => s.status === 'thinking' || s.status === 'writing';
