import { Suspense, useSyncExternalStore, type ReactNode } from 'react';

const noSubscription = () => () => {};

/**
 * Pages that read the query string render only in the browser: the exported
 * markup and the hydrating render hold nothing here, so they always agree.
 */
export function QueryBoundary({ children, fallback = null }: { children: ReactNode; fallback?: ReactNode }) {
  const inBrowser = useSyncExternalStore(noSubscription, () => true, () => false);
  return inBrowser ? <Suspense fallback={fallback}>{children}</Suspense> : <>{fallback}</>;
}
