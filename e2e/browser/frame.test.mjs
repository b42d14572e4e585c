// The application frame in Chromium against the test export: first paint,
// boot redirects, sign-in through the emulator's Google page, the gate of the
// signed-in pages, old addresses, the desktop hand-off and the favicon.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { launchBrowser, signInThroughGooglePage } from '../harness/index.mjs';
import { startSiteStack } from '../harness/site-stack.mjs';

let site, browser;

before(async () => {
  site = await startSiteStack();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await site?.stop();
});

const url = (path) => `${site.url}${path}`;
const pathOf = (page) => { const u = new URL(page.url()); return u.pathname + u.search; };

/** Local storage as it is before any page script runs, on every load of the origin. */
function seedStorage(context, values) {
  return context.addInitScript((entries) => {
    for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
  }, values);
}

/** Records the root element as the body is created and at the first animation frame (before paint). */
function recordFirstPaint(context) {
  return context.addInitScript(() => {
    // At document start there is no root element yet: look it up when recording.
    const snap = (root = document.documentElement) => ({
      dark: root.classList.contains('dark'),
      theme: root.getAttribute('data-theme'),
      vibe: root.getAttribute('data-vibe'),
      contrast: root.getAttribute('data-contrast'),
      accent: root.style.getPropertyValue('--mq-accent'),
      velvo: root.classList.contains('velvo'),
      background: getComputedStyle(root).getPropertyValue('--background').trim(),
    });
    window.__firstPaint = {};
    new MutationObserver((_records, observer) => {
      if (document.body) {
        window.__firstPaint.body = snap();
        observer.disconnect();
      }
    }).observe(document, { childList: true, subtree: true });
    requestAnimationFrame(() => { window.__firstPaint.frame = snap(); });
    // Every later look of the root element, to catch a wrong frame while the app hydrates.
    window.__looks = [];
    new MutationObserver(() => {
      const look = JSON.stringify(snap());
      if (window.__looks.at(-1) !== look) window.__looks.push(look);
    }).observe(document, { attributes: true, subtree: true, attributeFilter: ['class', 'data-theme', 'data-vibe', 'data-contrast', 'style'] });
  });
}

/** The distinct looks the root element had after the boot script, as objects. */
const laterLooks = (page) => page.evaluate(() => window.__looks.map((look) => JSON.parse(look)));

async function firstPaint(page) {
  await page.waitForFunction(() => window.__firstPaint?.frame && window.__firstPaint?.body);
  return page.evaluate(() => window.__firstPaint);
}

describe('first paint', () => {
  const cases = [
    {
      name: 'system mode follows a light preference',
      scheme: 'light', storage: {},
      want: { dark: false, theme: 'light', vibe: null, contrast: null, accent: '', background: '#fff' },
    },
    {
      name: 'system mode follows a dark preference',
      scheme: 'dark', storage: {},
      want: { dark: true, theme: 'dark', vibe: null, contrast: null, accent: '', background: '#0a0a0a' },
    },
    {
      name: 'old theme "dim" paints dusk dark under a light preference',
      scheme: 'light', storage: { 'memoquay-mode': 'dim' },
      want: { dark: true, theme: 'dark', vibe: 'dusk', contrast: null, background: '#121520' },
    },
    {
      name: 'the cached workspace vibe wins over the personal one, with the personal accent',
      scheme: 'dark',
      storage: {
        'memoquay-mode': 'light', 'memoquay-vibe': 'paper', 'memoquay-accent': 'rose', 'memoquay-contrast': 'high',
        'memoquay-vibe-ws': JSON.stringify({ ws: 'w1', vibe: { v: 1, preset: 'cyber', tune: { accent: 'lime' } } }),
      },
      want: { dark: false, theme: 'light', vibe: 'cyber', contrast: 'high', accent: 'rgb(231,0,11)', background: '#eef6ef' },
    },
  ];
  for (const { name, scheme, storage, want } of cases) {
    test(name, async () => {
      const context = await browser.newUser({ colorScheme: scheme });
      await seedStorage(context, storage);
      await recordFirstPaint(context);
      const page = await context.newPage();
      await page.goto(url('/'));
      const seen = await firstPaint(page);
      for (const moment of ['body', 'frame']) {
        for (const [key, value] of Object.entries(want)) {
          assert.equal(seen[moment][key], value, `${key} at ${moment}`);
        }
        assert.equal(seen[moment].velvo, false, 'no desktop marker in a browser');
      }
      // The app takes over (hydration, providers) without ever showing another look.
      await page.waitForLoadState('networkidle');
      for (const look of await laterLooks(page)) {
        for (const key of ['dark', 'theme', 'vibe', 'contrast', 'background']) {
          assert.equal(look[key], want[key], `${key} after the app took over`);
        }
      }
      await context.close();
    });
  }

  test('inside the desktop shell the root is marked before paint and the download line hides', async () => {
    const context = await browser.newUser();
    await context.addInitScript(() => { window.__VELVO__ = {}; });
    await recordFirstPaint(context);
    const page = await context.newPage();
    await page.goto(url('/'));
    assert.equal((await firstPaint(page)).body.velvo, true);
    assert.equal(await page.getByText('Prefer a window of its own?').isVisible(), false);
    await context.close();
  });
});

