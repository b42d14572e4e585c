// An answer's markdown read into blocks while it arrives. Finished top-level
// chunks (up to a blank line outside a code or maths fence) are read once; only
// the chunk still growing is read again with each delta, so a long answer does
// not cost a full re-read per token.
import type { Descendant } from 'platejs';

export type ReadMarkdown = (markdown: string) => Descendant[];

const FENCE = /^\s{0,3}(```|~~~|\$\$)/;

/** Every text leaf of `nodes` with the `ai` mark. */
export function markAi(nodes: Descendant[]): Descendant[] {
  return nodes.map((node) => {
    const n = node as unknown as Record<string, unknown>;
    if (typeof n.text === 'string') return { ...n, ai: true } as unknown as Descendant;
    return { ...n, children: markAi((n.children as Descendant[]) ?? []) } as unknown as Descendant;
  });
}

export class StreamingBlocks {
  private text = '';
  /** Where the part not yet settled begins. */
  private settledTo = 0;
  /** Where the scan for line starts goes on, and the fence open there. */
  private scannedTo = 0;
  private fence: string | null = null;
  private settled: Descendant[] = [];

  constructor(private readonly read: ReadMarkdown) {}

  get markdown(): string {
    return this.text;
  }

  /** The answer's blocks after `delta`, each text carrying the `ai` mark. */
  push(delta: string): Descendant[] {
    this.append(delta);
    return this.blocks();
  }

  /** Takes `delta` without reading it yet. */
  append(delta: string): void {
    this.text += delta;
  }

  /** The blocks of everything taken so far. */
  blocks(): Descendant[] {
    this.settle();
    let tail = this.text.slice(this.settledTo);
    // A "$$" still alone would be taken for a maths fence that swallows the rest.
    if (/^\s*\$\$[^\n]*$/.test(tail)) tail = tail.replace('$$', '\\$\\$');
    const blocks = tail.trim() ? this.read(tail) : [];
    return [...this.settled, ...markAi(blocks)];
  }

  private settle(): void {
    const text = this.text;
    for (;;) {
      const nl = text.indexOf('\n', this.scannedTo);
      if (nl < 0) return;
      const line = text.slice(this.scannedTo, nl);
      const fence = FENCE.exec(line)?.[1] ?? null;
      if (fence && (!this.fence || this.fence === fence)) this.fence = this.fence ? null : fence;
      this.scannedTo = nl + 1;
      // A blank line outside a fence ends every chunk before it.
      if (!this.fence && line.trim() === '' && text.slice(this.settledTo, nl).trim() !== '') {
        const chunk = text.slice(this.settledTo, nl);
        this.settled.push(...markAi(this.read(chunk)));
        this.settledTo = nl + 1;
      }
    }
  }
}
