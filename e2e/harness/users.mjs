// Signed-in users made through the Firebase Auth emulator.
import { randomBytes } from 'node:crypto';

let counter = 0;

/**
 * A Google-provider account made through the emulator's REST interface, as a
 * Google sign-in would make it (verified e-mail, provider google.com).
 * Returns { uid, idToken, refreshToken, email, name, picture }.
 */
export async function signIn(stack, { email, name, picture } = {}) {
  const tag = `${process.pid}-${++counter}-${randomBytes(3).toString('hex')}`;
  email ??= `user-${tag}@example.com`;
  name ??= `Test User ${counter}`;
  const googleSub = randomBytes(8).toString('hex');
  const claims = { sub: googleSub, email, email_verified: true, name, ...(picture ? { picture } : {}) };
  const postBody = new URLSearchParams({ id_token: JSON.stringify(claims), providerId: 'google.com' }).toString();
  const res = await fetch(
    `${stack.authUrl}/identitytoolkit.googleapis.com/v1/accounts:signInWithIdp?key=fake-api-key`,
    {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ postBody, requestUri: 'http://localhost', returnSecureToken: true, returnIdpCredential: true }),
    },
  );
  const body = await res.json();
  if (!res.ok) throw new Error(`emulator sign-in failed: ${JSON.stringify(body)}`);
  return {
    uid: body.localId,
    idToken: body.idToken,
    refreshToken: body.refreshToken,
    email,
    name,
    picture: picture ?? null,
  };
}

/**
 * Signs in for real through the emulator's Google sign-in page, which the
 * Firebase SDK opens as a pop-up when `trigger` (an async function that clicks
 * the page's sign-in button) runs. Fills in a made-up account.
 */
export async function signInThroughGooglePage(page, trigger, { email, name } = {}) {
  const popupPromise = page.waitForEvent('popup', { timeout: 15_000 });
  await trigger();
  const popup = await popupPromise;
  await popup.waitForLoadState('domcontentloaded');
  await popup.getByText('Add new account').click();
  if (email) await popup.locator('#email-input').fill(email);
  else await popup.getByText('Auto-generate user information').click();
  if (name) await popup.locator('#display-name-input').fill(name);
  const closed = popup.waitForEvent('close', { timeout: 15_000 });
  await popup.getByText('Sign in with Google.com').click();
  await closed;
}

/** The signed-in user's ID token, read from the Firebase SDK's own store in the page. */
export const idTokenInPage = (page) => page.evaluate(() => new Promise((resolve, reject) => {
  const open = indexedDB.open('firebaseLocalStorageDb');
  open.onerror = () => reject(open.error);
  open.onsuccess = () => {
    const all = open.result.transaction('firebaseLocalStorage').objectStore('firebaseLocalStorage').getAll();
    all.onerror = () => reject(all.error);
    all.onsuccess = () => resolve(all.result.find((r) => r.value?.stsTokenManager)?.value.stsTokenManager.accessToken);
  };
}));

/**
 * A person signed in through the Google page in a browser context of their own,
 * landed in the workspace interface. Every page error goes to `problems`.
 */
export async function signedInPerson({ browser, siteUrl, problems, permissions = [], watch }, email, name) {
  const context = await browser.newUser({ viewport: { width: 1280, height: 800 } });
  if (permissions.length) await context.grantPermissions(permissions, { origin: siteUrl });
  const page = await context.newPage();
  page.on('pageerror', (error) => problems.push(`${name}: ${error.message}`));
  watch?.(page);
  await page.goto(`${siteUrl}/`);
  await signInThroughGooglePage(page, () => page.getByRole('button', { name: 'Continue with Google' }).click(), { email, name });
  await page.getByRole('button', { name: /^Workspace: / }).waitFor({ timeout: 30_000 });
  return { context, page, name };
}
