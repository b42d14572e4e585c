// The whiteboard component alone, given a scene and nothing else: no sync, no
// presence, no app around it. The floor the drawing view is measured against,
// with the settings the drawing view gives it (light theme, collaboration
// mode, the same menus and tools, the same page styles).
import '@excalidraw/excalidraw/index.css';
import '../../../web/draw/view/drawing.css';
import { Excalidraw } from '@excalidraw/excalidraw';
import { createElement } from 'react';
import { createRoot } from 'react-dom/client';

const CANVAS_ACTIONS = {
  changeViewBackgroundColor: false, clearCanvas: false, export: false, loadScene: false,
  saveToActiveFile: false, saveAsImage: false, toggleTheme: null,
};

const { elements, width, height } = await (await fetch('scene.json')).json();
const host = document.getElementById('board');
host.style.width = `${width}px`;
host.style.height = `${height}px`;
window.__bench = { ...(window.__bench ?? {}), api: null };
createRoot(host).render(createElement(Excalidraw, {
  initialData: { elements, appState: { viewBackgroundColor: 'transparent' } },
  excalidrawAPI: (api) => { window.__bench.api = api; },
  theme: 'light',
  viewModeEnabled: false,
  isCollaborating: true,
  UIOptions: { canvasActions: CANVAS_ACTIONS, tools: { image: true } },
  onPointerUpdate: () => {},
  onChange: (els) => {
    const live = els.filter((e) => !e.isDeleted).length;
    host.dataset.shapes = String(live);
  },
}));
