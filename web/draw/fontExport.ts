// Vite plugin: the whiteboard's font files go into the export under
// "/excalidraw/fonts/", so drawings render their text offline and no font is
// ever fetched from a CDN. Emitted as assets, so the service worker keeps them.
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative, resolve, sep } from 'node:path';
import type { Plugin } from 'vite';

const FONTS = resolve(import.meta.dirname, '../node_modules/@excalidraw/excalidraw/dist/prod/fonts');

function filesUnder(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    return entry.isDirectory() ? filesUnder(path) : [path];
  });
}

export function whiteboardFonts(): Plugin {
  return {
    name: 'scribbix-whiteboard-fonts',
    apply: 'build',
    generateBundle() {
      const files = filesUnder(FONTS).filter((f) => f.endsWith('.woff2'));
      if (files.length === 0) throw new Error(`no whiteboard fonts under ${FONTS}`);
      for (const file of files) {
        const fileName = `excalidraw/fonts/${relative(FONTS, file).split(sep).join('/')}`;
        this.emitFile({ type: 'asset', fileName, source: readFileSync(file) });
      }
    },
  };
}
