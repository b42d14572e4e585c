// Re-chunks an answer's text deltas so that markdown constructs reach the
// editor whole: a half-received "**bo" or "[link](ht" would otherwise be drawn
// as plain text and then jump when the rest arrives.

export interface ShapedChunk {
  text: string;
  /** How long to wait before handing over the next chunk, in milliseconds. */
  pace: number;
}

type Mode = 'text' | 'code' | 'table' | 'long';

const STARTS = new Set(['*', '<', '|', '[', '-', '`', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9']);
const TEXT_PACE = 10;
const LINE_PACE = 100;
const MAX_BUFFER = 30;
const LONG_DOCUMENT = 2500;

const BOLD = /\*\*[^*\n]+\*\*$/;
const MDX_TAG = /^<[A-Za-z][^<>]*>$/;
const LIST_ITEM = /^(?:[-*+]|\d+[.)]) (?:\[[ xX]\] )?[^\s[]/;
const LINK = /\[[^\]\n]*\]\([^)\n]*\)$/;
/** The start of a link still coming in: its title, or its address. */
const LINK_PENDING = /^\[[^\]\n]*(?:\]|\]\([^)\s]*)?$/;
/** Beyond this, a link-to-be is taken for plain text after all. */
const MAX_LINK = 2000;
const FENCE_WITH_LANGUAGE = /^```[^\s`]/;
/** A start that can no longer become a list marker, tag or rule: "2024 ", "1.5", "-x", "a < b". */
const NOT_A_CONSTRUCT = /^(?:\d+(?:[^\d.)]|[.)][^\s])|-[^\s-]|<[^A-Za-z/])/;

export class StreamShaper {
  private mode: Mode = 'text';
  private buffer = '';
  private plain = '';
  private total = 0;
  private out: ShapedChunk[] = [];

  push(delta: string): ShapedChunk[] {
    for (const c of delta) this.char(c);
    this.flushPlain();
    return this.take();
  }

  /** Whatever is still buffered, once the answer has ended. */
  end(): ShapedChunk[] {
    this.flushPlain();
    this.release(this.mode === 'text' ? TEXT_PACE : LINE_PACE);
    return this.take();
  }

  private take(): ShapedChunk[] {
    const out = this.out;
    this.out = [];
    return out;
  }

  private flushPlain(): void {
    if (this.plain) this.out.push({ text: this.plain, pace: TEXT_PACE });
    this.plain = '';
  }

  private release(pace: number): void {
    if (this.buffer) this.out.push({ text: this.buffer, pace });
    this.buffer = '';
  }

  private char(c: string): void {
    this.total += c.length;
    if (this.mode !== 'text') {
      this.buffer += c;
      if (c === '\n') this.endLine();
      return;
    }
    if (!this.buffer && !STARTS.has(c)) {
      this.plain += c;
      if (this.total > LONG_DOCUMENT) this.toLineMode('long');
      return;
    }
    this.flushPlain();
    this.buffer += c;
    const b = this.buffer;
    if (FENCE_WITH_LANGUAGE.test(b)) {
      this.mode = 'code';
      if (c === '\n') this.endLine();
      return;
    }
    if (b.length > 1 && b.startsWith('|') && b.trimEnd().endsWith('|')) {
      this.mode = 'table';
      if (c === '\n') this.endLine();
      return;
    }
    if (c === '\n' || BOLD.test(b) || MDX_TAG.test(b) || LIST_ITEM.test(b) || LINK.test(b) || NOT_A_CONSTRUCT.test(b)
      || (b.length > MAX_BUFFER && !(b.startsWith('[') && b.includes('http')) && !(b.length < MAX_LINK && LINK_PENDING.test(b)))) {
      this.release(TEXT_PACE);
    }
    if (this.total > LONG_DOCUMENT) this.toLineMode('long');
  }

  private toLineMode(mode: Mode): void {
    this.flushPlain();
    this.mode = mode;
  }

  /** A whole line in a line-by-line mode: hand it over, and see whether the mode ends here. */
  private endLine(): void {
    const line = this.buffer;
    this.release(LINE_PACE);
    if (this.mode === 'code' && line.trim() === '```') this.mode = 'text';
    else if (this.mode === 'table' && line.trim().length > 10 && !line.includes('|')) this.mode = 'text';
    if (this.mode === 'text' && this.total > LONG_DOCUMENT) this.mode = 'long';
  }
}

const sleep = (ms: number, signal?: AbortSignal) => new Promise<void>((resolve, reject) => {
  if (signal?.aborted) return reject(new DOMException('The request was cancelled.', 'AbortError'));
  const timer = setTimeout(() => {
    signal?.removeEventListener('abort', onAbort);
    resolve();
  }, ms);
  const onAbort = () => {
    clearTimeout(timer);
    reject(new DOMException('The request was cancelled.', 'AbortError'));
  };
  signal?.addEventListener('abort', onAbort, { once: true });
});

/** The deltas of `source`, re-chunked and paced; cancelling through the signal stops at once. */
export async function* shapeStream(source: AsyncIterable<string>, signal?: AbortSignal): AsyncGenerator<string> {
  const shaper = new StreamShaper();
  let wait = 0;
  const paced = async function* (chunks: ShapedChunk[]) {
    for (const chunk of chunks) {
      if (wait) await sleep(wait, signal);
      yield chunk.text;
      wait = chunk.pace;
    }
  };
  for await (const delta of source) yield* paced(shaper.push(delta));
  yield* paced(shaper.end());
}
