// Deep links handed to the running app (loaded only inside the desktop shell).
import { invoke, velvoInternals, type VelvoEvent } from './internals';

export const DEEP_LINK_EVENT = 'deep-link://new-url';

export async function listen<T>(event: string, handler: (event: VelvoEvent<T>) => void): Promise<() => Promise<void>> {
  const internals = velvoInternals();
  const callbackId = internals.transformCallback(handler as (event: VelvoEvent<unknown>) => void);
  const eventId = await invoke<number>('plugin:event|listen', { event, target: { kind: 'Any' }, handler: callbackId });
  return async () => {
    window.__VELVO_EVENT_PLUGIN_INTERNALS__?.unregisterListener(event, eventId);
    await invoke<void>('plugin:event|unlisten', { event, eventId });
  };
}

/** Calls `callback` with the URLs of every delivery; resolves to the unsubscribe function. */
export function onOpenUrl(callback: (urls: string[]) => void): Promise<() => Promise<void>> {
  return listen<string[]>(DEEP_LINK_EVENT, (event) => callback(Array.isArray(event.payload) ? event.payload : []));
}
