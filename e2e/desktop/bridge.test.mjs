// The shell's page interface, driven in the real executable over the test
// site: globals before page scripts, the command bridge and its permission
// check, events, frames of another origin, the opener and drag regions.
import assert from 'node:assert/strict';
import http from 'node:http';
import { once } from 'node:events';
import path from 'node:path';
import { WebSocketServer } from 'ws';
import { after, before, test } from 'node:test';
import { startDesktop, serveDirectory, waitFor, ROOT } from '../harness/index.mjs';

let app, foreign;

before(async () => {
  app = await startDesktop();
  await waitFor(() => app.exec('return document.readyState === "complete"'), { what: 'the landing page' });
  foreign = await serveDirectory(path.join(ROOT, 'e2e/fixtures/desktop-site'));
});

after(async () => {
  await app?.stop();
  await foreign?.close();
});

test('the global objects are there before the page scripts run, on the bare origin', async () => {
  await waitFor(() => app.exec('return document.readyState === "complete" && window.__moduleLoaded === true'),
    { what: 'the landing page and its module script' });
  const page = await app.exec(`return {
    href: location.href, pathname: location.pathname, secure: window.isSecureContext,
    seenEarly: window.__seenBeforePageScripts,
    internals: typeof window.__VELVO_INTERNALS__.invoke + ' ' + typeof window.__VELVO_INTERNALS__.transformCallback,
    label: window.__VELVO_INTERNALS__.metadata.currentWindow.label,
    unregister: typeof window.__VELVO_EVENT_PLUGIN_INTERNALS__.unregisterListener,
    locks: typeof navigator.locks?.request,
    uuid: typeof crypto.randomUUID,
  }`);
  assert.deepEqual(page, {
    href: 'velvo://localhost/', pathname: '/', secure: true, seenEarly: true,
    internals: 'function function', label: 'main', unregister: 'function', locks: 'function', uuid: 'function',
  });
});

test('fetch and WebSocket reach a service on 127.0.0.1 from the app origin', async () => {
  const seen = {};
  const server = http.createServer((req, res) => {
    seen.origin = req.headers.origin;
    res.writeHead(200, { 'content-type': 'application/json', 'access-control-allow-origin': req.headers.origin ?? '*' });
    res.end('{"hello":"service"}');
  });
  const sockets = new WebSocketServer({ server });
  sockets.on('connection', (socket) => socket.on('message', (data) => socket.send(`echo ${data}`)));
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const base = `127.0.0.1:${server.address().port}`;
  try {
    const result = await app.execAsync(`const done = arguments[1];
      (async () => {
        const body = await (await fetch('http://' + arguments[0] + '/v1/hello')).json();
        const echo = await new Promise((resolve, reject) => {
          const ws = new WebSocket('ws://' + arguments[0] + '/');
          ws.onopen = () => ws.send('ping');
          ws.onmessage = (event) => { resolve(event.data); ws.close(); };
          ws.onerror = () => reject(new Error('socket failed'));
        });
        return { body, echo };
      })().then(done, (error) => done({ error: String(error) }));`, base);
    assert.deepEqual(result, { body: { hello: 'service' }, echo: 'echo ping' });
    assert.equal(seen.origin, 'velvo://localhost');
  } finally {
    sockets.close();
    server.closeAllConnections();
    server.close();
  }
});

test('the app origin answers from the built-in site with its types and the origin header', async () => {
  const answers = await app.execAsync(`const done = arguments[0];
    Promise.all(['/app.js', '/index.html', '/no/such/page', '/foreign/', '/app.js?v=1#x'].map(async (url) => {
      const res = await fetch(url);
      const body = await res.text();
      return [url, res.status, res.headers.get('content-type'), res.headers.get('access-control-allow-origin'), body.length > 0];
    })).then(done, (error) => done(String(error)));`);
  assert.deepEqual(answers, [
    ['/app.js', 200, 'text/javascript', 'velvo://localhost', true],
    ['/index.html', 200, 'text/html', 'velvo://localhost', true],
    ['/no/such/page', 200, 'text/html', 'velvo://localhost', true],
    ['/foreign/', 200, 'text/html', 'velvo://localhost', true],
    ['/app.js?v=1#x', 200, 'text/javascript', 'velvo://localhost', true],
  ]);
});

test('a granted command round-trips and a refused one rejects while the window stays open', async () => {
  assert.deepEqual(await app.invoke('plugin:app|version'), { ok: true, value: '0.0.1' });
  assert.deepEqual(await app.invoke('plugin:deep-link|get_current'), { ok: true, value: null });

  const close = await app.invoke('plugin:window|close', { label: 'main' });
  assert.equal(close.ok, false);
  assert.match(close.error, /not allowed/);
  const unknown = await app.invoke('plugin:shell|execute', { program: 'sh' });
  assert.equal(unknown.ok, false);
  // Still there and answering.
  assert.equal(await app.exec('return document.title'), 'desktop test site');
});