describe('signed-in flows', () => {
  let context, page;

  before(async () => {
    context = await browser.newUser();
    page = await context.newPage();
  });

  after(async () => context?.close());

  test('signing in from the landing page reaches /notes', async () => {
    await page.goto(url('/'));
    await page.getByRole('button', { name: 'Continue with Google' }).waitFor();
    await signInThroughGooglePage(page, () => page.getByRole('button', { name: 'Continue with Google' }).click(), {
      email: 'ada.lovelace@example.com', name: 'Ada Lovelace',
    });
    await page.waitForURL((u) => u.pathname === '/notes' || u.pathname === '/notes/');
    assert.equal(await page.evaluate(() => localStorage.getItem('memoquay-signed-in')), 'true');
    await page.locator('[data-page="notes"], [data-page="workspace"]').first().waitFor();
  });

  test('"/" with the session hint lands on /notes/ without a history entry', async () => {
    const fresh = await context.newPage();
    await fresh.goto(url('/'));
    assert.equal(pathOf(fresh), '/notes/');
    assert.equal(await fresh.evaluate(() => history.length), 2, 'about:blank and /notes/ only');
    // With the workspaces loaded, /notes/ goes on to the active workspace's page
    // (replacing itself), so either page may be the one showing.
    await fresh.locator('[data-page="notes"], [data-page="workspace"]').first().waitFor();
    await fresh.close();
  });

  test('old path-style addresses on the not-found page are replaced by their query form', async () => {
    const cases = [
      ['/w/abc/n/def/', '/w/n/?w=abc&n=def', 'note'],
      ['/w/abc/', '/w/?w=abc', 'workspace'],
      ['/w/abc/settings', '/w/settings/?w=abc', 'workspace-settings'],
      ['/w/a%20b/n/c%2Fd', '/w/n/?w=a%20b&n=c%2Fd', 'note'],
      ['/p/x/y', '/p/?u=x&n=y', 'published-note'],
    ];
    for (const [from, to, pageName] of cases) {
      const tab = await context.newPage();
      const response = await tab.goto(url(from));
      assert.equal(response.status(), 404, `${from} is not a page of the export`);
      await tab.waitForURL((u) => u.pathname + u.search === to);
      await tab.locator(`[data-page="${pageName}"]`).waitFor();
      assert.equal(await tab.evaluate(() => history.length), 2, `${from} left no history entry`);
      await tab.close();
    }
  });

  test('an unknown address shows the calm not-found page', async () => {
    const tab = await context.newPage();
    const response = await tab.goto(url('/no/such/page'));
    assert.equal(response.status(), 404);
    await tab.getByText('Nothing at this address.').waitFor();
    assert.equal(await tab.locator('meta[name="robots"]').getAttribute('content'), 'noindex');
    await tab.getByRole('link', { name: 'Back to your notes' }).click();
    await tab.waitForURL((u) => u.pathname === '/notes' || u.pathname === '/notes/');
    await tab.close();
  });
});

