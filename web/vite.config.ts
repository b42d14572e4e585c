import tailwindcss from '@tailwindcss/vite';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';
import { staticExport } from './export/staticExport.ts';

// Build-time settings are the SITE_PUBLIC_* environment variables.
export default defineConfig({
  plugins: [react(), tailwindcss(), staticExport()],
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
