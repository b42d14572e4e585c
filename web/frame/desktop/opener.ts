// Opens a URL outside the web view (loaded only inside the desktop shell).
import { invoke } from './internals';

/** Resolves once the shell has opened it; fails when the shell refuses the URL. */
export async function openUrl(url: string, withApp?: string): Promise<void> {
  await invoke<void>('plugin:opener|open_url', withApp === undefined ? { url } : { url, with: withApp });
}
