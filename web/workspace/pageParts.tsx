// Pieces the workspace pages share: loading placeholders and their delay.
import { useEffect, useState } from 'react';
import type { NoteType } from '../sync/records';
import { cn } from '../ui/cn';
import { Skeleton } from '../ui/skeleton';

export const LOADING_DELAY_MS = 150;

/** True once `ms` have passed since mount: placeholders that would only flash stay hidden. */
export function useDelayed(ms = LOADING_DELAY_MS): boolean {
  const [passed, setPassed] = useState(false);
  useEffect(() => {
    const timer = setTimeout(() => setPassed(true), ms);
    return () => clearTimeout(timer);
  }, [ms]);
  return passed;
}

/** The shape of an editor that has not loaded yet. */
/** Three bars standing for a list's rows while it loads. */
export function TodoSkeletonRows() {
  return (
    <div className="flex flex-col">
      {['65%', '45%', '55%'].map((width) => (
        <div key={width} className="flex h-8 items-center gap-3">
          <Skeleton className="size-4 shrink-0 rounded-full" />
          <Skeleton className="h-3" style={{ width }} />
        </div>
      ))}
    </div>
  );
}

export function EditorPlaceholder({ type }: { type: NoteType }) {
  const shown = useDelayed();
  return (
    <div aria-busy="true" data-editor-placeholder={type}
      className={cn('mx-auto w-full max-w-[720px] px-8 pt-6', type === 'todo' && 'max-md:px-3')}>
      {shown && type === 'text' && (
        <div className="flex flex-col gap-3">
          <Skeleton className="h-4 w-3/4" />
          <Skeleton className="h-4 w-full" />
          <Skeleton className="h-4 w-2/3" />
        </div>
      )}
      {shown && type === 'draw' && <Skeleton className="h-[400px] max-h-[60vh] w-full rounded-lg" />}
      {shown && type === 'todo' && <TodoSkeletonRows />}
    </div>
  );
}
