// A text note, edited in place: one editor per note, bound to the note
// session's document, its presence and its two providers.
import type { YjsProviderConfig } from '@platejs/yjs';
import { YjsPlugin } from '@platejs/yjs/react';
import type { Value } from 'platejs';
import { Plate, usePlateEditor, type PlateChunkProps } from 'platejs/react';
import { useEffect, useRef, useState, type CSSProperties } from 'react';
import { useAuth } from '../frame/auth/AuthProvider';
import { editorProvidersFor } from '../sync/editorProviders';
import { useNotesRepo } from '../sync/repos';
import { useNoteSession, type NoteResources } from '../sync/session';
import { deriveFromValue } from '../sync/summaries';
import { Skeleton } from '../ui/skeleton';
import { colorForUid } from '../workspace/identity';
import type { NoteEditorProps } from '../workspace/noteEditors';
import { useDelayed } from '../workspace/pageParts';
import { scrollCaretIntoViewLater } from './caretScroll';
import { teardownCopilot } from './copilot';
import { EDITOR_PLACEHOLDER, MemoquayKit } from './kit';
import { NavigationFeedbackKit } from './navigationFeedback';
import { beginQuiet, quietRemoteChanges } from './quietGrowth';
import { RemoteCursors, type CursorData } from './RemoteCursors';
import { Editor, EditorContainer } from './surface';

export const SLOW_SYNC_TEXT =
  "Still reaching for this note's content — it lives on another device and hasn't synced here yet. It opens the moment the connection comes back.";

/** Summaries go to the notes repository this long after the last change. */
export const SUMMARY_DELAY_MS = 5000;

// A long note is drawn in runs of top-level blocks: a change redraws only its
// own run, and runs off screen skip style, layout and paint. Until a run has
// been drawn once, it holds a guessed height (a line or two a block).
const CHUNK_BLOCKS = 50;
const chunkStyle: CSSProperties = { contentVisibility: 'auto', containIntrinsicBlockSize: `auto ${CHUNK_BLOCKS * 48}px` };

function BlockRun({ attributes, children, lowest }: PlateChunkProps) {
  if (!lowest) return children;
  return <div {...attributes} style={chunkStyle}>{children}</div>;
}

/** The content of a new note: one empty paragraph. */
export const emptyDocument = (): Value => [{ type: 'p', children: [{ text: '' }] }];

// A quick re-mount of the same note waits for the previous binding to let go.
const teardowns = new Map<string, Promise<void>>();

export default function TextNoteEditor({ noteId, note }: NoteEditorProps) {
  const { resources, slowSync } = useNoteSession(noteId, note);
  const repo = useNotesRepo();
  if (!resources || !repo) return <TextSkeleton slowSync={slowSync} />;
  return <BoundEditor key={noteId} noteId={noteId} resources={resources} readOnly={note.role === 'viewer'} />;
}

/** Nothing for 150 ms, then three grey bars; the slow-sync line when the session says so. */
export function TextSkeleton({ slowSync = false }: { slowSync?: boolean }) {
  const shown = useDelayed();
  return (
    <div aria-busy="true" data-editor-placeholder="text" className="mx-auto w-full max-w-[720px] px-8 pt-6">
      {shown && (
        <div className="flex flex-col gap-3">
          <Skeleton className="h-4 w-3/4" />
          <Skeleton className="h-4 w-full" />
          <Skeleton className="h-4 w-2/3" />
        </div>
      )}
      {slowSync && <p className="mt-6 text-sm text-muted-foreground">{SLOW_SYNC_TEXT}</p>}
    </div>
  );
}

