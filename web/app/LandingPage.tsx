import { GoogleMark } from '../frame/auth/GoogleMark';
import { GoogleSignInButton } from '../frame/auth/GoogleSignInButton';

// The source repository is a deployment setting; without it the landing page links nowhere.
const SOURCE_URL = import.meta.env.SITE_PUBLIC_SOURCE_URL?.trim() || '';

export const LANDING_PITCH =
  'A scratch buffer that syncs. Notes open in one keystroke, sort by recency, and never ask to be filed anywhere.';
export const LANDING_CARD_TEXT =
  'Sync across machines and share notes with people by email. Notes live in Firestore — ours by default, yours if you paste your own config later.';

function GitHubMark() {
  return (
    <svg viewBox="0 0 16 16" width="12" height="12" aria-hidden="true" fill="currentColor">
      <path d="M8 0C3.58 0 0 3.58 0 8a8 8 0 0 0 5.47 7.59c.4.07.55-.17.55-.38v-1.33c-2.23.48-2.7-1.07-2.7-1.07-.36-.92-.89-1.17-.89-1.17-.73-.5.05-.49.05-.49.8.06 1.23.83 1.23.83.72 1.22 1.87.87 2.33.66.07-.52.28-.87.5-1.07-1.78-.2-3.64-.89-3.64-3.95 0-.87.31-1.59.83-2.15-.08-.2-.36-1.02.08-2.12 0 0 .67-.21 2.2.82a7.6 7.6 0 0 1 4 0c1.53-1.04 2.2-.82 2.2-.82.44 1.1.16 1.92.08 2.12.51.56.82 1.28.82 2.15 0 3.07-1.87 3.75-3.65 3.95.29.25.54.73.54 1.48v2.2c0 .21.15.46.55.38A8 8 0 0 0 16 8c0-4.42-3.58-8-8-8Z" />
    </svg>
  );
}

/** "/": the pitch and Google sign-in. The background drags the desktop window. */
export function LandingPage() {
  return (
    <div data-velvo-drag-region="true" className="flex min-h-dvh items-center justify-center p-8">
      <main className="flex w-full max-w-[420px] flex-col gap-6">
        <h1 className="font-heading text-2xl font-semibold tracking-tight">scribbix</h1>
        <p className="text-muted-foreground">{LANDING_PITCH}</p>
        <section className="flex flex-col gap-3 rounded-lg border bg-card p-5 text-card-foreground shadow-(--shadow-md)">
          <div className="flex items-center gap-2">
            <GoogleMark />
            <h2 className="font-medium">Continue with Google</h2>
          </div>
          <p className="text-muted-foreground">{LANDING_CARD_TEXT}</p>
          <GoogleSignInButton />
        </section>
        <p className="text-muted-foreground [html.velvo_&]:hidden">
          Prefer a window of its own? <a className="text-mq-accent underline-offset-4 hover:underline" href="/download">Download for Mac</a>.
        </p>
        <ul className="flex flex-wrap items-center gap-4 font-mono text-xs text-muted-foreground">
          {SOURCE_URL && (
            <li className="flex items-center">
              <a className="hover:text-foreground" href={SOURCE_URL} target="_blank" rel="noreferrer" aria-label="GitHub">
                <GitHubMark />
              </a>
            </li>
          )}
          <li>no telemetry</li>
          <li>export to markdown, always</li>
        </ul>
      </main>
    </div>
  );
}

export default LandingPage;
