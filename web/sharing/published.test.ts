import { describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { loadPublishedNote } from './published';

const BASE = 'http://127.0.0.1:1';

function todoState(title: string): Uint8Array {
  const doc = new Y.Doc();
  doc.getMap('todoTasks').set('t1', new Y.Map<unknown>([['title', title], ['status', 'todo'], ['depth', 0], ['pos', 'a0']]));
  return Y.encodeStateAsUpdate(doc);
}

/** A fetch that answers the record and the state from a table; a missing entry fails to connect. */
function service(note: Response | null, state: Response | null): typeof fetch {
  return (async (input: RequestInfo | URL) => {
    const url = String(input);
    const answer = url.endsWith('/state') ? state : note;
    if (!answer) throw new TypeError('connection refused');
    return answer;
  }) as typeof fetch;
}

const json = (body: unknown, status = 200) => new Response(JSON.stringify(body), { status, headers: { 'content-type': 'application/json' } });

describe('loadPublishedNote', () => {
  it('reads the record and the state into content of the note\'s kind', async () => {
    const result = await loadPublishedNote('n1', BASE,
      service(json({ note: { title: 'Shopping', updated_at: 1700000000000, kind: 'todo' } }), new Response(todoState('Milk'))));
    expect(result).toMatchObject({ status: 'ready', title: 'Shopping', updatedAt: 1700000000000, content: { kind: 'todo', tasks: [{ title: 'Milk' }] } });
  });

  it.each([
    ['not published', json({ error: 'not found' }, 404)],
    ['unreachable', null],
    ['not JSON', new Response('<html>', { status: 200 })],
  ])('a record that is %s is gone', async (_, note) => {
    expect(await loadPublishedNote('n1', BASE, service(note, new Response(todoState('x'))))).toEqual({ status: 'gone' });
  });

  it('without a service address the note is gone', async () => {
    expect(await loadPublishedNote('n1', '', service(json({ note: {} }), null))).toEqual({ status: 'gone' });
  });

  it.each([
    ['has none (204)', new Response(null, { status: 204 })],
    ['fails', new Response('boom', { status: 500 })],
    ['is unreachable', null],
  ])('a good record whose state %s shows empty content of its kind', async (_, state) => {
    const result = await loadPublishedNote('n1', BASE, service(json({ note: { title: 'T', kind: 'draw' } }), state));
    expect(result).toMatchObject({ status: 'ready', title: 'T', content: { kind: 'draw', scene: { elements: [], files: [] } } });
  });

  it('a text note\'s blocks come back as the reader draws them: voids with their empty text, unknown blocks left out', async () => {
    const doc = new Y.Doc();
    const content = doc.get('content', Y.XmlText);
    const block = (type: string, attrs: Record<string, string>) => {
      const el = new Y.XmlText();
      content.insertEmbed(content.length, el);
      el.setAttribute('type', type);
      for (const [k, v] of Object.entries(attrs)) el.setAttribute(k, v);
    };
    block('img', { url: 'https://example.com/a.png' });
    block('marquee', {});
    const result = await loadPublishedNote('n1', BASE, service(json({ note: { kind: 'note' } }), new Response(Y.encodeStateAsUpdate(doc))));
    expect(result).toMatchObject({ status: 'ready', content: { kind: 'text', value: [{ type: 'img', url: 'https://example.com/a.png', children: [{ text: '' }] }] } });
    expect(result.status === 'ready' && result.content.kind === 'text' && result.content.value).toHaveLength(1);
  });

  it('a record without title or kind reads as an untitled text note edited now', async () => {
    const before = Date.now();
    const result = await loadPublishedNote('n1', BASE, service(json({ note: {} }), new Response(null, { status: 204 })));
    expect(result).toMatchObject({ status: 'ready', title: '', content: { kind: 'text', value: [] } });
    expect(result.status === 'ready' && result.updatedAt >= before).toBe(true);
  });
});
