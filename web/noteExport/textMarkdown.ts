// A text note's document as markdown, through the editor's own serializer.
import type { Value } from 'platejs';
import { createPlateEditor } from 'platejs/react';
import { serialize } from '../editor/markdown';
import { MemoquayKit } from '../editor/kit';
import { absoluteUrl, type ImageBundle } from './images';

type Node = { type?: string; url?: unknown; children?: Node[] } & Record<string, unknown>;

let editor: ReturnType<typeof createPlateEditor> | null = null;
const markdownEditor = () => (editor ??= createPlateEditor({ plugins: MemoquayKit }));

/**
 * Image addresses as the export wants them: absolute public addresses, or
 * paths into the bundle relative to the note's file (`up` folders deep).
 */
async function placeImages(nodes: Node[], bundle: ImageBundle | null, up: number): Promise<Node[]> {
  return Promise.all(nodes.map(async (node) => {
    const copy: Node = { ...node };
    if (node.type === 'img' && typeof node.url === 'string' && node.url) {
      const path = bundle ? await bundle.add(node.url) : null;
      copy.url = path ? `${'../'.repeat(up)}${encodeURI(path)}` : absoluteUrl(node.url);
    }
    if (Array.isArray(node.children)) copy.children = await placeImages(node.children, bundle, up);
    return copy;
  }));
}

export async function textNoteMarkdown(value: readonly unknown[], bundle: ImageBundle | null = null, up = 0): Promise<string> {
  const placed = await placeImages(value as Node[], bundle, up);
  if (!placed.length) return '';
  return serialize(markdownEditor(), placed as unknown as Value);
}
