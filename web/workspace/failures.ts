// Every failed change of notes, folders or workspaces ends in one toast.
import { useCallback, useState } from 'react';
import { toast } from '../ui/toaster';

const messageOf = (error: unknown): string =>
  error instanceof Error ? error.message : typeof error === 'string' ? error : '';

export function reportFailure(what: string, error: unknown): void {
  console.error(`[workspace] ${what}`, error);
  const message = messageOf(error);
  toast.error(`Couldn't ${what}.`, message ? { description: message } : undefined);
}

/** Busy and error state of one operation for a button or form. */
export function useAction<A extends unknown[]>(operation: (...args: A) => Promise<unknown>) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const reset = useCallback(() => setError(null), []);
  const call = useCallback(async (...args: A): Promise<boolean> => {
    setError(null);
    setBusy(true);
    try {
      await operation(...args);
      return true;
    } catch (failure) {
      setError(messageOf(failure) || 'Something went wrong');
      return false;
    } finally {
      setBusy(false);
    }
  }, [operation]);
  return { busy, error, reset, call };
}
