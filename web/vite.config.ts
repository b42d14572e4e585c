import tailwindcss from '@tailwindcss/vite';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';
import { VitePWA } from 'vite-plugin-pwa';
import { staticExport } from './export/staticExport.ts';
import { whiteboardFonts } from './draw/fontExport.ts';

// Build-time settings are the SITE_PUBLIC_* environment variables.
export default defineConfig({
  plugins: [
    react(),
    tailwindcss(),
    staticExport(),
    whiteboardFonts(),
    // The service worker of the web deployment (frame/serviceWorker.ts registers it).
    VitePWA({
      injectRegister: null,
      manifest: false,
      workbox: {
        // Every file of the export, the lazily loaded editors included, so
        // that any note opens offline; nothing else (the service's API and
        // sockets stay out of every cache).
        globPatterns: ['**/*'],
        // The drawings' CJK font (13 MB in 209 pieces, split by character range)
        // is kept piece by piece as drawings use it, not all at install.
        globIgnores: ['sw.js', 'workbox-*.js', '**/*.map', 'excalidraw/fonts/Xiaolai/**'],
        maximumFileSizeToCacheInBytes: 32 * 1024 * 1024,
        // Pages read their query ("/w/n/?w=…&n=…"): the folder's page answers every query.
        ignoreURLParametersMatching: [/.*/],
        navigateFallback: null,
        runtimeCaching: [{
          urlPattern: ({ url }) => url.pathname.startsWith('/excalidraw/fonts/Xiaolai/'),
          handler: 'CacheFirst',
          options: { cacheName: 'drawing-fonts' },
        }],
        cleanupOutdatedCaches: true,
        clientsClaim: true,
      },
    }),
  ],
  envPrefix: 'SITE_PUBLIC_',
  build: {
    outDir: 'out',
    emptyOutDir: true,
    // The sign-in SDK and the sync client load with every page; the editors are split off.
    chunkSizeWarningLimit: 800,
    // Pre-rendering runs inside the export plugin by design; its share of the build is no news.
    rollupOptions: { checks: { bundlerTimings: false } },
  },
});
