import { describe, expect, it } from 'vitest';
import { PROVIDER_API_BASE, providerOf, testAiKey } from './settings';

const answering = (res: Response | null, seen: Array<{ url: string; headers: Record<string, string> }> = []) =>
  (async (input: RequestInfo | URL, init?: RequestInit) => {
    seen.push({ url: String(input), headers: init?.headers as Record<string, string> });
    if (!res) throw new TypeError('Failed to fetch');
    return res;
  }) as typeof fetch;

describe('testAiKey', () => {
  it('sends the provider\'s verification request with the trimmed key', async () => {
    const seen: Array<{ url: string; headers: Record<string, string> }> = [];
    expect(await testAiKey(providerOf('google'), '  AIzaKEY ', answering(new Response('{}'), seen))).toBeNull();
    expect(seen).toEqual([{ url: `${PROVIDER_API_BASE.google}/v1beta/models?pageSize=1`, headers: { 'x-goog-api-key': 'AIzaKEY' } }]);
  });

  it.each([
    ['anthropic', null, 'Could not reach Claude. Check your connection.'],
    ['openai', new Response(JSON.stringify({ error: { message: 'Incorrect API key provided' } }), { status: 401 }), 'Incorrect API key provided'],
    ['openai', new Response('denied', { status: 403 }), 'OpenAI rejected the key (403).'],
    ['google', new Response(JSON.stringify({ error: {} }), { status: 400 }), 'Gemini rejected the key (400).'],
  ])('%s: a failure reads as the provider says, else a plain refusal', async (id, res, message) => {
    expect(await testAiKey(providerOf(id), 'k', answering(res))).toBe(message);
  });

  it('an unknown provider id falls back to the first provider', () => {
    expect(providerOf('nonsense').id).toBe('anthropic');
  });
});
