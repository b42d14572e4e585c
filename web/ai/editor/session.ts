// The AI menu's operations on one editor: submitting a request, reading the
// streamed answer into blocks, and accepting, inserting or discarding it. An
// answer lives in the menu's state until it is accepted; only then does it
// enter the note (one undo step), so nobody else ever sees an unaccepted
// answer and stopping at any moment leaves the note exactly as it was.
import { BlockSelectionPlugin } from '@platejs/selection/react';
import type { Descendant, SlateEditor, TElement, Value } from 'platejs';
import { deserialize } from '../../editor/markdown';
import { WritableStore } from '../../sync/store';
import { toast } from '../../ui/toaster';
import { aiChatStream, type AiChatRequest } from '../chat';
import { fillPrompt, type AiSubmission } from '../menuItems';
import type { ChatMessage } from '../prompts';
import { AiNotConfiguredError, NOT_CONFIGURED_MESSAGE } from '../settings';
import { closeAiMenu, rememberedOf } from './AiKit';
import { blocksMarkdown, chatSelectionOf, documentMarkdown, highestBlocksOf } from './requestContext';
import { aiMenuStore, updateAiMenu } from './state';
import { StreamingBlocks } from './streamingBlocks';

/** The answer so far, as blocks with the `ai` mark, per editor. */
const previews = new WeakMap<object, WritableStore<Descendant[]>>();

export function answerBlocksStore(editor: object): WritableStore<Descendant[]> {
  let store = previews.get(editor);
  if (!store) previews.set(editor, (store = new WritableStore<Descendant[]>([])));
  return store;
}

const indexOfBlock = (editor: SlateEditor, id: string | null) =>
  id ? editor.children.findIndex((b) => (b as TElement).id === id) : -1;

/** The blocks an answer in markdown stands for, without the `ai` mark. */
export function answerBlocks(editor: SlateEditor, markdown: string): Descendant[] {
  if (!markdown.trim()) return [];
  return deserialize(editor, markdown);
}

/** What the request is about: the remembered selection, or the remembered blocks. */
function requestTarget(editor: SlateEditor) {
  const { target } = aiMenuStore(editor).getSnapshot();
  if (!target || target.kind === 'caret') return null;
  if (target.kind === 'range') {
    const range = rememberedOf(editor).rangeRef?.current;
    return range ? { kind: 'range' as const, range } : null;
  }
  const blocks = editor.children.filter((b) => target.ids.includes((b as TElement).id as string));
  return blocks.length ? { kind: 'blocks' as const, blocks } : null;
}

type Submission = AiSubmission & { followUp?: boolean };

const READ_EVERY_MS = 50;

/** Sends a request and reads its answer as it streams. */
export async function submitAi(editor: SlateEditor, submission: Submission, fetchImpl?: typeof fetch): Promise<void> {
  const store = aiMenuStore(editor);
  const state = store.getSnapshot();
  if (!state.open || !state.target) return;
  const remembered = rememberedOf(editor);
  remembered.controller?.abort();
  remembered.last = submission;
  const target = requestTarget(editor);
  const hasSelection = target !== null;
  const mode = submission.mode ?? (hasSelection ? 'chat' : 'insert');
  const anchorIndex = indexOfBlock(editor, state.anchorId);
  const anchorBlock = anchorIndex >= 0 ? [editor.children[anchorIndex] as Descendant] : [];
  const prompt = hasSelection && submission.selectionPrompt ? submission.selectionPrompt : submission.prompt;
  const text = fillPrompt(prompt,
    prompt.includes('{editor}') ? documentMarkdown(editor) : '',
    prompt.includes('{block}') && anchorBlock.length ? blocksMarkdown(editor, anchorBlock) : '');
  const messages: ChatMessage[] = [...state.messages, { role: 'user', text }];
  const tool = submission.tool ?? state.tool ?? undefined;
  const controller = new AbortController();
  remembered.controller = controller;
  const previews = answerBlocksStore(editor);
  previews.set([]);
  updateAiMenu(editor, { mode, messages, status: 'thinking', answer: '', error: null, ...(tool ? { tool } : {}) });

  const live = () => !controller.signal.aborted && aiMenuStore(editor).getSnapshot().open;
  const reader = new StreamingBlocks((md) => deserialize(editor, md));
  const request: AiChatRequest = { messages, selection: target ? chatSelectionOf(editor, target) : { kind: 'none' }, tool, signal: controller.signal };
  let failure: string | null = null;
  // Reading markdown costs more than a token's worth of time: tokens that
  // arrive close together are read and drawn together, at most every READ_EVERY_MS.
  let timer: ReturnType<typeof setTimeout> | undefined;
  let lastRead = 0;
  const read = () => {
    clearTimeout(timer);
    timer = undefined;
    lastRead = Date.now();
    if (!live()) return;
    previews.set(reader.blocks());
    updateAiMenu(editor, { status: 'writing', answer: reader.markdown });
  };
  try {
    for await (const part of aiChatStream(request, fetchImpl)) {
      if (!live()) return;
      if (part.type === 'data-toolName') updateAiMenu(editor, { tool: part.data });
      else if (part.type === 'text-delta') {
        reader.append(part.delta);
        if (timer === undefined) timer = setTimeout(read, Math.max(0, lastRead + READ_EVERY_MS - Date.now()));
      } else failure = part.errorText;
    }
    read();
  } catch (error) {
    clearTimeout(timer);
    if (!live()) return;
    failure = error instanceof AiNotConfiguredError ? NOT_CONFIGURED_MESSAGE : error instanceof Error ? error.message : String(error);
    if (!(error instanceof AiNotConfiguredError)) failure = `AI request failed: ${failure}`;
    toast.error(failure);
    updateAiMenu(editor, { status: 'idle', messages: state.messages, error: failure });
    return;
  }
  if (!live()) return;
  if (remembered.controller === controller) remembered.controller = undefined;
  const answer = reader.markdown;
  if (failure) {
    failure = `AI request failed: ${failure}`;
    toast.error(failure);
  }
  updateAiMenu(editor, {
    status: answer ? 'done' : 'idle',
    error: failure,
    messages: answer ? [...messages, { role: 'assistant', text: answer }] : state.messages,
  });
}

