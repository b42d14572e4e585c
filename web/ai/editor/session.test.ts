import 'fake-indexeddb/auto';
import type { Value } from 'platejs';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { headlessEditor } from '../../editor/testing';
import { AI_KEYS_KEY, resetAiKeysForTests } from '../keys';
import { closeAiMenu, openMenu } from './AiKit';
import { acceptAi, answerBlocksStore, insertBelowAi, stopAi, submitAi, tryAgain } from './session';
import { aiMenuStore } from './state';

vi.mock('../../ui/toaster', () => ({ toast: { error: vi.fn() } }));
const { toast } = await import('../../ui/toaster');

const enc = new TextEncoder();
const sse = (text: string) => `event: content_block_delta\ndata: ${JSON.stringify({ type: 'content_block_delta', delta: { type: 'text_delta', text } })}\n\n`;
const STOP = 'event: message_stop\ndata: {"type":"message_stop"}\n\n';

/**
 * A provider stand-in answering every streamed request with `answers` in turn
 * (and the classifier with "edit"). `hold` keeps the stream open after its text
 * until released, for stopping mid-answer.
 */
function provider(answers: string[], { hold = false } = {}) {
  const prompts: string[] = [];
  let release = () => {};
  const held = new Promise<void>((r) => { release = r; });
  const impl = (async (_url: RequestInfo | URL, init?: RequestInit) => {
    const body = JSON.parse(String(init?.body));
    if (!body.stream) return new Response(JSON.stringify({ content: [{ type: 'text', text: 'edit' }] }));
    prompts.push(body.messages[0].content);
    const text = answers[Math.min(prompts.length - 1, answers.length - 1)];
    const signal = init?.signal;
    return new Response(new ReadableStream({
      async start(c) {
        for (const piece of text.match(/[\s\S]{1,4}/g) ?? []) c.enqueue(enc.encode(sse(piece)));
        if (hold) await Promise.race([held, new Promise((r) => signal?.addEventListener('abort', r))]);
        c.enqueue(enc.encode(STOP));
        c.close();
      },
    }));
  }) as typeof fetch;
  return { impl, prompts, release: () => release() };
}

const p = (text: string, id: string, extra: Record<string, unknown> = {}) => ({ type: 'p', id, ...extra, children: [{ text }] });
const texts = (value: unknown[]) => (value as Array<{ children: Array<{ text?: string }> }>).map((b) => b.children.map((c) => c.text ?? '').join(''));
const hasAiMark = (value: unknown): boolean => JSON.stringify(value).includes('"ai":true');
const state = (editor: object) => aiMenuStore(editor).getSnapshot();

beforeEach(() => {
  localStorage.clear();
  resetAiKeysForTests();
  localStorage.setItem(AI_KEYS_KEY, JSON.stringify({ anthropic: 'sk-ant-k' }));
  vi.mocked(toast.error).mockClear();
});

function noteAt(value: Value, select: (e: ReturnType<typeof headlessEditor>) => void) {
  const editor = headlessEditor(value);
  select(editor);
  openMenu(editor);
  return editor;
}

