// The Firebase app and its Authentication instance, made on first use from
// the build-time web configuration.
import { getApp, getApps, initializeApp, type FirebaseOptions } from 'firebase/app';
import { connectAuthEmulator, getAuth, type Auth } from 'firebase/auth';

const env = import.meta.env;
const setting = (value: string | undefined) => (value ?? '').trim();

export const firebaseConfig: FirebaseOptions = {
  apiKey: setting(env.SITE_PUBLIC_FIREBASE_API_KEY),
  authDomain: setting(env.SITE_PUBLIC_FIREBASE_AUTH_DOMAIN),
  projectId: setting(env.SITE_PUBLIC_FIREBASE_PROJECT_ID),
  storageBucket: setting(env.SITE_PUBLIC_FIREBASE_STORAGE_BUCKET),
  messagingSenderId: setting(env.SITE_PUBLIC_FIREBASE_MESSAGING_SENDER_ID),
  appId: setting(env.SITE_PUBLIC_FIREBASE_APP_ID),
};

const AUTH_EMULATOR_HOST = setting(env.SITE_PUBLIC_FIREBASE_AUTH_EMULATOR_HOST);

export const isFirebaseConfigured = Boolean(
  firebaseConfig.apiKey && firebaseConfig.authDomain && firebaseConfig.projectId && firebaseConfig.appId,
);

export const FIREBASE_NOT_CONFIGURED =
  'Firebase is not configured — add the SITE_PUBLIC_FIREBASE_* variables to .env.local.';

let auth: Auth | null = null;

/** The Authentication instance, or null without a Firebase configuration. */
export function getFirebaseAuth(): Auth | null {
  if (!isFirebaseConfigured) return null;
  if (auth) return auth;
  const app = getApps().length ? getApp() : initializeApp(firebaseConfig);
  auth = getAuth(app);
  if (AUTH_EMULATOR_HOST) {
    const url = /^https?:\/\//.test(AUTH_EMULATOR_HOST) ? AUTH_EMULATOR_HOST : `http://${AUTH_EMULATOR_HOST}`;
    connectAuthEmulator(auth, url, { disableWarnings: true });
  }
  return auth;
}

/** The signed-in user's ID token (a fresh one when `force`), or null when nobody is signed in. */
export async function getIdToken(force = false): Promise<string | null> {
  const user = getFirebaseAuth()?.currentUser;
  return user ? user.getIdToken(force) : null;
}

if (!isFirebaseConfigured) {
  console.warn('Sign-in is off: set SITE_PUBLIC_FIREBASE_API_KEY, SITE_PUBLIC_FIREBASE_AUTH_DOMAIN, SITE_PUBLIC_FIREBASE_PROJECT_ID and SITE_PUBLIC_FIREBASE_APP_ID.');
}
