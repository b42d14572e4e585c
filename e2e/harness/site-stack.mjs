// The test export served against a fresh stack: by the sync service when it
// has been built, otherwise by a static host with the same folder and 404
// rules, beside the Auth emulator.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { E2E_EXPORT, prepareSite, serviceBinaryExists, startStack } from '../../scripts/stack.mjs';
import { serveSite } from './site-server.mjs';

/**
 * Returns { url, stack, stop() } with `url` the origin of the site. `aiBase`
 * points the site's AI providers at a stand-in (harness/ai-providers.mjs).
 */
export async function startSiteStack({ aiBase } = {}) {
  const exportDir = E2E_EXPORT;
  if (!fs.existsSync(path.join(exportDir, 'index.html'))) {
    throw new Error(`No test export at ${exportDir}: run scripts/build-web e2e.`);
  }
  if (serviceBinaryExists()) {
    const stack = await startStack({ testSite: true, aiBase });
    return { url: stack.serviceUrl, stack, stop: () => stack.stop() };
  }
  const stack = await startStack({ withService: false });
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'scribbix-site-'));
  let site;
  try {
    // The static host's own origin stands in for the service and the share origin.
    fs.mkdirSync(path.join(dir, 'site'));
    site = await serveSite(path.join(dir, 'site'));
    prepareSite(exportDir, path.join(dir, 'site'), { serviceUrl: site.url, authHost: stack.authEmulatorHost, aiBase });
  } catch (error) {
    await site?.close();
    await stack.stop();
    fs.rmSync(dir, { recursive: true, force: true });
    throw error;
  }
  return {
    url: site.url,
    stack,
    async stop() {
      await site.close();
      await stack.stop();
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}
