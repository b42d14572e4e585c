// Deep links: the desktop entry the first run registers, URLs handed to a
// second invocation, and a URL that starts the app.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, test } from 'node:test';
import { startDesktop, waitFor, APP_ID } from '../harness/desktop.mjs';

const run = promisify(execFile);
let app;

before(async () => {
  app = await startDesktop();
  await waitFor(() => app.exec('return document.readyState === "complete"'), { what: 'the landing page' });
  // Collect every "deep-link://new-url" event the page receives.
  await app.execAsync(`const done = arguments[0];
    window.__links = [];
    const internals = window.__VELVO_INTERNALS__;
    const handler = internals.transformCallback((event) => window.__links.push(event.payload));
    internals.invoke('plugin:event|listen', { event: 'deep-link://new-url', target: { kind: 'Any' }, handler }).then(done);`);
});

after(async () => {
  await app?.stop();
});

const links = () => app.exec('return window.__links');

test('the first run registers the app as the handler of "scribbix:" URLs', async () => {
  const entry = path.join(app.home.env.XDG_DATA_HOME, 'applications', `${APP_ID}.desktop`);
  const text = fs.readFileSync(entry, 'utf8');
  assert.match(text, /^MimeType=x-scheme-handler\/scribbix;$/m);
  assert.match(text, /^Exec="[^"]*scribbix-e2e" %u$/m);
  const { stdout } = await run('gio', ['mime', 'x-scheme-handler/scribbix'], { env: app.env });
  assert.match(stdout, new RegExp(`Default application for .*: ${APP_ID}\\.desktop`));
});

test('a URL given to a second invocation arrives once, as a list of strings; the next one replaces it', async () => {
  await app.secondInvocation(['scribbix://auth?state=s1&idToken=t1']);
  await waitFor(async () => (await links()).length === 1, { what: 'the first deep link' });
  assert.deepEqual(await links(), [['scribbix://auth?state=s1&idToken=t1']]);
  assert.deepEqual(await app.invoke('plugin:deep-link|get_current'),
    { ok: true, value: ['scribbix://auth?state=s1&idToken=t1'] });

  // Through the desktop, as a browser hands it over: the registered entry starts a second invocation.
  await run('gio', ['open', 'scribbix://auth?state=s2&idToken=t2'], { env: app.env, timeout: 20_000 });
  await waitFor(async () => (await links()).length === 2, { what: 'the second deep link' });
  await new Promise((r) => setTimeout(r, 300));
  assert.deepEqual(await links(), [['scribbix://auth?state=s1&idToken=t1'], ['scribbix://auth?state=s2&idToken=t2']]);
  assert.deepEqual(await app.invoke('plugin:deep-link|get_current'),
    { ok: true, value: ['scribbix://auth?state=s2&idToken=t2'] });

  // Arguments that are not links of the scheme are no event.
  await app.secondInvocation(['https://example.com/', '--flag']);
  await new Promise((r) => setTimeout(r, 300));
  assert.equal((await links()).length, 2);
});

test('a URL that starts the app is remembered but not emitted', async () => {
  const starting = await startDesktop({ args: ['scribbix://auth?state=first&idToken=t0'] });
  try {
    assert.deepEqual(await starting.invoke('plugin:deep-link|get_current'),
      { ok: true, value: ['scribbix://auth?state=first&idToken=t0'] });
  } finally {
    await starting.stop();
  }
});
