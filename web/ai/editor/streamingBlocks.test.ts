import { describe, expect, it } from 'vitest';
import type { Descendant } from 'platejs';
import { deserialize } from '../../editor/markdown';
import { headlessEditor } from '../../editor/testing';
import { markAi, StreamingBlocks } from './streamingBlocks';

const editor = headlessEditor();
const read = (md: string) => deserialize(editor, md);

const ANSWERS: Array<[string, string]> = [
  ['paragraphs and a list', 'First **bold** line.\n\nSecond line with [a link](https://x.org).\n\n- one\n- two\n\n1. three\n2. four'],
  ['a code fence holding blank lines', 'Before.\n\n```ts\nconst a = 1;\n\nconst b = 2;\n```\n\nAfter.'],
  ['a table', '| a | b |\n| - | - |\n| 1 | 2 |\n\nEnd.'],
  ['display maths', 'Text.\n\n$$\nx^2\n\n$$\n\nMore.'],
];

/** Every piece of `text` of `size` characters, the way a stream might cut it. */
const pieces = (text: string, size: number) => text.match(new RegExp(`[\\s\\S]{1,${size}}`, 'g')) ?? [];

describe('StreamingBlocks', () => {
  it.each(ANSWERS)('ends with the blocks of the whole answer read at once: %s', (_name, md) => {
    for (const size of [1, 3, 7, 1000]) {
      const reader = new StreamingBlocks(read);
      let blocks: Descendant[] = [];
      for (const piece of pieces(md, size)) blocks = reader.push(piece);
      expect(blocks).toEqual(markAi(read(md)));
      expect(reader.markdown).toBe(md);
    }
  });

  it('reads a finished chunk once, and only the growing one again', () => {
    const reads: string[] = [];
    const reader = new StreamingBlocks((md) => { reads.push(md); return read(md); });
    for (const piece of pieces('One.\n\nTwo', 2)) reader.push(piece);
    expect(reads).toEqual(['On', 'One.', 'One.\n', 'Tw', 'Two']);
  });

  it('does not take a lone "$$" still arriving for a maths fence', () => {
    const blocks = new StreamingBlocks(read).push('$$ costs');
    expect(JSON.stringify(blocks)).toContain('$$ costs');
  });
});
