// Loading a published note from the service's public endpoints: the note's
// record and its document state, asked for together. Anything short of a good
// record reads as "gone"; the page never tells the reasons apart.
import { stateToScene, stateToTasks, stateToValue, type Element, type TaskRecord } from '../sync/content';
import { serviceBaseUrl } from '../sync/protocol';
import { readableValue } from './publishedValue';

export type PublishedContent =
  | { kind: 'text'; value: Element[] }
  | { kind: 'draw'; scene: ReturnType<typeof stateToScene> }
  | { kind: 'todo'; tasks: TaskRecord[] };

export type PublishedNote =
  | { status: 'loading' }
  | { status: 'gone' }
  | { status: 'ready'; title: string; updatedAt: number; content: PublishedContent };

const GONE: PublishedNote = { status: 'gone' };

/** An answer whose body nobody reads is cancelled, so its request ends and its connection is freed. */
const discard = (res: Response) => void res.body?.cancel().catch(() => {});

export async function loadPublishedNote(noteId: string, base = serviceBaseUrl(), fetchImpl: typeof fetch = fetch): Promise<PublishedNote> {
  if (!base || !noteId) return GONE;
  const path = `${base}/v1/public/note/${encodeURIComponent(noteId)}`;
  const stateAnswer = fetchImpl(`${path}/state`, { credentials: 'omit' })
    .then(async (res) => {
      if (res.ok && res.status !== 204) return new Uint8Array(await res.arrayBuffer());
      discard(res);
      return null;
    })
    // A missing or failing state still shows the note, empty.
    .catch(() => null);
  try {
    const res = await fetchImpl(path, { credentials: 'omit' });
    if (!res.ok) {
      discard(res);
      return GONE;
    }
    const body = (await res.json()) as { note?: { title?: unknown; updated_at?: unknown; kind?: unknown } } | null;
    const note = body?.note ?? {};
    const bytes = await stateAnswer;
    const updates = bytes && bytes.byteLength > 0 ? [bytes] : [];
    const content: PublishedContent = note.kind === 'draw' ? { kind: 'draw', scene: stateToScene(updates) }
      : note.kind === 'todo' ? { kind: 'todo', tasks: stateToTasks(updates) }
        : { kind: 'text', value: readableValue(stateToValue(updates)) };
    return {
      status: 'ready',
      title: typeof note.title === 'string' ? note.title : '',
      updatedAt: typeof note.updated_at === 'number' ? note.updated_at : Date.now(),
      content,
    };
  } catch {
    return GONE;
  }
}

/** The plain text of a rich-text value, one string per top-level block. */
export function blockTexts(value: readonly Element[]): string[] {
  const textOf = (node: Element | { text: string }): string =>
    'text' in node && typeof node.text === 'string' ? node.text : (node as Element).children.map(textOf).join('');
  return value.map(textOf);
}

/** The texts a drawing shows: its live text elements, in drawing order. */
export function drawingTexts(scene: ReturnType<typeof stateToScene>): string[] {
  return scene.elements
    .filter((e) => e.isDeleted !== true && e.type === 'text' && typeof e.text === 'string' && e.text)
    .map((e) => e.text as string);
}
