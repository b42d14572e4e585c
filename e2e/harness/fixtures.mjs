// Fixture pages: e2e/fixtures/<name>/ holds index.html and main.js, bundled
// with esbuild into a temporary folder so they can import npm packages.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';

const FIXTURES = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../fixtures');

/** Returns the folder holding the built fixture; the caller removes it. */
export async function bundleFixture(name) {
  const src = path.join(FIXTURES, name);
  const out = fs.mkdtempSync(path.join(os.tmpdir(), `scribbix-fixture-${name}-`));
  await build({
    entryPoints: [path.join(src, 'main.js')],
    bundle: true,
    format: 'esm',
    target: 'es2022',
    outfile: path.join(out, 'main.js'),
    logLevel: 'error',
  });
  fs.copyFileSync(path.join(src, 'index.html'), path.join(out, 'index.html'));
  return out;
}
