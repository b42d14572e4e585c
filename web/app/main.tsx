import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { Landing } from './Landing';

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Landing notFound={location.pathname !== '/' && document.title.startsWith('Not found')} />
  </StrictMode>,
);
