import { StrictMode } from 'react';
import { createRoot, hydrateRoot } from 'react-dom/client';
import { createBrowserRouter, RouterProvider } from 'react-router';
import './globals.css';
import { routes } from './routes';
import { connectSyncClient } from './syncWiring';

connectSyncClient();

const router = createBrowserRouter(routes);

const container = document.getElementById('root')!;
const app = (
  <StrictMode>
    <RouterProvider router={router} />
  </StrictMode>
);
// Exported pages carry their pre-rendered frame; a dev server page does not.
if (container.firstElementChild) hydrateRoot(container, app);
else createRoot(container).render(app);
