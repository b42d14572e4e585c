// Vite plugin that turns the one-page build into the static export: the boot
// scripts inline in the head, a copy of the page in every route folder, the
// not-found page under its three addresses, and preloads of the fonts the
// first paint needs.
import { rmSync } from 'node:fs';
import { resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import react from '@vitejs/plugin-react';
import { build, type Plugin } from 'vite';
import { NOT_FOUND_FOLDERS, ROUTE_FOLDERS } from '../app/routeTable.ts';

const ROOT = resolve(import.meta.dirname, '..');

/** In the order they must run: theme first, then the shell marker, then the redirect. */
export const BOOT_SCRIPTS = ['app/boot/themeBoot.ts', 'app/boot/shellMarker.ts', 'app/boot/signedInRedirect.ts'];

/** Latin subsets of Inter and of IBM Plex Mono 400 and 500, preloaded; the rest load on use. */
const PRELOADED_FONTS = [/\/inter-latin-wght-normal-[^/]*\.woff2$/, /\/ibm-plex-mono-latin-400-normal-[^/]*\.woff2$/, /\/ibm-plex-mono-latin-500-normal-[^/]*\.woff2$/];

export async function bundleBootScript(entry: string): Promise<string> {
  const result = await build({
    configFile: false,
    root: ROOT,
    logLevel: 'silent',
    publicDir: false,
    build: {
      write: false,
      minify: true,
      emptyOutDir: false,
      lib: { entry: resolve(ROOT, entry), formats: ['iife'], name: 'mqBoot' },
    },
  });
  const outputs = (Array.isArray(result) ? result : [result]) as { output: { type: string; code?: string }[] }[];
  const chunk = outputs[0].output.find((o) => o.type === 'chunk');
  if (!chunk?.code) throw new Error(`boot script ${entry} produced no code`);
  // "</script" cannot appear inside an inline script.
  return chunk.code.trim().replace(/<\/script/gi, '<\\/script');
}

/** Inside node_modules so the server bundle finds the packages it leaves external. */
const PRERENDER_DIR = resolve(ROOT, 'node_modules/.prerender');

type Render = (path: string) => Promise<string>;

/** Builds the server entry and gives its render function. */
async function loadRenderer(mode: string): Promise<Render> {
  rmSync(PRERENDER_DIR, { recursive: true, force: true });
  await build({
    configFile: false,
    root: ROOT,
    mode,
    logLevel: 'warn',
    publicDir: false,
    envPrefix: 'SITE_PUBLIC_',
    plugins: [react()],
    build: {
      ssr: resolve(ROOT, 'app/prerender.tsx'),
      outDir: PRERENDER_DIR,
      emptyOutDir: true,
      minify: false,
      rollupOptions: { output: { entryFileNames: 'prerender.mjs' } },
    },
  });
  const module = (await import(`${pathToFileURL(resolve(PRERENDER_DIR, 'prerender.mjs')).href}?t=${Date.now()}`)) as { render: Render };
  return module.render;
}

const ROOT_MARKUP = '<div id="root" class="h-full"></div>';

async function prerenderPage(render: Render, html: string, path: string): Promise<string> {
  if (!html.includes(ROOT_MARKUP)) throw new Error('index.html lost its root element');
  const markup = await render(path);
  return html.replace(ROOT_MARKUP, `<div id="root" class="h-full" data-prerendered="${path}">${markup}</div>`);
}

const notFoundPage = (html: string) =>
  html.replace('</title>', '</title>\n    <meta name="robots" content="noindex" />');

export function staticExport(): Plugin {
  let bootScripts: Promise<string[]> | null = null;
  let mode = 'production';
  return {
    name: 'scribbix-static-export',
    configResolved(config) {
      mode = config.mode;
    },
    async transformIndexHtml() {
      bootScripts ??= Promise.all(BOOT_SCRIPTS.map(bundleBootScript));
      const scripts = await bootScripts;
      return scripts.map((children) => ({ tag: 'script', children, injectTo: 'head' as const }));
    },
    generateBundle: {
      order: 'post',
      async handler(_options, bundle) {
        const page = bundle['index.html'];
        if (!page || page.type !== 'asset') throw new Error('the build produced no index.html');
        const fonts = Object.keys(bundle).filter((name) => PRELOADED_FONTS.some((re) => re.test(`/${name}`)));
        const preloads = fonts
          .map((name) => `<link rel="preload" href="/${name}" as="font" type="font/woff2" crossorigin />`)
          .join('\n    ');
        const html = String(page.source).replace('<!-- font preloads -->', preloads);
        const render = await loadRenderer(mode);
        try {
          for (const folder of ROUTE_FOLDERS) {
            const source = await prerenderPage(render, html, folder ? `/${folder}/` : '/');
            if (folder) this.emitFile({ type: 'asset', fileName: `${folder}/index.html`, source });
            else page.source = source;
          }
          const missing = notFoundPage(await prerenderPage(render, html, '/404/'));
          this.emitFile({ type: 'asset', fileName: '404.html', source: missing });
          for (const folder of NOT_FOUND_FOLDERS) {
            this.emitFile({ type: 'asset', fileName: `${folder}/index.html`, source: missing });
          }
        } finally {
          rmSync(PRERENDER_DIR, { recursive: true, force: true });
        }
      },
    },
  };
}
