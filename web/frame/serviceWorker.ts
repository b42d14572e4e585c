// The web deployment opens offline like the desktop app: a service worker
// (made at build time by vite-plugin-pwa) keeps the export's own files, taken
// at install and refreshed in the background; a new version waits until every
// tab of the old one has closed. The service's API and sockets never pass
// through its cache. The desktop app serves its built-in site itself (and its
// scheme refuses service workers), so it registers none.
import { isVelvo } from './desktop/bridge';

export const SERVICE_WORKER_URL = '/sw.js';

export function registerServiceWorker(): void {
  if (isVelvo || import.meta.env.DEV || typeof navigator === 'undefined' || !('serviceWorker' in navigator)) return;
  const register = () => {
    navigator.serviceWorker.register(SERVICE_WORKER_URL, { scope: '/' }).catch((error: unknown) => {
      console.warn('[sync] the offline copy of the app could not be installed', error);
    });
  };
  if (document.readyState === 'complete') register();
  else window.addEventListener('load', register, { once: true });
}
