import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it } from 'vitest';
import { AI_KEYS_KEY, resetAiKeysForTests } from './keys';
import { AiRequestError, complete, streamText } from './providers';
import { AI_ENABLED_KEY, AI_PROVIDER_KEY, PROVIDER_API_BASE, providerOf, type AiConfig, type ProviderId } from './settings';
import { SseParser } from './sse';

const KEY = 'sk-test-SECRET-KEY';
const enc = new TextEncoder();

/** The text cut into pieces of `size` bytes, so lines, fields and characters fall across pieces. */
const pieces = (text: string, size: number) => {
  const bytes = enc.encode(text);
  const out: Uint8Array[] = [];
  for (let i = 0; i < bytes.length; i += size) out.push(bytes.slice(i, i + size));
  return out;
};

interface Seen { url: string; headers: Record<string, string>; body: Record<string, unknown> }

/** A fetch answering with `chunks` as its body (and then `end`: close, fail or hang). */
function fakeFetch(chunks: Uint8Array[], opts: { status?: number; end?: 'close' | 'fail' | 'hang' } = {}) {
  const seen: Seen[] = [];
  const state = { cancelled: false };
  const impl = (async (input: RequestInfo | URL, init?: RequestInit) => {
    seen.push({ url: String(input), headers: init?.headers as Record<string, string>, body: JSON.parse(String(init?.body)) });
    let i = 0;
    const body = new ReadableStream<Uint8Array>({
      pull(controller) {
        if (i < chunks.length) controller.enqueue(chunks[i++]);
        else if ((opts.end ?? 'close') === 'close') controller.close();
        else if (opts.end === 'fail') controller.error(new TypeError('network error'));
        else return new Promise(() => undefined);
      },
      cancel() {
        state.cancelled = true;
      },
    });
    return new Response(body, { status: opts.status ?? 200 });
  }) as typeof fetch;
  return { impl, seen, state };
}

const configOf = (id: ProviderId, model = 'm-1'): AiConfig => ({ provider: providerOf(id), key: KEY, model: { id: model, note: '' } });

const collect = async (it: AsyncIterable<string>) => {
  const out: string[] = [];
  for await (const t of it) out.push(t);
  return out.join('');
};

const sse = (events: Array<[string | null, unknown]>, eol = '\n') =>
  events.map(([name, data]) => `${name ? `event: ${name}${eol}` : ''}data: ${typeof data === 'string' ? data : JSON.stringify(data)}${eol}${eol}`).join('');

const STREAMS: Record<ProviderId, string> = {
  anthropic: sse([
    ['message_start', { type: 'message_start', message: {} }],
    ['content_block_start', { type: 'content_block_start', index: 0, content_block: { type: 'text', text: '' } }],
    ['ping', { type: 'ping' }],
    ['content_block_delta', { type: 'content_block_delta', index: 0, delta: { type: 'text_delta', text: 'Héllo ' } }],
    ['content_block_delta', { type: 'content_block_delta', index: 0, delta: { type: 'text_delta', text: 'wörld 🙂\n```js\nx' } }],
    ['message_stop', { type: 'message_stop' }],
  ], '\r\n'),
  openai: sse([
    ['response.created', { type: 'response.created', response: {} }],
    ['response.output_text.delta', { type: 'response.output_text.delta', delta: 'Héllo ' }],
    ['response.output_text.delta', { type: 'response.output_text.delta', delta: 'wörld 🙂\n```js\nx' }],
    ['response.output_text.done', { type: 'response.output_text.done', text: 'Héllo wörld 🙂\n```js\nx' }],
    ['response.completed', { type: 'response.completed', response: {} }],
  ]),
  google: sse([
    [null, { candidates: [{ content: { role: 'model', parts: [{ text: 'Héllo ' }] } }] }],
    [null, { candidates: [{ content: { role: 'model', parts: [{ text: 'wörld 🙂\n```js\nx' }] }, finishReason: 'STOP' }] }],
  ], '\r'),
};

