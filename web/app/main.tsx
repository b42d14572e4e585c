import { StrictMode } from 'react';
import { createRoot, hydrateRoot } from 'react-dom/client';
import { createBrowserRouter, matchRoutes, RouterProvider } from 'react-router';
import './globals.css';
import { routes } from './routes';
import { registerServiceWorker } from '../frame/serviceWorker';
import { connectSyncClient } from './syncWiring';

connectSyncClient();
registerServiceWorker();

const router = createBrowserRouter(routes);

const container = document.getElementById('root')!;
const app = (
  <StrictMode>
    <RouterProvider router={router} />
  </StrictMode>
);

/**
 * Exported pages carry the markup of the route they were rendered for. A host
 * may serve one for another address (the desktop shell answers unknown paths
 * with the landing page): then the markup is not this route's, and the page
 * renders afresh instead of hydrating something that cannot match.
 */
function renderedForThisRoute(): boolean {
  const prerendered = container.dataset.prerendered;
  if (prerendered === undefined || !container.firstElementChild) return false;
  const leaf = (path: string) => matchRoutes(routes, path)?.at(-1)?.route;
  return leaf(prerendered) === leaf(window.location.pathname);
}

if (renderedForThisRoute()) {
  hydrateRoot(container, app);
} else {
  container.replaceChildren();
  createRoot(container).render(app);
}
