// The published page's header and loading placeholder; light enough for the
// route table, which shows them while the page's script and query load.
import { Link } from 'react-router';
import { LOGO_PATH } from '../frame/theme/favicon';
import { Skeleton } from '../ui/skeleton';

export function PublishedHeader({ ready = false, logoOnly = false }: { ready?: boolean; logoOnly?: boolean }) {
  return (
    <header className="flex h-11 shrink-0 items-center gap-3 border-b px-4">
      <Link to="/" className="flex items-center gap-2 text-mq-accent" aria-label="scribbix">
        <svg viewBox="0 0 24 24" className="size-5" fill="currentColor" aria-hidden="true"><path fillRule="evenodd" d={LOGO_PATH} /></svg>
        {!logoOnly && <span className="font-mono text-sm font-medium text-foreground">scribbix</span>}
      </Link>
      {!logoOnly && <span className="text-xs text-muted-foreground">published note</span>}
      <div className="flex-1" />
      {ready && <span className="font-mono text-xs text-muted-foreground" data-read-only="">read-only</span>}
    </header>
  );
}

export function PublishedPlaceholder() {
  return (
    <div className="mx-auto flex w-full max-w-[720px] flex-col gap-3 px-8 pt-8" aria-busy="true">
      <Skeleton className="h-5 w-1/2 animate-pulse" />
      <Skeleton className="h-4 w-full animate-pulse" />
      <Skeleton className="h-4 w-2/3 animate-pulse" />
    </div>
  );
}

/** While the address is read: the logo link and the placeholder. */
export function PublishedReading() {
  return (
    <div className="flex min-h-dvh flex-col" data-page="published-note" data-state="loading">
      <PublishedHeader logoOnly />
      <PublishedPlaceholder />
    </div>
  );
}
