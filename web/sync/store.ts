import { useSyncExternalStore } from 'react';

/**
 * One observable value. Views read it through `useStore`; the owner of the
 * state calls `set`. Setting the identical value notifies nobody.
 */
export class WritableStore<T> {
  private value: T;
  private readonly listeners = new Set<() => void>();

  constructor(initial: T) {
    this.value = initial;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  getSnapshot = (): T => this.value;

  set(value: T): void {
    if (Object.is(value, this.value)) return;
    this.value = value;
    for (const listener of [...this.listeners]) listener();
  }
}

/** Reads a store and re-renders on change (the server snapshot is the same value). */
export function useStore<T>(store: WritableStore<T>): T {
  return useSyncExternalStore(store.subscribe, store.getSnapshot, store.getSnapshot);
}
