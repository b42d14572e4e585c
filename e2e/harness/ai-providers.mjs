// A stand-in for the three AI providers on 127.0.0.1, speaking their published
// streaming formats: the Messages API (/anthropic/v1/...), the Responses API
// (/openai/v1/...) and the Gemini API (/google/v1beta/...). Tests set what it
// answers and read what it was asked; a request with any other key is refused
// the way the provider refuses it.
import http from 'node:http';

export const STAND_IN_KEYS = { anthropic: 'sk-ant-api03-test', openai: 'sk-proj-test', google: 'AIzaSy-test' };

const REFUSALS = {
  anthropic: { status: 401, body: { type: 'error', error: { type: 'authentication_error', message: 'invalid x-api-key' } } },
  openai: { status: 401, body: { error: { message: 'Incorrect API key provided.', type: 'invalid_request_error' } } },
  google: { status: 400, body: { error: { code: 400, message: 'API key not valid. Please pass a valid API key.', status: 'INVALID_ARGUMENT' } } },
};

const keyOf = (provider, req) => provider === 'anthropic' ? req.headers['x-api-key']
  : provider === 'openai' ? String(req.headers.authorization ?? '').replace(/^Bearer /, '')
  : req.headers['x-goog-api-key'];

/** The text of a request's one user message, for each provider's body. */
function promptOf(provider, body) {
  if (provider === 'anthropic') return body.messages?.[0]?.content;
  if (provider === 'openai') return body.input?.[0]?.content;
  return body.contents?.[0]?.parts?.[0]?.text;
}

const sse = (event, data) => `${event ? `event: ${event}\n` : ''}data: ${JSON.stringify(data)}\n\n`;

function streamEvents(provider) {
  switch (provider) {
    case 'anthropic': return {
      start: () => sse('message_start', { type: 'message_start', message: { id: 'msg_1', type: 'message', role: 'assistant', content: [] } })
        + sse('content_block_start', { type: 'content_block_start', index: 0, content_block: { type: 'text', text: '' } }),
      delta: (text) => sse('content_block_delta', { type: 'content_block_delta', index: 0, delta: { type: 'text_delta', text } }),
      end: () => sse('content_block_stop', { type: 'content_block_stop', index: 0 })
        + sse('message_delta', { type: 'message_delta', delta: { stop_reason: 'end_turn' } }) + sse('message_stop', { type: 'message_stop' }),
    };
    case 'openai': return {
      start: () => sse('response.created', { type: 'response.created', response: { id: 'resp_1', status: 'in_progress' } }),
      delta: (text) => sse('response.output_text.delta', { type: 'response.output_text.delta', item_id: 'msg_1', output_index: 0, content_index: 0, delta: text }),
      end: () => sse('response.completed', { type: 'response.completed', response: { id: 'resp_1', status: 'completed' } }),
    };
    default: return {
      start: () => '',
      delta: (text) => sse(null, { candidates: [{ content: { role: 'model', parts: [{ text }] }, index: 0 }] }),
      end: () => '',
    };
  }
}

function oneShot(provider, text) {
  if (provider === 'anthropic') return { id: 'msg_1', type: 'message', role: 'assistant', content: [{ type: 'text', text }], stop_reason: 'end_turn' };
  if (provider === 'openai') return { id: 'resp_1', status: 'completed', output: [{ type: 'message', role: 'assistant', content: [{ type: 'output_text', text }] }] };
  return { candidates: [{ content: { role: 'model', parts: [{ text }] }, finishReason: 'STOP', index: 0 }] };
}

/** The answer's pieces: about four characters each, as a model's tokens come. */
const tokens = (text) => text.match(/[\s\S]{1,4}/g) ?? [];

/**
 * Starts the stand-in. `answer(request)` gives, for each generation request
 * ({ provider, model, stream, prompt, system, maxTokens }), { text, tokensPerSecond?, hold? }:
 * `hold` keeps a stream open after its text until `release()` or the client leaves.
 * Returns { base, requests, setAnswer(fn), release(), close() }.
 */
export async function startAiStandIn({ answer = () => ({ text: 'Hello.' }) } = {}) {
  const requests = [];
  let answerFor = answer;
  let releaseHeld = [];
  const server = http.createServer(async (req, res) => {
    res.setHeader('access-control-allow-origin', '*');
    res.setHeader('access-control-allow-headers', '*');
    res.setHeader('access-control-allow-methods', 'GET, POST, OPTIONS');
    if (req.method === 'OPTIONS') return res.writeHead(204).end();
    const url = new URL(req.url, 'http://127.0.0.1');
    const [, provider, ...rest] = url.pathname.split('/');
    if (!REFUSALS[provider]) return res.writeHead(404).end();
    const path = `/${rest.join('/')}`;
    const json = (status, body) => res.writeHead(status, { 'content-type': 'application/json' }).end(JSON.stringify(body));
    if (keyOf(provider, req) !== STAND_IN_KEYS[provider]) return json(REFUSALS[provider].status, REFUSALS[provider].body);
    if (req.method === 'GET' && /^\/(v1|v1beta)\/models$/.test(path)) return json(200, { data: [{ id: 'model-1' }], models: [{ name: 'models/model-1' }] });
    let raw = '';
    for await (const chunk of req) raw += chunk;
    const body = JSON.parse(raw || '{}');
    const googleModel = /^\/v1beta\/models\/([^:]+):(generateContent|streamGenerateContent)$/.exec(path);
    const stream = provider === 'google' ? googleModel?.[2] === 'streamGenerateContent' : body.stream === true;
    const request = {
      provider, stream, prompt: promptOf(provider, body),
      model: provider === 'google' ? decodeURIComponent(googleModel?.[1] ?? '') : body.model,
      system: provider === 'anthropic' ? body.system : provider === 'openai' ? body.instructions : body.systemInstruction?.parts?.[0]?.text,
      maxTokens: body.max_tokens ?? body.max_output_tokens ?? body.generationConfig?.maxOutputTokens,
    };
    requests.push(request);
    const reply = answerFor(request);
    if (!stream) return json(200, oneShot(provider, reply.text));
    res.writeHead(200, { 'content-type': 'text/event-stream', 'cache-control': 'no-cache' });
    const events = streamEvents(provider);
    let gone = false;
    res.on('close', () => { gone = true; });
    res.write(events.start());
    const gap = 1000 / (reply.tokensPerSecond ?? 200);
    for (const token of tokens(reply.text)) {
      if (gone) return;
      res.write(events.delta(token));
      await new Promise((r) => setTimeout(r, gap));
    }
    if (reply.hold) {
      await new Promise((resolve) => {
        releaseHeld.push(resolve);
        res.on('close', resolve);
      });
    }
    if (!gone) res.end(events.end());
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    base: `http://127.0.0.1:${port}`,
    requests,
    setAnswer(fn) {
      answerFor = fn;
    },
    release() {
      const held = releaseHeld;
      releaseHeld = [];
      for (const r of held) r();
    },
    close: () => new Promise((resolve) => {
      for (const r of releaseHeld) r();
      server.closeAllConnections?.();
      server.close(() => resolve());
    }),
  };
}