describe('the AI menu on a note', () => {
  it('streams a continuation beside the note, which only Accept writes into it (one undo step, no AI marks)', async () => {
    const editor = noteAt([p('First line.', 'aaaaaaaaaa'), p('Last line.', 'bbbbbbbbbb')], (e) => e.tf.select(e.api.end([0])));
    const before = structuredClone(editor.children);
    const { impl, prompts } = provider(['A **new** sentence.\n\n- one\n- two']);
    await submitAi(editor, { prompt: 'Continue writing AFTER <Block>\n{block}', mode: 'insert', tool: 'generate' }, impl);
    expect(prompts[0]).toContain('First line.');
    expect(editor.children).toEqual(before);
    const preview = answerBlocksStore(editor).getSnapshot();
    expect(hasAiMark(preview)).toBe(true);
    expect(texts(preview)).toEqual(['A new sentence.', 'one', 'two']);
    expect(state(editor)).toMatchObject({ open: true, status: 'done', mode: 'insert', anchorId: 'aaaaaaaaaa' });

    acceptAi(editor);
    expect(texts(editor.children)).toEqual(['First line.', 'A new sentence.', 'one', 'two', 'Last line.']);
    expect(hasAiMark(editor.children)).toBe(false);
    expect(state(editor).open).toBe(false);
    expect(editor.selection?.anchor.path[0]).toBe(3);
    editor.undo();
    expect(texts(editor.children)).toEqual(['First line.', 'Last line.']);
  });

  it('fills an empty block with the answer it asked for', async () => {
    const editor = noteAt([p('Intro', 'aaaaaaaaaa'), p('', 'bbbbbbbbbb')], (e) => e.tf.select(e.api.end([1])));
    expect(state(editor).target).toEqual({ kind: 'caret', blockEmpty: true });
    await submitAi(editor, { prompt: 'Write', mode: 'insert' }, provider(['Hello.']).impl);
    acceptAi(editor);
    expect(texts(editor.children)).toEqual(['Intro', 'Hello.']);
  });

  it('leaves the note exactly as it was when closed in the middle of an answer', async () => {
    const editor = noteAt([p('Keep me.', 'aaaaaaaaaa')], (e) => e.tf.select(e.api.end([0])));
    const before = structuredClone(editor.children);
    const stand = provider(['Half of an answer that goes on'], { hold: true });
    const run = submitAi(editor, { prompt: 'Go on', mode: 'insert' }, stand.impl);
    await vi.waitFor(() => expect(state(editor).status).toBe('writing'));
    closeAiMenu(editor);
    await run;
    expect(editor.children).toEqual(before);
    expect(state(editor).open).toBe(false);
    expect(editor.history.undos).toHaveLength(0);
  });

  it('Stop keeps what came so far for Accept or Discard', async () => {
    const editor = noteAt([p('Keep me.', 'aaaaaaaaaa')], (e) => e.tf.select(e.api.end([0])));
    const stand = provider(['Partial answer'], { hold: true });
    const run = submitAi(editor, { prompt: 'Go on', mode: 'insert' }, stand.impl);
    await vi.waitFor(() => expect(state(editor).answer).toBe('Partial answer'));
    stopAi(editor);
    await run;
    expect(state(editor)).toMatchObject({ open: true, status: 'done', answer: 'Partial answer' });
    closeAiMenu(editor);
    expect(texts(editor.children)).toEqual(['Keep me.']);
  });

  it('rewrites a selection inside a block in place on Accept, the request marking the selection', async () => {
    const editor = noteAt([p('It is a god idea.', 'aaaaaaaaaa')],
      (e) => e.tf.select({ anchor: { path: [0, 0], offset: 6 }, focus: { path: [0, 0], offset: 16 } }));
    expect(state(editor).target).toEqual({ kind: 'range', withinBlock: true });
    const stand = provider(['a good idea']);
    await submitAi(editor, { prompt: 'Fix spelling', tool: 'edit' }, stand.impl);
    expect(stand.prompts[0]).toContain('It is <Selection>a god idea</Selection>.');
    expect(state(editor).mode).toBe('chat');
    expect(texts(editor.children)).toEqual(['It is a god idea.']);
    acceptAi(editor);
    expect(texts(editor.children)).toEqual(['It is a good idea.']);
  });

  it('inserts below selected blocks, and replaces them on Accept', async () => {
    const value = [p('One', 'aaaaaaaaaa'), p('Two', 'bbbbbbbbbb'), p('Three', 'cccccccccc')];
    for (const [action, expected] of [
      [insertBelowAi, ['One', 'Two', 'ONE', 'TWO', 'Three']],
      [acceptAi, ['ONE', 'TWO', 'Three']],
    ] as const) {
      const editor = noteAt(structuredClone(value) as Value,
        (e) => e.tf.select({ anchor: { path: [0, 0], offset: 1 }, focus: { path: [1, 0], offset: 2 } }));
      const stand = provider(['ONE\n\nTWO']);
      await submitAi(editor, { prompt: 'Upper case', tool: 'edit' }, stand.impl);
      expect(stand.prompts[0]).toContain('<context>\nOne\n\nTwo\n</context>');
      action(editor);
      expect(texts(editor.children)).toEqual(expected);
    }
  });

  it('opens on a caret inside a block with that block selected', () => {
    const editor = noteAt([p('Some words', 'aaaaaaaaaa')], (e) => e.tf.select({ path: [0, 0], offset: 4 }));
    expect(state(editor).target).toEqual({ kind: 'blocks', ids: ['aaaaaaaaaa'] });
  });

  it('Try again asks once more with the same conversation and shows the new answer', async () => {
    const editor = noteAt([p('Note', 'aaaaaaaaaa')], (e) => e.tf.select(e.api.end([0])));
    const stand = provider(['First answer.', 'Second answer.']);
    await submitAi(editor, { prompt: 'Write', mode: 'insert' }, stand.impl);
    expect(state(editor).messages.map((m) => m.role)).toEqual(['user', 'assistant']);
    await tryAgain(editor, stand.impl);
    expect(stand.prompts).toHaveLength(2);
    expect(stand.prompts[1]).toBe(stand.prompts[0]);
    expect(texts(answerBlocksStore(editor).getSnapshot())).toEqual(['Second answer.']);
    expect(state(editor).messages.map((m) => m.text)).toEqual(['Write', 'Second answer.']);
  });

  it('shows a provider failure in place and leaves the note alone', async () => {
    const editor = noteAt([p('Note', 'aaaaaaaaaa')], (e) => e.tf.select(e.api.end([0])));
    const refused = (async () => new Response(JSON.stringify({ error: { message: 'invalid x-api-key' } }), { status: 401 })) as typeof fetch;
    await submitAi(editor, { prompt: 'Write', mode: 'insert' }, refused);
    expect(state(editor)).toMatchObject({ open: true, status: 'idle', error: 'AI request failed: invalid x-api-key' });
    expect(toast.error).toHaveBeenCalledWith('AI request failed: invalid x-api-key');
    expect(texts(editor.children)).toEqual(['Note']);
  });

  it('says how to set the assistant up when there is no key', async () => {
    localStorage.removeItem(AI_KEYS_KEY);
    resetAiKeysForTests();
    const editor = noteAt([p('Note', 'aaaaaaaaaa')], (e) => e.tf.select(e.api.end([0])));
    await submitAi(editor, { prompt: 'Write', mode: 'insert' }, provider(['x']).impl);
    expect(state(editor).error).toBe('Add an API key under Settings → AI assistant to use AI.');
    expect(toast.error).toHaveBeenCalledWith('Add an API key under Settings → AI assistant to use AI.');
  });
});
