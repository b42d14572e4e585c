// The desktop shell's injected globals, as far as the pages use them.

export interface VelvoEvent<T> {
  id: number;
  event?: string;
  payload: T;
}

interface VelvoInternals {
  invoke<T = unknown>(command: string, args?: Record<string, unknown>, options?: unknown): Promise<T>;
  transformCallback(fn: (event: VelvoEvent<unknown>) => void, once?: boolean): number;
  metadata: { currentWindow: { label: string } };
}

interface VelvoEventInternals {
  unregisterListener(event: string, eventId: number): void;
}

declare global {
  interface Window {
    __VELVO__?: unknown;
    __VELVO_INTERNALS__?: VelvoInternals;
    __VELVO_EVENT_PLUGIN_INTERNALS__?: VelvoEventInternals;
  }
}

export function velvoInternals(): VelvoInternals {
  const internals = window.__VELVO_INTERNALS__;
  if (!internals) throw new Error('The desktop bridge is not available here.');
  return internals;
}

export const invoke = <T = unknown>(command: string, args?: Record<string, unknown>) =>
  velvoInternals().invoke<T>(command, args);