const EXPECTED_REQUEST: Record<ProviderId, { path: string; headers: Record<string, string>; body: Record<string, unknown> }> = {
  anthropic: {
    path: '/v1/messages',
    headers: { 'x-api-key': KEY, 'anthropic-version': '2023-06-01', 'anthropic-dangerous-direct-browser-access': 'true' },
    body: { model: 'm-1', max_tokens: 8192, system: 'Be brief.', messages: [{ role: 'user', content: 'Say hi' }], stream: true },
  },
  openai: {
    path: '/v1/responses',
    headers: { Authorization: `Bearer ${KEY}` },
    body: { model: 'm-1', instructions: 'Be brief.', input: [{ role: 'user', content: 'Say hi' }], stream: true, store: false },
  },
  google: {
    path: '/v1beta/models/m-1:streamGenerateContent?alt=sse',
    headers: { 'x-goog-api-key': KEY },
    body: { contents: [{ role: 'user', parts: [{ text: 'Say hi' }] }], systemInstruction: { parts: [{ text: 'Be brief.' }] } },
  },
};

describe('SseParser', () => {
  const body = ': comment\r\nevent: a\r\ndata: one\r\ndata:two\r\n\r\ndata: ünï\n\nevent: b\rdata: x\r\rdata: tail';
  const expected = [{ event: 'a', data: 'one\ntwo' }, { event: 'message', data: 'ünï' }, { event: 'b', data: 'x' }, { event: 'message', data: 'tail' }];

  it.each([1, 2, 3, 5, 1000])('reads the same events whatever the piece size (%i bytes)', (size) => {
    const parser = new SseParser();
    const events = pieces(body, size).flatMap((p) => parser.push(p));
    expect([...events, ...parser.end()]).toEqual(expected);
  });
});

describe('streamed generation', () => {
  it.each(['anthropic', 'openai', 'google'] as const)('%s: sends the published request and yields the text deltas', async (id) => {
    const { impl, seen } = fakeFetch(pieces(STREAMS[id], 7));
    const text = await collect(streamText(configOf(id), { prompt: 'Say hi', system: 'Be brief.' }, impl));
    expect(text).toBe('Héllo wörld 🙂\n```js\nx');
    const want = EXPECTED_REQUEST[id];
    expect(seen[0].url).toBe(`${PROVIDER_API_BASE[id]}${want.path}`);
    expect(seen[0].headers).toEqual({ 'content-type': 'application/json', ...want.headers });
    expect(seen[0].body).toEqual(want.body);
  });

  it.each([
    ['anthropic', sse([['content_block_delta', { type: 'content_block_delta', delta: { type: 'text_delta', text: 'Hi' } }],
      ['error', { type: 'error', error: { type: 'overloaded_error', message: 'Overloaded' } }]]), 'close', 'Overloaded'],
    ['openai', sse([['response.output_text.delta', { type: 'response.output_text.delta', delta: 'Hi' }],
      ['response.failed', { type: 'response.failed', response: { error: { code: 'server_error', message: 'The server had an error' } } }]]),
    'close', 'The server had an error'],
    ['google', sse([[null, { candidates: [{ content: { parts: [{ text: 'Hi' }] } }] }]]), 'fail',
      'The connection to Gemini was lost before the answer ended.'],
    ['anthropic', sse([['content_block_delta', { type: 'content_block_delta', delta: { type: 'text_delta', text: 'Hi' } }]]), 'close',
      'The connection to Claude was lost before the answer ended.'],
  ] as const)('%s: a failure mid-stream ends it with a message after the text so far', async (id, body, end, message) => {
    const { impl } = fakeFetch(pieces(body, 5), { end });
    const got: string[] = [];
    const error = await (async () => {
      for await (const t of streamText(configOf(id), { prompt: 'p' }, impl)) got.push(t);
    })().catch((e: unknown) => e);
    expect(got).toEqual(['Hi']);
    expect(error).toBeInstanceOf(AiRequestError);
    expect((error as Error).message).toBe(message);
  });

  it('stops at once when cancelled, releasing the connection', async () => {
    const { impl, state } = fakeFetch(pieces(STREAMS.openai.split('response.output_text.done')[0], 9), { end: 'hang' });
    const controller = new AbortController();
    const stream = streamText(configOf('openai'), { prompt: 'p', signal: controller.signal }, impl);
    expect((await stream.next()).value).toBe('Héllo ');
    expect((await stream.next()).value).toBe('wörld 🙂\n```js\nx');
    const waiting = stream.next();
    controller.abort();
    await expect(waiting).rejects.toMatchObject({ name: 'AbortError' });
    expect(state.cancelled).toBe(true);
  });

  it('does not send anything when cancelled before it starts', async () => {
    const { impl, seen } = fakeFetch([]);
    const stream = streamText(configOf('google'), { prompt: 'p', signal: AbortSignal.abort() }, impl);
    await expect(stream.next()).rejects.toMatchObject({ name: 'AbortError' });
    expect(seen).toEqual([]);
  });
});

