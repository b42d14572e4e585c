// What an export holds: one note as a file (or a zip when it has several
// parts), a whole workspace as a zip of its folders and notes.
import type * as Y from 'yjs';
import { elementsFromDoc, filesFromDoc } from '../draw/scene';
import { fragmentText } from '../sync/summaries';
import type { Folder, NoteMeta } from '../sync/records';
import { valueFromDoc } from '../sync/content';
import { taskNotesFragment, tasksFromDoc } from '../todo/tasks';
import { NameTable, safeBaseName } from './fileNames';
import { ImageBundle, type ImageMode } from './images';
import { textNoteMarkdown } from './textMarkdown';
import { tasksToMarkdown } from './todoMarkdown';
import { makeZip, type ZipEntry } from './zip';

export interface ExportFile {
  name: string;
  type: string;
  bytes: Uint8Array;
}

export interface ExportOptions {
  images: ImageMode;
  fetchImpl?: typeof fetch;
}

export interface ExportReport {
  file: ExportFile;
  /** Images that could not be fetched and stayed links. */
  missingImages: number;
}

type ExportedNote = Pick<NoteMeta, 'id' | 'title' | 'type'> & { folderId?: string | null };

const MARKDOWN = 'text/markdown';
const ZIP = 'application/zip';
const encoder = new TextEncoder();

export function todoMarkdownOf(doc: Y.Doc): string {
  return tasksToMarkdown(tasksFromDoc(doc), (id) => {
    const fragment = taskNotesFragment(doc, id);
    return fragment ? fragmentText(fragment) : '';
  });
}

type NoteContent = { markdown: string } | { scene: string; png: Uint8Array | null };

/** A note's exported content; a text note's images are placed for a file `up` folders below the archive's root. */
async function noteContent(note: ExportedNote, doc: Y.Doc, bundle: ImageBundle | null, up: number, fetchImpl?: typeof fetch): Promise<NoteContent> {
  if (note.type === 'draw') {
    const { drawingFiles } = await import('./drawing');
    return drawingFiles(elementsFromDoc(doc), filesFromDoc(doc), fetchImpl);
  }
  if (note.type === 'todo') return { markdown: todoMarkdownOf(doc) };
  return { markdown: await textNoteMarkdown(valueFromDoc(doc), bundle, up) };
}

/** The files of a note's content in a folder of the archive, named from the folder's table. */
function entriesOf(note: ExportedNote, content: NoteContent, names: NameTable, folder: string): ZipEntry[] {
  const at = (name: string) => (folder ? `${folder}/${name}` : name);
  if ('markdown' in content) return [{ path: at(names.take(note.title, '.md')), data: content.markdown }];
  const stem = names.takeGroup(note.title, ['.png', '.excalidraw']);
  return [...(content.png ? [{ path: at(`${stem}.png`), data: content.png }] : []), { path: at(`${stem}.excalidraw`), data: content.scene }];
}

/** One note: a markdown file, or a zip when its images are bundled or it is a drawing. */
export async function exportNote(note: ExportedNote, doc: Y.Doc, options: ExportOptions): Promise<ExportReport> {
  const bundle = note.type === 'text' && options.images === 'bundle' ? new ImageBundle('images', options.fetchImpl) : null;
  const entries = entriesOf(note, await noteContent(note, doc, bundle, 0, options.fetchImpl), new NameTable(), '');
  const missingImages = bundle?.missing ?? 0;
  const images = bundle?.entries ?? [];
  if (entries.length === 1 && !images.length) {
    const [only] = entries;
    const data = typeof only.data === 'string' ? encoder.encode(only.data) : only.data;
    return { file: { name: only.path, type: MARKDOWN, bytes: data }, missingImages };
  }
  const name = `${safeBaseName(note.title)}.zip`;
  return { file: { name, type: ZIP, bytes: makeZip([...entries, ...images]) }, missingImages };
}

/**
 * A workspace: notes outside folders at the top, each folder's notes in a
 * folder named after it, bundled images in one "images" folder at the top.
 * Notes are read a few at a time; `onProgress` hears how many are done.
 */
export async function exportWorkspace(
  workspaceName: string, notes: readonly ExportedNote[], folders: readonly Pick<Folder, 'id' | 'label' | 'order'>[],
  load: (noteId: string) => Promise<Y.Doc>, options: ExportOptions, onProgress?: (done: number, total: number) => void,
): Promise<ExportReport> {
  const top = new NameTable();
  // "images" is taken first so no note folder can be called that.
  const bundle = options.images === 'bundle' ? new ImageBundle(top.take('images'), options.fetchImpl) : null;
  const folderNames = new Map<string, { path: string; names: NameTable }>();
  for (const folder of [...folders].sort((a, b) => a.order - b.order)) {
    folderNames.set(folder.id, { path: top.take(folder.label), names: new NameTable() });
  }
  const placeOf = (note: ExportedNote) => {
    const folder = note.folderId ? folderNames.get(note.folderId) : undefined;
    return folder ? { path: folder.path, names: folder.names, up: 1 } : { path: '', names: top, up: 0 };
  };
  const contents: NoteContent[] = new Array(notes.length);
  let next = 0;
  let done = 0;
  const worker = async () => {
    while (next < notes.length) {
      const index = next++;
      const doc = await load(notes[index].id);
      try {
        contents[index] = await noteContent(notes[index], doc, bundle, placeOf(notes[index]).up, options.fetchImpl);
      } finally {
        doc.destroy();
      }
      onProgress?.(++done, notes.length);
    }
  };
  await Promise.all(Array.from({ length: Math.min(4, notes.length) }, worker));
  // Names are handed out in list order, whatever order the notes were read in.
  const entries = notes.flatMap((note, index) => {
    const { path, names } = placeOf(note);
    return entriesOf(note, contents[index], names, path);
  });
  // Empty folders are kept as folders.
  for (const { path } of folderNames.values()) {
    if (!entries.some((e) => e.path.startsWith(`${path}/`))) entries.push({ path: `${path}/`, data: new Uint8Array() });
  }
  const name = `${safeBaseName(workspaceName)}.zip`;
  return { file: { name, type: ZIP, bytes: makeZip([...entries, ...(bundle?.entries ?? [])]) }, missingImages: bundle?.missing ?? 0 };
}
