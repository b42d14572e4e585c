import { afterEach, describe, expect, it, vi } from 'vitest';
import { shapeStream, StreamShaper, type ShapedChunk } from './shapeStream';

const split = (text: string, size: number) => {
  const out: string[] = [];
  for (let i = 0; i < text.length; i += size) out.push(text.slice(i, i + size));
  return out;
};

const shape = (deltas: string[]): ShapedChunk[] => {
  const shaper = new StreamShaper();
  return [...deltas.flatMap((d) => shaper.push(d)), ...shaper.end()];
};

/** The paces of the chunks that carry any of `piece` (its first occurrence). */
const pacesOver = (chunks: ShapedChunk[], piece: string) => {
  const start = DOC.indexOf(piece);
  const paces = new Set<number>();
  let at = 0;
  for (const c of chunks) {
    if (at < start + piece.length && at + c.text.length > start) paces.add(c.pace);
    at += c.text.length;
  }
  return [...paces];
};

const DOC = [
  'Intro with **bold words** and a [link](https://example.com/a_b) in 2024 at 1.5 kg, -x and a < b.',
  '- item one',
  '1. first',
  '- [ ] task',
  '<callout>Note</callout>',
  '```ts',
  'const a = `x` * 2;',
  '- not a list inside code',
  '```',
  'After the code.',
  '| a | b |',
  '| --- | --- |',
  '| 1 | 2 |',
  'A plain line after the table.',
  'End',
].join('\n');

describe('StreamShaper', () => {
  it.each([1, 2, 3, 7, 13, DOC.length])('keeps every character and delivers constructs whole (deltas of %i)', (size) => {
    const chunks = shape(split(DOC, size));
    expect(chunks.map((c) => c.text).join('')).toBe(DOC);
    const whole = (piece: string) => chunks.some((c) => c.text.includes(piece));
    for (const piece of ['**bold words**', '[link](https://example.com/a_b)', '- i', '1. f', '- [ ] t', '<callout>']) {
      expect(whole(piece), piece).toBe(true);
    }
    // Code and table travel as whole lines, paced more slowly, and the mode ends with them.
    for (const line of ['```ts\n', 'const a = `x` * 2;\n', '- not a list inside code\n', '```\n', '| a | b |\n', '| 1 | 2 |\n']) {
      expect(chunks.find((c) => c.text === line), line).toMatchObject({ pace: 100 });
    }
    expect(pacesOver(chunks, 'After the code.')).toEqual([10]);
    expect(pacesOver(chunks, 'End')).toEqual([10]);
  });

  it('lets a long link wait for its end, but not other long text', () => {
    const link = '[a fairly long link title here](https://example.com/some/long/path)';
    expect(shape(split(link, 1)).map((c) => c.text)).toEqual([link]);
    expect(shape(split('*' + 'x'.repeat(40), 1)).map((c) => c.text)[0]).toHaveLength(31);
  });

  it('goes line by line once an answer passes 2 500 characters', () => {
    const line = 'word '.repeat(19) + '\n';
    const chunks = shape(split(line.repeat(30), 7));
    // The switch comes within the 27th line; the three after it arrive whole.
    const late = chunks.slice(-3);
    expect(late.every((c) => c.text === line && c.pace === 100)).toBe(true);
  });
});

describe('shapeStream', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  async function* deltas(list: string[]) {
    for (const d of list) yield d;
  }

  it('paces the chunks and stops when cancelled', async () => {
    vi.useFakeTimers();
    const controller = new AbortController();
    const stream = shapeStream(deltas(['one **b', 'old** two']), controller.signal);
    expect((await stream.next()).value).toBe('one ');
    let next: IteratorResult<string> | null = null;
    void stream.next().then((r) => (next = r));
    await vi.advanceTimersByTimeAsync(9);
    expect(next).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(next).toEqual({ done: false, value: '**bold**' });
    const pending = stream.next();
    controller.abort();
    await expect(pending).rejects.toMatchObject({ name: 'AbortError' });
  });
});