describe('complete', () => {
  beforeEach(() => {
    localStorage.clear();
    resetAiKeysForTests();
  });

  const configure = (provider: ProviderId) => {
    localStorage.setItem(AI_PROVIDER_KEY, JSON.stringify(provider));
    localStorage.setItem(AI_KEYS_KEY, JSON.stringify({ [provider]: ` ${KEY} ` }));
  };

  it.each([
    ['anthropic', { content: [{ type: 'text', text: 'The ' }, { type: 'text', text: 'end.' }] }, 'max_tokens', 'claude-sonnet-5'],
    ['openai', { output: [{ type: 'reasoning', summary: [] },
      { type: 'message', content: [{ type: 'output_text', text: 'The end.' }] }] }, 'max_output_tokens', 'gpt-5.4-mini'],
    ['google', { candidates: [{ content: { parts: [{ text: 'The ' }, { text: 'end.' }] } }] }, 'generationConfig', 'gemini-3.7-flash'],
  ] as const)('%s: one request with the configured key and model, 128 output tokens', async (id, answer, field, model) => {
    configure(id);
    const { impl, seen } = fakeFetch([enc.encode(JSON.stringify(answer))]);
    expect(await complete({ prompt: 'Finish this', system: 'Complete the sentence.' }, impl)).toBe('The end.');
    expect(seen).toHaveLength(1);
    expect(JSON.stringify(seen[0].headers)).toContain(KEY);
    expect(seen[0].url).not.toContain('stream');
    const limit = seen[0].body[field];
    expect(limit === 128 || (limit as { maxOutputTokens?: number }).maxOutputTokens === 128).toBe(true);
    if (id !== 'google') expect(seen[0].body.model).toBe(model);
    else expect(seen[0].url).toContain(`/models/${model}:generateContent`);
  });

  it.each([
    [{ status: 401 }, JSON.stringify({ error: { message: `Invalid key ${KEY}` } }), 'Invalid key …'],
    [{ status: 429 }, 'busy', 'Claude is limiting requests or the quota is used up (429). Try again later.'],
    [{ status: 503 }, '', 'Claude is unavailable right now (503). Try again later.'],
  ])('a refusal gives a clear message without the key (%o)', async (opts, body, message) => {
    configure('anthropic');
    const { impl } = fakeFetch([enc.encode(body)], opts);
    const error = await complete({ prompt: 'p' }, impl).catch((e: unknown) => e);
    expect(error).toMatchObject({ name: 'AiRequestError', message, status: opts.status });
  });

  it('an unreachable provider, and no configuration at all', async () => {
    configure('openai');
    const unreachable = (async () => {
      throw new TypeError('Failed to fetch');
    }) as typeof fetch;
    await expect(complete({ prompt: 'p' }, unreachable)).rejects.toThrow('Could not reach OpenAI. Check your connection.');
    localStorage.setItem(AI_ENABLED_KEY, 'false');
    await expect(complete({ prompt: 'p' }, unreachable)).rejects.toMatchObject({ name: 'AiNotConfiguredError' });
  });
});
