import 'fake-indexeddb/auto';
import { describe, expect, it } from 'vitest';
import { cleanCompletion, CompletionCache, completionPrompt, newCompleter, Refusals, suggestCompletion, wantsSuggestion } from './completion';
import { AI_KEYS_KEY, resetAiKeysForTests } from './keys';

describe('cleanCompletion', () => {
  const prompt = 'The quick brown fox jumps';
  it.each([
    ['  <none> ', ''],
    [' over the lazy dog. And more', ' over the lazy dog.'],
    ['fox jumps over the dog', ' over the dog'],
    ['  brown fox jumps over', ' over'],
    [' over\n\n  the &#100;&#x6F;g', ' over the dog'],
    ['"""over the dog"""', 'over the dog'],
    [' e.g. a: cat, then another one! Yes', ' e.g. a: cat, then another one!'],
    [' over it   ', ' over it'],
    ['umps high', 'umps high'],
  ])('%j → %j', (answer, expected) => {
    expect(cleanCompletion(answer, prompt)).toBe(expected);
  });
});

describe('CompletionCache', () => {
  it('answers exactly, then from a suggestion being typed, and only with something left to show', () => {
    const cache = new CompletionCache();
    cache.useScope('anthropic:claude-haiku-4-5');
    cache.put('Hello', ' world, and more', 0);
    expect(cache.lookup('Hello', 1)).toEqual({ text: ' world, and more' });
    expect(cache.lookup('Hello wor', 1)).toEqual({ text: 'ld, and more' });
    expect(cache.lookup('Hello\u00a0wor', 1)).toEqual({ text: 'ld, and more' });
    expect(cache.lookup('Hello war', 1)).toBeNull();
    expect(cache.lookup('Hello world, and mor', 1)).toBeNull();
    cache.useScope('openai:gpt-5.4-mini');
    expect(cache.lookup('Hello', 1)).toBeNull();
  });

  it('refuses a declined prompt for 30 s, and keeps the 64 most recently used', () => {
    const cache = new CompletionCache();
    cache.put('Nothing here', null, 0);
    expect(cache.lookup('Nothing here', 29_999)).toEqual({ declined: true });
    expect(cache.lookup('Nothing here', 30_000)).toBeNull();
    for (let i = 0; i < 64; i++) cache.put(`p${i}`, 'text', i);
    cache.lookup('p0', 100);
    cache.put('p64', 'text', 101);
    expect(cache.size).toBe(64);
    expect(cache.lookup('p0', 102)).toEqual({ text: 'text' });
    expect(cache.lookup('p1', 102)).toBeNull();
  });
});

describe('Refusals', () => {
  it.each([
    ['escape', 'Dear Sir', 'other:scope', 'Dear Sir and Madam', 0, true],
    ['escape', 'Dear Sir', 'same', 'Dear Sir and Madams!', 0, false],
    ['escape', 'Dear Sir', 'same', 'Dear Sir', 90_001, false],
    ['declined', 'Dear Sir', 'same', 'Dear Sir, ok?', 0, true],
    ['declined', 'Dear Sir', 'same', 'Dear Sir, hello!', 0, false],
    ['declined', 'Dear Sir', 'other:scope', 'Dear Sir', 0, false],
    ['escape', 'Dear Sir', 'same', 'Dear Madam', 0, false],
  ] as const)('%s of %j (%s) holds back %j after %i ms: %s', (kind, refused, scope, text, after, held) => {
    const refusals = new Refusals();
    refusals.record(kind, refused, 'same', 1000);
    expect(refusals.suppresses(text, scope, 1000 + after)).toBe(held);
  });

  it('no suggestion for under three characters', () => {
    expect(wantsSuggestion('  ab ', new Refusals(), 's', 0)).toBe(false);
    expect(wantsSuggestion('abc', new Refusals(), 's', 0)).toBe(true);
  });
});

describe('suggestCompletion', () => {
  it('asks the fastest model once, then follows the user typing the suggestion', async () => {
    localStorage.clear();
    resetAiKeysForTests();
    localStorage.setItem(AI_KEYS_KEY, JSON.stringify({ google: 'g-key' }));
    localStorage.setItem('memoquay-ai-provider', '"google"');
    const seen: Array<{ url: string; body: { systemInstruction: { parts: Array<{ text: string }> }; contents: Array<{ parts: Array<{ text: string }> }>; generationConfig: unknown } }> = [];
    const answers = [' jumps over the lazy dog. The end', '<none>'];
    const fetchImpl = (async (url: RequestInfo | URL, init?: RequestInit) => {
      seen.push({ url: String(url), body: JSON.parse(String(init?.body)) });
      return new Response(JSON.stringify({ candidates: [{ content: { parts: [{ text: answers.shift() }] } }] }));
    }) as typeof fetch;
    const completer = newCompleter();
    expect(await suggestCompletion(completer, 'The quick brown fox', {}, fetchImpl)).toBe(' jumps over the lazy dog.');
    expect(await suggestCompletion(completer, 'The quick brown fox jum', {}, fetchImpl)).toBe('ps over the lazy dog.');
    expect(seen).toHaveLength(1);
    expect(seen[0].url).toContain('/models/gemini-3.7-flash:generateContent');
    expect(seen[0].body.contents[0].parts[0].text).toBe(completionPrompt('The quick brown fox'));
    expect(seen[0].body.systemInstruction.parts[0].text).toContain('- Keep code, commands and identifiers verbatim; do not "correct" them.');
    expect(seen[0].body.generationConfig).toEqual({ maxOutputTokens: 128 });
    expect(await suggestCompletion(completer, 'The quick brown fox', { forced: true }, fetchImpl)).toBe('');
    expect(wantsSuggestion('The quick brown fox', completer.refusals, 'google:gemini-3.7-flash', Date.now())).toBe(false);
  });
});

it('the prompt frames the block text in triple quotes', () => {
  expect(completionPrompt('Hi there')).toBe(
    'Continue the text inside the quotes. Reply with the continuation only — never repeat any of the text below.\n\n"""\nHi there\n"""');
});
