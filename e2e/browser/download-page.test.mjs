// The download page of the web deployment, in Chromium against the real
// service serving the export: nothing published yet, a list that is not valid
// (and "Try again" once it is fixed), and the packages with their sizes and
// sums, whose links download exactly the published bytes. The landing page's
// link leads there.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launchBrowser } from '../harness/index.mjs';
import { startSiteStack } from '../harness/site-stack.mjs';

let site, browser, downloads;

before(async () => {
  site = await startSiteStack();
  browser = await launchBrowser();
  downloads = path.join(site.stack.staticDir, 'downloads');
});

after(async () => {
  await browser?.close();
  await site?.stop();
});

function publish(files, manifest) {
  fs.rmSync(downloads, { recursive: true, force: true });
  fs.mkdirSync(downloads, { recursive: true });
  for (const [name, bytes] of Object.entries(files)) fs.writeFileSync(path.join(downloads, name), bytes);
  if (manifest) fs.writeFileSync(path.join(downloads, 'manifest.json'), JSON.stringify(manifest));
}

const entry = (name, file, bytes) => ({
  name, version: '1.2.3', architecture: 'amd64', summary: `${name} summary`, file,
  size: bytes.length, sha256: crypto.createHash('sha256').update(bytes).digest('hex'),
});

describe('download page', () => {
  test('the landing page links to it; with nothing published it says so', async () => {
    publish({});
    const page = await (await browser.newUser()).newPage();
    await page.goto(`${site.url}/`);
    await page.getByRole('link', { name: 'Download for Mac' }).click();
    await page.waitForURL(/\/download\/?$/);
    await page.getByText('No packages are published here yet.').waitFor();
    await page.context().close();
  });

  test('an invalid list shows why, and "Try again" reads it again', async () => {
    const app = crypto.randomBytes(3000);
    publish({ 'scribbix_1.2.3_amd64.deb': app },
      { version: '1.2.3', packages: [{ ...entry('scribbix', '../scribbix_1.2.3_amd64.deb', app) }] });
    const page = await (await browser.newUser()).newPage();
    await page.goto(`${site.url}/download`);
    await page.getByRole('alert').filter({ hasText: 'is not a package file name' }).waitFor();
    assert.equal(await page.locator('[data-package]').count(), 0);

    publish({ 'scribbix_1.2.3_amd64.deb': app }, { version: '1.2.3', packages: [entry('scribbix', 'scribbix_1.2.3_amd64.deb', app)] });
    await page.getByRole('button', { name: 'Try again' }).click();
    await page.locator('[data-package="scribbix"]').waitFor();
    await page.context().close();
  });

  test('each package with its size and SHA-256, downloading exactly the published bytes', async () => {
    const app = crypto.randomBytes(1_234_567);
    const service = crypto.randomBytes(2048);
    const manifest = {
      version: '1.2.3',
      packages: [entry('scribbix-sync', 'scribbix-sync_1.2.3_amd64.deb', service), entry('scribbix', 'scribbix_1.2.3_amd64.deb', app)],
    };
    publish({ 'scribbix_1.2.3_amd64.deb': app, 'scribbix-sync_1.2.3_amd64.deb': service }, manifest);
    const page = await (await browser.newUser({ acceptDownloads: true })).newPage();
    await page.goto(`${site.url}/download`);
    await page.getByRole('heading', { name: /Download for Linux · version 1\.2\.3/ }).waitFor();

    const rows = page.locator('[data-package]');
    assert.deepEqual(await rows.evaluateAll((els) => els.map((el) => el.getAttribute('data-package'))), ['scribbix-sync', 'scribbix']);
    const row = page.locator('[data-package="scribbix"]');
    assert.equal(await row.locator('[data-field="size"]').innerText(), '1.2 MB');
    assert.equal(await row.locator('[data-field="sha256"]').innerText(), manifest.packages[1].sha256);
    assert.match(await page.locator('code').filter({ hasText: 'sudo apt install ./scribbix_1.2.3_amd64.deb' }).innerText(),
      /sha256sum scribbix_1\.2\.3_amd64\.deb/);

    const [download] = await Promise.all([page.waitForEvent('download'), row.getByRole('link', { name: 'Download' }).click()]);
    assert.equal(download.suggestedFilename(), 'scribbix_1.2.3_amd64.deb');
    const saved = fs.readFileSync(await download.path());
    assert.equal(crypto.createHash('sha256').update(saved).digest('hex'), manifest.packages[1].sha256);
    await page.context().close();
  });
});