/** Asks again for the last answer. */
export function tryAgain(editor: SlateEditor, fetchImpl?: typeof fetch): Promise<void> {
  const state = aiMenuStore(editor).getSnapshot();
  const last = rememberedOf(editor).last as Submission | undefined;
  if (!last) return Promise.resolve();
  // The conversation goes back to before the last request.
  const lastUser = state.messages.map((m) => m.role).lastIndexOf('user');
  updateAiMenu(editor, { messages: lastUser >= 0 ? state.messages.slice(0, lastUser) : state.messages });
  return submitAi(editor, last, fetchImpl);
}

/** Stops the answer being written; what came so far stays shown. */
export function stopAi(editor: SlateEditor): void {
  const r = rememberedOf(editor);
  r.controller?.abort();
  r.controller = undefined;
  const state = aiMenuStore(editor).getSnapshot();
  updateAiMenu(editor, {
    status: state.answer ? 'done' : 'idle',
    messages: state.answer ? [...state.messages, { role: 'assistant', text: state.answer }] : state.messages,
  });
}

function placeCaretAfter(editor: SlateEditor, lastIndex: number): void {
  const end = editor.api.end([lastIndex]);
  if (end) editor.tf.select(end);
}

/** Inserts blocks after the top-level block at `index`, replacing it when it is an empty paragraph. */
function insertAfter(editor: SlateEditor, index: number, blocks: Descendant[], { replaceEmpty }: { replaceEmpty: boolean }): number {
  const at = index < 0 ? editor.children.length : index + 1;
  const block = editor.children[index] as TElement | undefined;
  const replace = replaceEmpty && !!block && block.type === 'p' && editor.api.isEmpty(block);
  editor.tf.withoutNormalizing(() => {
    editor.tf.insertNodes(blocks as TElement[], { at: [at] });
    if (replace) editor.tf.removeNodes({ at: [index] });
  });
  return (replace ? at - 1 : at) + blocks.length - 1;
}

/** Keeps the answer: in place of the selection, or where it was written. */
export function acceptAi(editor: SlateEditor): void {
  const state = aiMenuStore(editor).getSnapshot();
  const blocks = answerBlocks(editor, state.answer);
  if (blocks.length === 0) return closeAiMenu(editor);
  const target = requestTarget(editor);
  if (state.mode === 'insert' || !target) {
    const last = insertAfter(editor, indexOfBlock(editor, state.anchorId), blocks, { replaceEmpty: true });
    closeAiMenu(editor);
    placeCaretAfter(editor, last);
    return;
  }
  if (target.kind === 'range' && highestBlocksOf(editor, target.range).length === 1) {
    editor.tf.withoutNormalizing(() => {
      editor.tf.delete({ at: target.range });
      editor.tf.insertFragment(blocks as Value, { at: editor.api.start(target.range) ?? target.range.anchor });
    });
    closeAiMenu(editor);
    return;
  }
  // Across blocks the request carried the blocks whole, so the answer replaces them whole.
  const indexes = target.kind === 'range'
    ? highestBlocksOf(editor, target.range).map(([, path]) => path[0])
    : target.blocks.map((b) => editor.children.indexOf(b)).filter((i) => i >= 0);
  const first = Math.min(...indexes);
  editor.tf.withoutNormalizing(() => {
    for (const i of [...indexes].sort((a, b) => b - a)) editor.tf.removeNodes({ at: [i] });
    editor.tf.insertNodes(blocks as TElement[], { at: [first] });
  });
  editor.getApi(BlockSelectionPlugin).blockSelection.clear();
  closeAiMenu(editor);
  placeCaretAfter(editor, first + blocks.length - 1);
}

/** Puts the answer after the selection, leaving the selection as it is. */
export function insertBelowAi(editor: SlateEditor): void {
  const state = aiMenuStore(editor).getSnapshot();
  const blocks = answerBlocks(editor, state.answer);
  const target = requestTarget(editor);
  if (blocks.length === 0) return closeAiMenu(editor);
  let index = indexOfBlock(editor, state.anchorId);
  if (target?.kind === 'range') index = (editor.api.edges(target.range)?.[1] ?? target.range.focus).path[0];
  else if (target?.kind === 'blocks') index = Math.max(...target.blocks.map((b) => editor.children.indexOf(b)));
  const last = insertAfter(editor, index, blocks, { replaceEmpty: false });
  closeAiMenu(editor);
  placeCaretAfter(editor, last);
}
