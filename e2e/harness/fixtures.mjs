// Fixture pages: e2e/fixtures/<name>/ holds index.html and main.js, bundled
// with esbuild into a temporary folder so they can import npm packages.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';

const FIXTURES = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../fixtures');

/**
 * Returns the folder holding the built fixture; the caller removes it.
 * `packagesFrom`: a folder whose node_modules answers every package import, so
 * a fixture that drives web/ modules shares their single copy of each package.
 */
export async function bundleFixture(name, { packagesFrom } = {}) {
  const src = path.join(FIXTURES, name);
  const out = fs.mkdtempSync(path.join(os.tmpdir(), `scribbix-fixture-${name}-`));
  await build({
    entryPoints: [path.join(src, 'main.js')],
    bundle: true,
    format: 'esm',
    target: 'es2022',
    outfile: path.join(out, 'main.js'),
    logLevel: 'error',
    plugins: packagesFrom ? [packagesFromPlugin(path.resolve(packagesFrom))] : [],
  });
  fs.copyFileSync(path.join(src, 'index.html'), path.join(out, 'index.html'));
  return out;
}

function packagesFromPlugin(resolveDir) {
  return {
    name: 'packages-from',
    setup(build) {
      build.onResolve({ filter: /^[^./]/ }, async (args) => {
        if (args.pluginData?.fromPackagesPlugin) return undefined;
        const result = await build.resolve(args.path, {
          kind: args.kind, resolveDir, pluginData: { fromPackagesPlugin: true },
        });
        return result.errors.length ? undefined : { path: result.path };
      });
    },
  };
}
