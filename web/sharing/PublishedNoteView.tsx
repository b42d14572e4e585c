// The public page of a published note: no sign-in, read-only, fresh on every open.
import { Component, Suspense, lazy, useEffect, useState, type ReactNode } from 'react';
import type { Value } from 'platejs';
import { editedLabel } from '../workspace/labels';
import { PublishedHeader, PublishedPlaceholder } from './PublishedFrame';
import { blockTexts, drawingTexts, loadPublishedNote, type PublishedContent, type PublishedNote } from './published';

// The editor is most of the page's script: it loads only for a text note.
const ReaderView = lazy(() => import('../editor/ReaderView').then((m) => ({ default: m.ReaderView })));
const TodoStaticList = lazy(() => import('../todo/view/TodoStaticRow'));
const PublishedDrawing = lazy(() => import('../draw/view/PublishedDrawing'));

/** One published note; a new note id gets a fresh view (the caller keys it). */
export function PublishedNoteView({ noteId }: { noteId: string }) {
  const [state, setState] = useState<PublishedNote>({ status: 'loading' });
  useEffect(() => {
    let live = true;
    void loadPublishedNote(noteId).then((result) => {
      if (live) setState(result);
    });
    return () => {
      live = false;
    };
  }, [noteId]);
  const title = state.status === 'ready' ? state.title || 'Untitled' : null;
  useEffect(() => {
    if (title === null) return undefined;
    const timer = setTimeout(() => {
      document.title = `${title} — scribbix`;
    }, 0);
    return () => clearTimeout(timer);
  }, [title]);
  return (
    <div className="flex min-h-dvh flex-col" data-page="published-note" data-state={state.status}>
      <PublishedHeader ready={state.status === 'ready'} />
      {state.status === 'loading' && <PublishedPlaceholder />}
      {state.status === 'gone' && (
        <div className="mx-auto flex max-w-[400px] flex-1 flex-col items-center justify-center gap-1 px-6 text-center">
          <p className="font-medium">This note isn't published.</p>
          <p className="text-sm text-muted-foreground">The link may be wrong, or the owner stopped publishing it.</p>
        </div>
      )}
      {state.status === 'ready' && (
        <main className="mx-auto w-full max-w-[720px] px-8 pt-8">
          <h1 className="font-heading text-2xl font-semibold">{title}</h1>
          <p className="mt-1 font-mono text-xs text-muted-foreground">{editedLabel(state.updatedAt)}</p>
          <div className="mt-6 pb-[120px]" data-published-content={state.content.kind}>
            <ContentBoundary fallback={contentFallback(state.content)}>
              <PublishedBody content={state.content} />
            </ContentBoundary>
          </div>
        </main>
      )}
    </div>
  );
}

function PublishedBody({ content }: { content: PublishedContent }) {
  if (content.kind === 'todo') {
    return (
      <Suspense fallback={<PublishedPlaceholder />}>
        <TodoStaticList tasks={content.tasks} />
      </Suspense>
    );
  }
  if (content.kind === 'text') {
    return (
      <Suspense fallback={<TextLines lines={blockTexts(content.value)} />}>
        <ReaderView value={content.value as Value} />
      </Suspense>
    );
  }
  return (
    <Suspense fallback={<TextLines lines={drawingTexts(content.scene)} />}>
      <PublishedDrawing scene={content.scene} />
    </Suspense>
  );
}

/** What shows when the content's own view fails: its text, or nothing. */
function contentFallback(content: PublishedContent): ReactNode {
  if (content.kind === 'text') return <TextLines lines={blockTexts(content.value)} />;
  if (content.kind === 'todo') return <TextLines lines={content.tasks.map((t) => t.title).filter((t) => t.trim())} />;
  return <TextLines lines={drawingTexts(content.scene)} />;
}

/**
 * A document its reader cannot draw shows as plain text (or nothing) instead
 * of taking the whole page down; the reader's value is already checked, so
 * this is the last line of defence.
 */
class ContentBoundary extends Component<{ fallback: ReactNode; children: ReactNode }, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  render() {
    return this.state.failed ? this.props.fallback : this.props.children;
  }
}

function TextLines({ lines }: { lines: string[] }) {
  return (
    <div className="flex flex-col gap-3 text-[15px] leading-relaxed whitespace-pre-wrap">
      {lines.map((line, i) => <p key={i}>{line}</p>)}
    </div>
  );
}