test('a session hint other than "true" leaves "/" alone', async () => {
  const context = await browser.newUser();
  await seedStorage(context, { 'memoquay-signed-in': 'yes' });
  const page = await context.newPage();
  await page.goto(url('/'));
  await page.getByRole('button', { name: 'Continue with Google' }).waitFor();
  assert.equal(pathOf(page), '/');
  await context.close();
});

test('AuthGate sends a signed-out visitor to "/"', async () => {
  const context = await browser.newUser();
  await seedStorage(context, { 'memoquay-signed-in': 'true' });
  const page = await context.newPage();
  await page.goto(url('/w/n/?w=a&n=b'));
  await page.waitForURL((u) => u.pathname === '/');
  await page.getByRole('button', { name: 'Continue with Google' }).waitFor();
  assert.equal(await page.evaluate(() => localStorage.getItem('memoquay-signed-in')), null);
  assert.equal(await page.evaluate(() => history.length), 2, 'the gated page was replaced');
  await context.close();
});

test('/desktop-auth/ signs in and hands the token to the app through the deep link', async () => {
  const context = await browser.newUser();
  // The browser would ask to open the app; the test catches the navigation instead.
  await context.addInitScript(() => {
    navigation.addEventListener('navigate', (event) => {
      if (event.destination.url.startsWith('scribbix:')) {
        window.__deepLink = event.destination.url;
        event.preventDefault();
      }
    });
  });
  const page = await context.newPage();
  await page.goto(url('/desktop-auth/?state=x'));
  await page.getByText('Sign in to the desktop app').waitFor();
  await signInThroughGooglePage(page, () => page.getByRole('button', { name: 'Continue with Google' }).click(), {
    email: 'grace@example.com', name: 'Grace Hopper',
  });
  const link = await (await page.waitForFunction(() => window.__deepLink)).jsonValue();
  const parsed = new URL(link);
  assert.equal(parsed.protocol, 'scribbix:');
  assert.equal(parsed.host, 'auth');
  assert.equal(parsed.searchParams.get('state'), 'x');
  assert.ok(parsed.searchParams.get('idToken'), 'carries the Google ID token');
  await page.getByText("You're signed in. Return to the scribbix app — this tab can be closed.").waitFor();
  await context.close();
});

test('/desktop-auth/ without a state explains itself', async () => {
  const context = await browser.newUser();
  const page = await context.newPage();
  await page.goto(url('/desktop-auth/'));
  await page.getByText('This page only works when the scribbix desktop app opens it — start sign-in from the app instead.').waitFor();
  assert.equal(await page.getByRole('button').count(), 0);
  await context.close();
});

test('the favicon takes the accent and keeps it when a static icon is re-inserted', async () => {
  const context = await browser.newUser({ colorScheme: 'light' });
  await seedStorage(context, { 'memoquay-accent': 'rose' });
  const page = await context.newPage();
  await page.goto(url('/p/?u=x&n=y'));
  const lastIcon = () => page.evaluate(() => {
    const icons = [...document.head.querySelectorAll('link[rel~="icon"]')];
    const last = icons.at(-1);
    return { marked: last.hasAttribute('data-mq-favicon'), href: decodeURIComponent(last.getAttribute('href')) };
  });
  await page.waitForFunction(() => document.head.querySelector('link[data-mq-favicon]'));
  let icon = await lastIcon();
  assert.equal(icon.marked, true);
  assert.match(icon.href, /fill="rgb\(231,0,11\)"/);

  await page.evaluate(() => {
    const link = document.createElement('link');
    link.rel = 'icon';
    link.href = '/icon?v=2';
    document.head.appendChild(link);
  });
  await page.waitForFunction(() => [...document.head.querySelectorAll('link[rel~="icon"]')].at(-1).hasAttribute('data-mq-favicon'));
  icon = await lastIcon();
  assert.match(icon.href, /rgb\(231,0,11\)/);
  assert.equal(await page.locator('link[data-mq-favicon]').count(), 1);
  await context.close();
});

