import { GoogleAuthProvider, signInWithPopup } from 'firebase/auth';
import { useState } from 'react';
import { useSearchParams } from 'react-router';
import { signInDeepLink } from '../../frame/auth/desktopHandoff';
import { getFirebaseAuth, isFirebaseConfigured } from '../../frame/auth/firebase';
import { GoogleMark } from '../../frame/auth/GoogleMark';
import { isPopupDismissed } from '../../frame/auth/googleSignIn';
import { Button } from '../../ui/button';

type Phase = 'signin' | 'handoff' | 'done' | 'error';

export const HANDOFF_INTRO =
  'Google sign-in runs here in the browser, then hands your session straight to the app. Your browser will ask to open scribbix.';
export const HANDOFF_DONE = "You're signed in. Return to the scribbix app — this tab can be closed.";
export const HANDOFF_FAILED = 'Something went wrong handing the session to the app.';
export const HANDOFF_ONLY_FROM_APP =
  'This page only works when the scribbix desktop app opens it — start sign-in from the app instead.';
export const NO_ID_TOKEN = 'Google returned no ID token.';

/** The browser half of the desktop sign-in: signs in with Google, then hands the token to the app. */
export function DesktopAuthRoute() {
  const [params] = useSearchParams();
  const state = params.get('state');
  const [phase, setPhase] = useState<Phase>('signin');
  const [message, setMessage] = useState<string | null>(null);

  const start = async () => {
    const auth = getFirebaseAuth();
    if (!auth || !state) return;
    setPhase('handoff');
    setMessage(null);
    try {
      const result = await signInWithPopup(auth, new GoogleAuthProvider());
      const idToken = GoogleAuthProvider.credentialFromResult(result)?.idToken;
      if (!idToken) throw new Error(NO_ID_TOKEN);
      window.location.href = signInDeepLink(state, idToken);
      setPhase('done');
    } catch (error) {
      if (isPopupDismissed(error)) {
        setPhase('signin');
        return;
      }
      setMessage(error instanceof Error && error.message ? error.message : null);
      setPhase('error');
    }
  };

  const usable = isFirebaseConfigured && !!state;

  return (
    <main className="mx-auto flex min-h-dvh w-full max-w-[360px] flex-col justify-center gap-4 px-8">
      <p className="font-mono text-[13px]">scribbix</p>
      <h1 className="font-heading text-xl font-semibold">Sign in to the desktop app</h1>
      {!usable && <p className="text-muted-foreground">{HANDOFF_ONLY_FROM_APP}</p>}
      {usable && (phase === 'signin' || phase === 'handoff') && (
        <>
          <p className="text-muted-foreground">{HANDOFF_INTRO}</p>
          <Button className="w-full" size="lg" disabled={phase === 'handoff'} onClick={start}>
            <GoogleMark />
            {phase === 'handoff' ? 'Opening Google…' : 'Continue with Google'}
          </Button>
        </>
      )}
      {usable && phase === 'done' && <p className="text-muted-foreground">{HANDOFF_DONE}</p>}
      {usable && phase === 'error' && (
        <>
          <p role="alert" className="text-destructive">{message ?? HANDOFF_FAILED}</p>
          <Button className="w-full" variant="outline" onClick={start}>Try again</Button>
        </>
      )}
    </main>
  );
}

export default DesktopAuthRoute;
