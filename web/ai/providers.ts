// Requests from the page straight to each provider's published API, with the
// user's key: a one-shot generation and a streamed one whose text arrives as
// deltas. The key only ever goes into the request's headers.
import { PROVIDER_API_BASE, requireAiConfig, withoutKey, type AiConfig, type AiProvider } from './settings';
import { SseParser, type SseEvent } from './sse';

export interface Generation {
  prompt: string;
  system?: string;
  /** The model id; the configured model when absent. */
  model?: string;
  maxOutputTokens?: number;
  signal?: AbortSignal;
}

/** A failed request, with a message fit to show the user (it never holds the key). */
export class AiRequestError extends Error {
  constructor(message: string, readonly status?: number) {
    super(message);
    this.name = 'AiRequestError';
  }
}

/** The Messages API wants a bound; a streamed answer is allowed a long document's worth. */
const STREAM_MAX_TOKENS = 8192;

interface Built {
  url: string;
  init: RequestInit;
}

/** The HTTP request of a generation for the provider of `config`. */
export function buildRequest(config: Pick<AiConfig, 'provider' | 'key'>, g: Generation & { model: string }, stream: boolean): Built {
  const base = PROVIDER_API_BASE[config.provider.id];
  const json = { 'content-type': 'application/json' };
  switch (config.provider.id) {
    case 'anthropic':
      return {
        url: `${base}/v1/messages`,
        init: {
          method: 'POST',
          headers: { ...json, 'x-api-key': config.key, 'anthropic-version': '2023-06-01', 'anthropic-dangerous-direct-browser-access': 'true' },
          body: JSON.stringify({
            model: g.model,
            max_tokens: g.maxOutputTokens ?? STREAM_MAX_TOKENS,
            ...(g.system ? { system: g.system } : {}),
            messages: [{ role: 'user', content: g.prompt }],
            ...(stream ? { stream: true } : {}),
          }),
        },
      };
    case 'openai':
      return {
        url: `${base}/v1/responses`,
        init: {
          method: 'POST',
          headers: { ...json, Authorization: `Bearer ${config.key}` },
          body: JSON.stringify({
            model: g.model,
            ...(g.system ? { instructions: g.system } : {}),
            input: [{ role: 'user', content: g.prompt }],
            ...(g.maxOutputTokens ? { max_output_tokens: g.maxOutputTokens } : {}),
            ...(stream ? { stream: true } : {}),
            store: false,
          }),
        },
      };
    case 'google':
      return {
        url: `${base}/v1beta/models/${encodeURIComponent(g.model)}:${stream ? 'streamGenerateContent?alt=sse' : 'generateContent'}`,
        init: {
          method: 'POST',
          headers: { ...json, 'x-goog-api-key': config.key },
          body: JSON.stringify({
            contents: [{ role: 'user', parts: [{ text: g.prompt }] }],
            ...(g.system ? { systemInstruction: { parts: [{ text: g.system }] } } : {}),
            ...(g.maxOutputTokens ? { generationConfig: { maxOutputTokens: g.maxOutputTokens } } : {}),
          }),
        },
      };
  }
}

const abortError = () => new DOMException('The request was cancelled.', 'AbortError');

/** The message a provider sent in a JSON error body, if any. */
function providerMessage(body: unknown): string | null {
  const b = body as { error?: { message?: unknown } | string; message?: unknown } | null;
  const m = typeof b?.error === 'object' ? b.error?.message : b?.message;
  return typeof m === 'string' && m.trim() ? m.trim() : null;
}

async function failure(provider: AiProvider, key: string, res: Response): Promise<AiRequestError> {
  let message: string | null = null;
  try {
    message = providerMessage(await res.json());
  } catch {
    message = null;
  }
  if (message) return new AiRequestError(withoutKey(message, key), res.status);
  const s = res.status;
  const text = s === 401 || s === 403 ? `${provider.label} rejected the key (${s}).`
    : s === 429 ? `${provider.label} is limiting requests or the quota is used up (${s}). Try again later.`
    : s >= 500 ? `${provider.label} is unavailable right now (${s}). Try again later.`
    : `${provider.label} refused the request (${s}).`;
  return new AiRequestError(text, s);
}

async function send(config: AiConfig, g: Generation, stream: boolean, fetchImpl: typeof fetch): Promise<Response> {
  const { url, init } = buildRequest(config, { ...g, model: g.model ?? config.model.id }, stream);
  if (g.signal?.aborted) throw abortError();
  let res: Response;
  try {
    res = await fetchImpl(url, { ...init, signal: g.signal });
  } catch {
    if (g.signal?.aborted) throw abortError();
    throw new AiRequestError(`Could not reach ${config.provider.label}. Check your connection.`);
  }
  if (!res.ok) throw await failure(config.provider, config.key, res);
  return res;
}

/** The text of a one-shot answer. */
function answerText(provider: AiProvider, body: unknown): string {
  const b = body as Record<string, unknown> | null;
  switch (provider.id) {
    case 'anthropic':
      return ((b?.content as Array<{ type?: string; text?: string }>) ?? [])
        .filter((c) => c.type === 'text' && typeof c.text === 'string').map((c) => c.text).join('');
    case 'openai':
      return ((b?.output as Array<{ type?: string; content?: Array<{ type?: string; text?: string }> }>) ?? [])
        .filter((o) => o.type === 'message')
        .flatMap((o) => o.content ?? [])
        .filter((c) => c.type === 'output_text' && typeof c.text === 'string').map((c) => c.text).join('');
    case 'google':
      return geminiText(b);
  }
}