test('desktop hand-off: the app opens the browser page, and the deep link it returns signs the app in once', async () => {
  // The app: a page with a stand-in for the desktop shell's bridge.
  const app = await browser.newUser();
  await app.addInitScript(() => {
    const shell = { opened: [], handlers: {}, listens: [], next: 1 };
    window.__shell = shell;
    window.__VELVO__ = {};
    window.__VELVO_INTERNALS__ = {
      async invoke(command, args) {
        if (command === 'plugin:opener|open_url') shell.opened.push(args.url);
        if (command === 'plugin:event|listen') { shell.listens.push(args); return 7; }
        return null;
      },
      transformCallback(fn) { const id = shell.next++; shell.handlers[id] = fn; return id; },
      metadata: { currentWindow: { label: 'main' } },
    };
    window.__deliver = (urls) => {
      const listen = shell.listens.find((l) => l.event === 'deep-link://new-url');
      shell.handlers[listen.handler]({ id: 7, payload: urls });
    };
  });
  const appPage = await app.newPage();
  await appPage.goto(url('/'));
  await appPage.waitForFunction(() => window.__shell.listens.some((l) => l.event === 'deep-link://new-url'));
  const button = appPage.getByRole('button', { name: 'Continue with Google' });
  await button.click();
  await appPage.waitForFunction(() => window.__shell.opened.length === 1);
  const opened = new URL(await appPage.evaluate(() => window.__shell.opened[0]));
  assert.equal(opened.origin + opened.pathname, url('/desktop-auth/'));
  const state = opened.searchParams.get('state');
  assert.match(state, /^[0-9a-f]{32}$/);
  await button.waitFor(); // busy ended once the browser was asked to open; the landing page stays
  assert.equal(await button.isEnabled(), true);
  assert.equal(pathOf(appPage), '/');

  // The system browser: signs in on the hand-off page and produces the deep link.
  const web = await browser.newUser();
  await web.addInitScript(() => {
    navigation.addEventListener('navigate', (event) => {
      if (event.destination.url.startsWith('scribbix:')) {
        window.__deepLink = event.destination.url;
        event.preventDefault();
      }
    });
  });
  const webPage = await web.newPage();
  await webPage.goto(opened.href);
  await signInThroughGooglePage(webPage, () => webPage.getByRole('button', { name: 'Continue with Google' }).click(), {
    email: 'linus@example.com', name: 'Linus Pauling',
  });
  const link = await (await webPage.waitForFunction(() => window.__deepLink)).jsonValue();
  await web.close();

  // A link with another state, or another scheme, is ignored without a message.
  const forged = new URL(link);
  forged.searchParams.set('state', '0'.repeat(32));
  await appPage.evaluate((urls) => window.__deliver(urls), [forged.href, link.replace(/^scribbix:/, 'https:')]);
  await appPage.waitForTimeout(500);
  assert.equal(pathOf(appPage), '/');

  await appPage.evaluate((urls) => window.__deliver(urls), [link]);
  await appPage.waitForURL((u) => u.pathname === '/notes' || u.pathname === '/notes/');
  assert.equal(await appPage.evaluate(() => localStorage.getItem('memoquay-signed-in')), 'true');

  // The same link again is not accepted a second time: no sign-in attempt, no toast.
  await appPage.evaluate((urls) => window.__deliver(urls), [link]);
  await appPage.waitForTimeout(500);
  assert.equal(await appPage.getByText('Could not sign in').count(), 0);
  await app.close();
});

