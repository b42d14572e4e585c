import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it } from 'vitest';
import { aiChatStream, type AiChatRequest, type AiStreamPart } from './chat';
import { AI_KEYS_KEY, resetAiKeysForTests } from './keys';
import { AI_ENABLED_KEY } from './settings';

const enc = new TextEncoder();
const delta = (text: string) => `event: content_block_delta\ndata: ${JSON.stringify({ type: 'content_block_delta', delta: { type: 'text_delta', text } })}\n\n`;
const STOP = 'event: message_stop\ndata: {"type":"message_stop"}\n\n';

/** A provider stand-in: the classifier's one-shot answer, then a streamed one, each in awkward pieces. */
function provider(classifierAnswer: string, stream: string) {
  const prompts: Array<{ model: string; max_tokens: number; stream?: boolean; prompt: string }> = [];
  const impl = (async (_url: RequestInfo | URL, init?: RequestInit) => {
    const body = JSON.parse(String(init?.body));
    prompts.push({ model: body.model, max_tokens: body.max_tokens, stream: body.stream, prompt: body.messages[0].content });
    const text = body.stream ? stream : JSON.stringify({ content: [{ type: 'text', text: classifierAnswer }] });
    const bytes = enc.encode(text);
    let i = 0;
    return new Response(new ReadableStream({
      pull(c) {
        if (i < bytes.length) c.enqueue(bytes.slice(i, (i += 5)));
        else c.close();
      },
    }));
  }) as typeof fetch;
  return { impl, prompts };
}

const run = async (req: AiChatRequest, fetchImpl: typeof fetch) => {
  const parts: AiStreamPart[] = [];
  for await (const p of aiChatStream(req, fetchImpl)) parts.push(p);
  return parts;
};

const texts = (parts: AiStreamPart[]) => parts.filter((p) => p.type === 'text-delta').map((p) => p.delta).join('');

beforeEach(() => {
  localStorage.clear();
  resetAiKeysForTests();
  localStorage.setItem(AI_KEYS_KEY, JSON.stringify({ anthropic: 'sk-ant-k' }));
});

describe('aiChatStream', () => {
  it('classifies a request on a selection, then streams the rewrite after the tool name', async () => {
    const { impl, prompts } = provider('edit', delta('a **stro') + delta('ng** one') + STOP);
    const parts = await run({
      messages: [{ role: 'user', text: 'Make it stronger' }],
      selection: { kind: 'inBlock', markdown: 'It is <Selection>a good</Selection> one.' },
    }, impl);
    expect(parts[0]).toEqual({ type: 'data-toolName', data: 'edit' });
    expect(texts(parts)).toBe('a **strong** one');
    expect(parts.some((p) => p.type === 'text-delta' && p.delta === '**strong**')).toBe(true);
    expect(prompts.map((p) => [p.model, p.max_tokens, p.stream])).toEqual([
      ['claude-haiku-4-5', 8, undefined], ['claude-sonnet-5', 8192, true]]);
    expect(prompts[1].prompt).toContain('<prefilledResponse>\nIt is \n</prefilledResponse>');
  });

  it('asks nothing extra without a selection, and ends with the provider\'s error', async () => {
    const error = 'event: error\ndata: {"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}}\n\n';
    const { impl, prompts } = provider('edit', delta('Hello') + error);
    const parts = await run({ messages: [{ role: 'user', text: 'Write a line' }], selection: { kind: 'none' } }, impl);
    expect(parts).toEqual([
      { type: 'data-toolName', data: 'generate' },
      { type: 'text-delta', delta: 'Hello' },
      { type: 'error', errorText: 'Overloaded' },
    ]);
    expect(prompts).toHaveLength(1);
  });

  it('fails before any part when the assistant is not configured', async () => {
    localStorage.setItem(AI_ENABLED_KEY, 'false');
    const { impl, prompts } = provider('edit', STOP);
    await expect(run({ messages: [{ role: 'user', text: 'x' }], selection: { kind: 'none' } }, impl))
      .rejects.toThrow('Add an API key under Settings → AI assistant to use AI.');
    expect(prompts).toEqual([]);
  });
});