test('an event emitted from the page reaches its listener until it unlistens', async () => {
  const seen = await app.execAsync(`const done = arguments[0];
    const internals = window.__VELVO_INTERNALS__;
    const got = [];
    const handler = internals.transformCallback((event) => got.push(event));
    (async () => {
      const eventId = await internals.invoke('plugin:event|listen', { event: 'page-event', target: { kind: 'Any' }, handler });
      await internals.invoke('plugin:event|emit', { event: 'page-event', payload: { z: 1, a: [2] } });
      await internals.invoke('plugin:event|emit_to', { target: { kind: 'AnyLabel', label: 'main' }, event: 'page-event', payload: 'to main' });
      await internals.invoke('plugin:event|emit_to', { target: { kind: 'AnyLabel', label: 'elsewhere' }, event: 'page-event', payload: 'lost' });
      await new Promise((r) => setTimeout(r, 200));
      window.__VELVO_EVENT_PLUGIN_INTERNALS__.unregisterListener('page-event', eventId);
      await internals.invoke('plugin:event|unlisten', { event: 'page-event', eventId });
      await internals.invoke('plugin:event|emit', { event: 'page-event', payload: 'after' });
      await new Promise((r) => setTimeout(r, 200));
      done({ eventId, got });
    })().catch((error) => done({ error: String(error) }));`);
  assert.equal(seen.error, undefined);
  assert.deepEqual(seen.got, [
    { event: 'page-event', id: seen.eventId, payload: { z: 1, a: [2] } },
    { event: 'page-event', id: seen.eventId, payload: 'to main' },
  ]);
});

test('a page of another origin in a frame cannot reach the bridge at all', async () => {
  const result = await app.execAsync(`const done = arguments[1];
    const internals = window.__VELVO_INTERNALS__;
    const got = [];
    const handler = internals.transformCallback((event) => got.push(event));
    internals.invoke('plugin:event|listen', { event: 'from-frame', target: { kind: 'Any' }, handler }).then(() => {
      window.addEventListener('message', (event) => {
        if (!event.data || !event.data.fromFrame) return;
        setTimeout(() => done({ frame: event.data.fromFrame, got }), 300);
      });
      const frame = document.createElement('iframe');
      frame.src = arguments[0] + '/foreign/';
      document.body.append(frame);
    });`, foreign.url);
  assert.equal(result.frame.origin, foreign.url);
  assert.equal(result.frame.hasVelvo, false);
  assert.equal(result.frame.hasInternals, false);
  // Whatever the frame posts to the message handler is refused and does nothing.
  // WebKit exposes the message handler to every frame: the token is what keeps this one out.
  assert.equal(result.frame.hasHandler, true);
  assert.match(result.frame.reply, /"err"/);
  assert.deepEqual(result.got, []);
  await app.exec('document.querySelector("iframe").remove()');
});

test('the opener opens web links in the system handler, refuses "file:", and leaves the page where it was', async () => {
  const mail = await app.invoke('plugin:opener|open_url', { url: 'mailto:someone@example.com' });
  assert.deepEqual(mail, { ok: true, value: null });
  const file = await app.invoke('plugin:opener|open_url', { url: 'file:///etc/hostname' });
  assert.deepEqual(file, { ok: false, error: 'Not allowed to open url file:///etc/hostname' });

  await app.click(await app.element('#blank-https'));
  await app.click(await app.element('#blank-file'));
  await waitFor(() => app.home.opened().includes('https://example.com/from-link'), { what: 'the link to reach the system handler' });
  await new Promise((r) => setTimeout(r, 300));
  assert.deepEqual(app.home.opened(), ['mailto:someone@example.com', 'https://example.com/from-link']);
  assert.equal(await app.url(), 'velvo://localhost/');
});

test('a mouse-down on a drag region starts a drag; on a button inside it does not', async () => {
  // Record the commands the injected drag-region script sends.
  await app.exec(`window.__sent = [];
    const internals = window.__VELVO_INTERNALS__;
    if (!internals.__recording) {
      const invoke = internals.invoke;
      internals.invoke = (cmd, args, options) => { window.__sent.push(cmd); return invoke(cmd, args, options); };
      internals.__recording = true;
    }`);
  const press = async (css, clicks = 1) => {
    const element = await app.element(css);
    const steps = [{ type: 'pointerMove', origin: { 'element-6066-11e4-a52e-4f735466cecf': element }, x: 0, y: 0 }];
    for (let i = 0; i < clicks; i++) steps.push({ type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 });
    await app.actions([{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: steps }]);
    await app.releaseActions();
    await new Promise((r) => setTimeout(r, 150));
    return app.exec('const sent = window.__sent; window.__sent = []; return sent;');
  };
  assert.deepEqual(await press('#region-button'), []);
  assert.deepEqual(await press('#region'), ['plugin:window|start_dragging']);
  // "true" holds only for the element itself; "deep" for its descendants too.
  assert.deepEqual(await press('#region-text'), []);
  assert.deepEqual(await press('#deep-child'), ['plugin:window|start_dragging']);
  assert.deepEqual(await press('#field'), []);
  // A double press on the region maximises (after the first press's drag).
  assert.deepEqual(await press('#region', 2), ['plugin:window|start_dragging', 'plugin:window|internal_toggle_maximize']);
});
