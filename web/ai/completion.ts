// The inline completion's logic apart from the editor: the prompt and system
// text, the clean-up of answers, and the cache and refusals that keep requests
// few. The editor plugin decides when to ask and draws the ghost text.
import { generateText } from './providers';
import { completionScope, fastestModel, readAiConfig, requireAiConfig } from './settings';

export const COMPLETION_SYSTEM = [
  'You are an autocomplete for a developer\'s notes, like Copilot but for prose.',
  '',
  'Rules:',
  '- Continue the text naturally, up to the next punctuation mark (. , ; : ? or !).',
  '- Match the existing style and tone. Never repeat the text you were given.',
  '- The text may end mid-word; finish that word before continuing.',
  '- Keep code, commands and identifiers verbatim; do not "correct" them.',
  '- Stay in the same block: no headings, list markers, blockquotes or code fences.',
  '- Always end on a punctuation mark.',
  '- If there is nothing sensible to add, reply with exactly <none> and nothing else.',
].join('\n');

export const completionPrompt = (blockText: string): string =>
  `Continue the text inside the quotes. Reply with the continuation only — never repeat any of the text below.\n\n"""\n${blockText}\n"""`;

const decodeReferences = (text: string) => text.replace(/&#(?:[xX]([0-9a-fA-F]+)|(\d+));/g, (whole, hex: string | undefined, dec: string | undefined) => {
  const code = hex !== undefined ? parseInt(hex, 16) : Number(dec);
  return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : whole;
});

/** The part of a model's answer worth showing after `prompt`; empty when there is none. */
export function cleanCompletion(answer: string, prompt: string): string {
  if (answer.trim() === '<none>') return '';
  let text = decodeReferences(answer);
  // Models sometimes repeat the end of the prompt before continuing it.
  const lead = text.trimStart();
  for (let n = Math.min(lead.length, prompt.length); n >= 6; n--) {
    if (lead.startsWith(prompt.slice(-n))) {
      text = lead.slice(n);
      break;
    }
  }
  text = text.replace(/\s*\n+\s*/g, ' ').replace(/^"""/, '').replace(/"""\s*$/, '');
  for (const m of text.matchAll(/[.!?;:](?=\s|$)/g)) {
    if (m.index >= 10) {
      text = text.slice(0, m.index + 1);
      break;
    }
  }
  return text.trimEnd();
}

const SEP = '\u241F';
const CACHE_SIZE = 64;
const DECLINED_FOR_MS = 30_000;
const REFUSALS_KEPT = 32;
const REFUSAL_FOR_MS = 90_000;

const normal = (prompt: string) => prompt.replace(/\u00a0/g, ' ');

interface Entry {
  prompt: string;
  /** Null for a prompt the model declined. */
  text: string | null;
  at: number;
}

export type CacheAnswer = { text: string } | { declined: true } | null;

export class CompletionCache {
  private entries = new Map<string, Entry>();
  private scope = '';

  private key(prompt: string) {
    return `1${SEP}${this.scope}${SEP}${normal(prompt)}`;
  }

  /** Answers from another provider or model are of no use: a new scope starts empty. */
  useScope(scope: string): void {
    if (scope !== this.scope) this.entries.clear();
    this.scope = scope;
  }

  put(prompt: string, text: string | null, now: number): void {
    const key = this.key(prompt);
    this.entries.delete(key);
    this.entries.set(key, { prompt: normal(prompt), text, at: now });
    while (this.entries.size > CACHE_SIZE) this.entries.delete(this.entries.keys().next().value!);
  }

  drop(prompt: string): void {
    this.entries.delete(this.key(prompt));
  }

  get size(): number {
    return this.entries.size;
  }

  lookup(prompt: string, now: number): CacheAnswer {
    const key = this.key(prompt);
    const exact = this.entries.get(key);
    if (exact) {
      if (exact.text !== null) {
        this.entries.delete(key);
        this.entries.set(key, exact);
        return { text: exact.text };
      }
      if (now - exact.at < DECLINED_FOR_MS) return { declined: true };
      this.entries.delete(key);
    }
    // While the user types what was suggested, the rest of the suggestion still stands.
    const p = normal(prompt);
    let best: Entry | null = null;
    for (const e of this.entries.values()) {
      if (e.text === null || e.prompt.length >= p.length || !p.startsWith(e.prompt)) continue;
      if (!e.text.startsWith(p.slice(e.prompt.length))) continue;
      if (!best || e.prompt.length > best.prompt.length) best = e;
    }
    if (!best) return null;
    const rest = best.text!.slice(p.length - best.prompt.length);
    return rest.replace(/\s/g, '').length >= 2 && /[\p{L}\p{N}]/u.test(rest) ? { text: rest } : null;
  }
}

export type RefusalKind = 'escape' | 'declined';

interface Refusal {
  at: number;
  kind: RefusalKind;
  prompt: string;
  rearm: number;
  scope?: string;
}

export class Refusals {
  private list: Refusal[] = [];

  record(kind: RefusalKind, prompt: string, scope: string, now: number): void {
    this.list.push({ at: now, kind, prompt: normal(prompt), rearm: kind === 'escape' ? 12 : 8, ...(kind === 'declined' ? { scope } : {}) });
    if (this.list.length > REFUSALS_KEPT) this.list.splice(0, this.list.length - REFUSALS_KEPT);
  }

  clear(): void {
    this.list = [];
  }

  /** Whether a refusal still holds back automatic suggestions for this block text. */
  suppresses(blockText: string, scope: string, now: number): boolean {
    this.list = this.list.filter((r) => now - r.at <= REFUSAL_FOR_MS);
    const text = normal(blockText);
    return this.list.some((r) => (r.kind === 'escape' || r.scope === scope)
      && text.startsWith(r.prompt) && text.length - r.prompt.length < r.rearm);
  }
}

/** Whether a pause in typing should bring a suggestion for this block text. */
export function wantsSuggestion(blockText: string, refusals: Refusals, scope: string, now: number): boolean {
  return blockText.trim().length >= 3 && !refusals.suppresses(blockText, scope, now);
}

export interface Completer {
  cache: CompletionCache;
  refusals: Refusals;
}

export const newCompleter = (): Completer => ({ cache: new CompletionCache(), refusals: new Refusals() });

/**
 * The ghost text for a block's text: from the cache unless forced, else from
 * the provider's fastest model. Empty when there is nothing to propose.
 */
export async function suggestCompletion(
  completer: Completer,
  blockText: string,
  opts: { forced?: boolean; signal?: AbortSignal; now?: () => number } = {},
  fetchImpl: typeof fetch = fetch,
): Promise<string> {
  const now = opts.now ?? Date.now;
  const config = await requireAiConfig();
  const scope = completionScope(config.provider);
  completer.cache.useScope(scope);
  if (opts.forced) completer.cache.drop(blockText);
  else {
    const cached = completer.cache.lookup(blockText, now());
    if (cached) return 'text' in cached ? cached.text : '';
  }
  const answer = await generateText(config, {
    prompt: completionPrompt(blockText),
    system: COMPLETION_SYSTEM,
    model: fastestModel(config.provider).id,
    maxOutputTokens: 128,
    signal: opts.signal,
  }, fetchImpl);
  const text = cleanCompletion(answer, blockText);
  completer.cache.put(blockText, text || null, now());
  if (!text) completer.refusals.record('declined', blockText, scope, now());
  return text;
}

export { AiNotConfiguredError } from './settings';

/** The scope suggestions are made in now; null when the assistant is not configured. */
export async function currentCompletionScope(): Promise<string | null> {
  const config = await readAiConfig();
  return config ? completionScope(config.provider) : null;
}
