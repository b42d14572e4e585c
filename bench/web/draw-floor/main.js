// The whiteboard component alone, given a scene and nothing else: no sync, no
// presence, no app around it. The floor the drawing view is measured against.
import '@excalidraw/excalidraw/index.css';
import { Excalidraw } from '@excalidraw/excalidraw';
import { createElement } from 'react';
import { createRoot } from 'react-dom/client';

const { elements, width, height } = await (await fetch('scene.json')).json();
const host = document.getElementById('board');
host.style.width = `${width}px`;
host.style.height = `${height}px`;
window.__bench = { ...(window.__bench ?? {}), api: null };
createRoot(host).render(createElement(Excalidraw, {
  initialData: { elements, appState: { viewBackgroundColor: 'transparent' } },
  excalidrawAPI: (api) => { window.__bench.api = api; },
  onChange: (els) => {
    const live = els.filter((e) => !e.isDeleted).length;
    host.dataset.shapes = String(live);
  },
}));