function geminiText(b: Record<string, unknown> | null): string {
  const candidates = (b?.candidates as Array<{ content?: { parts?: Array<{ text?: unknown; thought?: boolean }> } }>) ?? [];
  return (candidates[0]?.content?.parts ?? [])
    .filter((p) => typeof p.text === 'string' && !p.thought).map((p) => p.text as string).join('');
}

/** One-shot generation with an explicit configuration. */
export async function generateText(config: AiConfig, g: Generation, fetchImpl: typeof fetch = fetch): Promise<string> {
  const res = await send(config, g, false, fetchImpl);
  let body: unknown;
  try {
    body = await res.json();
  } catch {
    if (g.signal?.aborted) throw abortError();
    throw new AiRequestError(`${config.provider.label} sent an answer that could not be read.`);
  }
  return answerText(config.provider, body);
}

/** What one server-sent event means: text, the end, an error, or nothing. */
type Step = { text: string } | { done: true } | { error: string } | null;

function parseEvent(provider: AiProvider, e: SseEvent): Step {
  if (e.data === '[DONE]') return { done: true };
  let d: Record<string, unknown>;
  try {
    d = JSON.parse(e.data) as Record<string, unknown>;
  } catch {
    return null;
  }
  const type = (d.type as string | undefined) ?? e.event;
  switch (provider.id) {
    case 'anthropic': {
      if (type === 'content_block_delta') {
        const delta = d.delta as { type?: string; text?: unknown } | undefined;
        return delta?.type === 'text_delta' && typeof delta.text === 'string' ? { text: delta.text } : null;
      }
      if (type === 'message_stop') return { done: true };
      if (type === 'error') return { error: providerMessage(d) ?? `${provider.label} stopped with an error.` };
      return null;
    }
    case 'openai': {
      if (type === 'response.output_text.delta') return typeof d.delta === 'string' ? { text: d.delta } : null;
      if (type === 'response.completed' || type === 'response.incomplete') return { done: true };
      if (type === 'error') return { error: providerMessage(d) ?? `${provider.label} stopped with an error.` };
      if (type === 'response.failed') {
        return { error: providerMessage(d.response) ?? `${provider.label} stopped with an error.` };
      }
      return null;
    }
    case 'google': {
      if (d.error) return { error: providerMessage(d) ?? `${provider.label} stopped with an error.` };
      const text = geminiText(d);
      return text ? { text } : null;
    }
  }
}

/**
 * Streamed generation with an explicit configuration: yields the answer's text
 * deltas as they arrive. Cancelling through the signal ends it with an AbortError.
 */
export async function* streamText(config: AiConfig, g: Generation, fetchImpl: typeof fetch = fetch): AsyncGenerator<string> {
  const res = await send(config, g, true, fetchImpl);
  const body = res.body;
  if (!body) throw new AiRequestError(`${config.provider.label} sent an empty answer.`);
  const reader = body.getReader();
  const onAbort = () => void reader.cancel().catch(() => undefined);
  g.signal?.addEventListener('abort', onAbort, { once: true });
  const parser = new SseParser();
  const lost = `The connection to ${config.provider.label} was lost before the answer ended.`;
  let finished = false;
  try {
    for (;;) {
      let chunk: ReadableStreamReadResult<Uint8Array>;
      try {
        chunk = await reader.read();
      } catch {
        if (g.signal?.aborted) throw abortError();
        throw new AiRequestError(lost);
      }
      if (g.signal?.aborted) throw abortError();
      const events = chunk.done ? parser.end() : parser.push(chunk.value);
      for (const e of events) {
        const step = parseEvent(config.provider, e);
        if (!step) continue;
        if ('error' in step) throw new AiRequestError(withoutKey(step.error, config.key));
        if ('done' in step) {
          finished = true;
          return;
        }
        yield step.text;
        if (g.signal?.aborted) throw abortError();
      }
      if (chunk.done) break;
    }
    // The Gemini API simply ends its stream; the others say when they are done.
    if (config.provider.id !== 'google') throw new AiRequestError(lost);
    finished = true;
  } finally {
    g.signal?.removeEventListener('abort', onAbort);
    if (!finished) void reader.cancel().catch(() => undefined);
    else reader.releaseLock();
  }
}

/** One-shot generation with the configured provider and key; 128 output tokens unless told otherwise. */
export async function complete(g: Generation, fetchImpl: typeof fetch = fetch): Promise<string> {
  const config = await requireAiConfig();
  return generateText(config, { ...g, maxOutputTokens: g.maxOutputTokens ?? 128 }, fetchImpl);
}

/** Streamed generation with the configured provider, key and model. */
export async function* streamCompletion(g: Generation, fetchImpl: typeof fetch = fetch): AsyncGenerator<string> {
  const config = await requireAiConfig();
  yield* streamText(config, g, fetchImpl);
}