test('every route of the table is a pre-rendered page with the boot scripts inline, in order', async () => {
  const routes = ['/', '/notes/', '/w/', '/w/n/', '/w/settings/', '/settings/', '/p/', '/desktop-auth/', '/404/', '/_not-found/'];
  for (const route of routes) {
    for (const path of route === '/' ? ['/'] : [route, route.slice(0, -1)]) {
      const response = await fetch(url(path));
      assert.equal(response.status, 200, path);
      const html = await response.text();
      const head = html.slice(0, html.indexOf('</head>'));
      const inline = [...head.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1]);
      assert.equal(inline.length, 3, `${path}: three inline boot scripts`);
      assert.match(inline[0], /memoquay-vibe-ws/, `${path}: the theme script first`);
      assert.match(inline[1], /__VELVO__/, `${path}: then the desktop marker`);
      assert.match(inline[2], /memoquay-signed-in/, `${path}: then the signed-in redirect`);
      assert.match(html, /<title>scribbix — a scratch buffer that syncs<\/title>/);
      assert.match(html, /<link rel="icon" href="\/icon\?v=\d+" type="image\/svg\+xml" sizes="32x32"/);
      assert.match(html, /<html lang="en" class="dark [^"]*" data-theme="dark">/);
      const folder = route === '/404/' || route === '/_not-found/' ? '/404/' : route;
      assert.ok(html.includes(`<div id="root" class="h-full" data-prerendered="${folder}"><`), `${path}: pre-rendered markup`);
      assert.equal(/name="robots" content="noindex"/.test(html), route === '/404/' || route === '/_not-found/', `${path}: robots`);
    }
  }
  const missing = await fetch(url('/no/such/page'));
  assert.equal(missing.status, 404);
  assert.match(await missing.text(), /name="robots" content="noindex"/);
  const icon = await fetch(url('/icon'));
  assert.equal(icon.status, 200);
  assert.match(await icon.text(), /^<svg [^>]*width="32" height="32"[\s\S]*rgb\(21,93,252\)[\s\S]*rgb\(143,198,255\)/);
});

test('pages hydrate their pre-rendered markup without errors', async () => {
  const context = await browser.newUser();
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error' && !/status of 404/.test(message.text())) problems.push(message.text());
  });
  for (const path of ['/', '/desktop-auth/?state=x', '/desktop-auth/', '/p/?u=a&n=b', '/w/n/?w=a&n=b', '/no/such/page']) {
    await page.goto(url(path));
    await page.waitForLoadState('networkidle');
  }
  assert.deepEqual(problems, []);
  await context.close();
});

test('an unknown path answered with the landing page (as the desktop shell does) renders the not-found view cleanly', async () => {
  const { serveSite } = await import('../harness/site-server.mjs');
  const { E2E_EXPORT } = await import('../../scripts/stack.mjs');
  const shellLike = await serveSite(E2E_EXPORT, { unknown: 'landing' });
  const context = await browser.newUser();
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  page.on('console', (message) => { if (message.type() === 'error') problems.push(message.text()); });
  try {
    const response = await page.goto(`${shellLike.url}/nowhere`);
    assert.equal(response.status(), 200);
    await page.getByText('Nothing at this address.').waitFor();
    assert.equal(await page.getByText('Continue with Google').count(), 0);
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
    await shellLike.close();
  }
});

test('with local storage refused, pages still load in the markup\'s dark look and "/" stays', async () => {
  const context = await browser.newUser({ colorScheme: 'light' });
  await context.addInitScript(() => {
    Object.defineProperty(window, 'localStorage', { get() { throw new DOMException('denied', 'SecurityError'); } });
  });
  await recordFirstPaint(context);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(url('/'));
  const seen = await firstPaint(page);
  assert.equal(seen.body.dark, true);
  assert.equal(seen.body.theme, 'dark');
  await page.getByRole('button', { name: 'Continue with Google' }).waitFor();
  assert.equal(pathOf(page), '/');
  assert.deepEqual(errors, []);
  await context.close();
});
