// Reconnection timing and the cross-tab leadership lock of a note.
export const reconnectDelay = (attempt: number, r = Math.random()) =>
  Math.round(Math.min(30000, 250 * 2 ** attempt) * (0.5 + 0.5 * r));

/** Spread after a likely service restart, so that clients don't all return at once. */
export const stormDelay = (r = Math.random()) => Math.round(1000 + r * 9000);

export const isLikelyDeploy = (uptime: number, code: number) =>
  uptime >= 60000 && (code === 1001 || code === 1006 || code === 1012);

export const noteLockName = (uid: string, noteId: string) => `scribbix:note:${uid}:${noteId}`;

export interface Leadership {
  release(): void;
}

/**
 * Takes the exclusive named lock; `onAcquire` runs once it is granted and the
 * lock is held until `release()`. Without the Web Locks API it runs at once.
 */
export function claimLeadership(name: string, onAcquire: () => void, onRelease: () => void): Leadership {
  let released = false;
  const locks = typeof navigator !== 'undefined' ? navigator.locks : undefined;
  if (!locks) {
    onAcquire();
    return {
      release() {
        if (released) return;
        released = true;
        onRelease();
      },
    };
  }
  const abort = new AbortController();
  let freeLock: (() => void) | null = null;
  locks.request(name, { mode: 'exclusive', signal: abort.signal }, () => {
    if (released) return undefined;
    onAcquire();
    return new Promise<void>((resolve) => {
      freeLock = resolve;
    });
  }).catch(() => {
    // Aborted before it was granted.
  });
  return {
    release() {
      if (released) return;
      released = true;
      abort.abort();
      freeLock?.();
      onRelease();
    },
  };
}