function BoundEditor({ noteId, resources, readOnly }: { noteId: string; resources: NoteResources; readOnly: boolean }) {
  const { session, contentPresent } = resources;
  const account = useAuth().account;
  const repo = useNotesRepo();
  // The editor whose binding has initialised: a new session (a role change)
  // brings a new editor, which shows the skeleton until its own is ready.
  const [readyEditor, setReadyEditor] = useState<object | null>(null);
  const containerRef = useRef<HTMLDivElement>(null);
  const focusOnShow = useRef(false);
  const readOnlyRef = useRef(readOnly);
  readOnlyRef.current = readOnly;

  const cursorData: CursorData | null = account && session.contentProvider
    ? { name: account.name || account.email, color: colorForUid(account.uid), photoURL: account.photoURL, email: account.email }
    : null;

  const editor = usePlateEditor({
    id: noteId,
    plugins: [
      NavigationFeedbackKit,
      ...MemoquayKit,
      YjsPlugin.configure({
        options: {
          ydoc: session.ydoc,
          awareness: session.awareness,
          cursors: cursorData ? { data: cursorData } : null,
          // Our own registered types; the option's type only lists the built-in ones.
          providers: editorProvidersFor(session) as unknown as YjsProviderConfig[],
        },
      }),
    ],
    readOnly,
    chunking: { chunkSize: CHUNK_BLOCKS, contentVisibilityAuto: false },
    skipInitialization: true,
  }, [noteId, session]);
  const ready = readyEditor === editor;
  quietRemoteChanges(editor);

  // Initialise once, a task later (a strict-mode double mount never starts
  // the first); destroy only an initialisation that started.
  useEffect(() => {
    let initialising: Promise<void> | null = null;
    let live = true;
    const seed = !contentPresent;
    const writable = !readOnlyRef.current;
    const timer = setTimeout(() => {
      const previous = teardowns.get(noteId) ?? Promise.resolve();
      initialising = previous.then(async () => {
        const endQuiet = beginQuiet(editor);
        try {
          await editor.getApi(YjsPlugin).yjs.init({ id: noteId, value: seed ? emptyDocument() : null, autoSelect: 'end' });
        } finally {
          endQuiet();
        }
        if (!live) return;
        focusOnShow.current = writable && seed;
        setReadyEditor(editor);
      });
      initialising.catch((error) => console.error('[sync] editor init failed', error));
    }, 0);
    return () => {
      live = false;
      clearTimeout(timer);
      teardownCopilot(editor);
      if (!initialising) return;
      const done = initialising.catch(() => undefined).then(() => editor.getApi(YjsPlugin).yjs.destroy());
      teardowns.set(noteId, done);
      void done.finally(() => {
        if (teardowns.get(noteId) === done) teardowns.delete(noteId);
      });
    };
  }, [editor, noteId, contentPresent]);

  // A seeded note takes the caret once drawn, unless something else has it.
  useEffect(() => {
    if (!ready || !focusOnShow.current) return;
    focusOnShow.current = false;
    const focused = document.activeElement;
    if (!focused || focused === document.body) editor.tf.focus({ edge: 'end' });
  }, [ready, editor]);

  // Summaries: 5 s after the last change, and on leaving with one pending.
  const summaryTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const derive = useRef<() => void>(() => undefined);
  derive.current = () => {
    summaryTimer.current = null;
    if (repo && editor.children.length > 0) void repo.setDerived(noteId, deriveFromValue(editor.children));
  };
  useEffect(() => () => {
    if (summaryTimer.current) {
      clearTimeout(summaryTimer.current);
      derive.current();
    }
  }, []);
  const onValueChange = () => {
    if (!ready) return;
    if (summaryTimer.current) clearTimeout(summaryTimer.current);
    summaryTimer.current = setTimeout(() => derive.current(), SUMMARY_DELAY_MS);
  };

  if (!ready) return <TextSkeleton />;
  return (
    <Plate editor={editor} readOnly={readOnly} onValueChange={onValueChange}>
      <EditorContainer variant="none" ref={containerRef} data-text-note={noteId}
        className="relative mx-auto max-w-[720px] px-8 pb-[200px] pt-6">
        <Editor variant="none" placeholder={readOnly ? undefined : EDITOR_PLACEHOLDER} aria-label="Note content" renderChunk={BlockRun}
          scrollSelectionIntoView={scrollCaretIntoViewLater}
          className="min-h-[240px] text-base leading-relaxed" />
        <RemoteCursors containerRef={containerRef} />
      </EditorContainer>
    </Plate>
  );
}
