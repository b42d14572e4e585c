import { useEffect, useState } from 'react';
import { useNavigate } from 'react-router';
import { toast } from 'sonner';
import { Button } from '../../ui/button';
import { SIGN_IN_FAILED, useAuth } from './AuthProvider';

export const NOT_CONFIGURED_TITLE = 'Sign-in is not configured';
export const NOT_CONFIGURED_TEXT =
  'Add the SITE_PUBLIC_FIREBASE_* variables to .env.local and restart the dev server.';

export const failureText = (error: unknown) =>
  (error instanceof Error && error.message) || 'Please try again.';

/** Starts Google sign-in with the frame's messages for a missing configuration and a failure. */
export function useGoogleSignIn() {
  const { configured, signInWithGoogle } = useAuth();
  const [busy, setBusy] = useState(false);
  const start = async () => {
    if (!configured) {
      toast.error(NOT_CONFIGURED_TITLE, { description: NOT_CONFIGURED_TEXT });
      return;
    }
    setBusy(true);
    try {
      await signInWithGoogle();
    } catch (error) {
      toast.error(SIGN_IN_FAILED, { description: failureText(error) });
    } finally {
      setBusy(false);
    }
  };
  return { busy, start };
}

export function GoogleSignInButton() {
  const { status } = useAuth();
  const navigate = useNavigate();
  const { busy, start } = useGoogleSignIn();

  useEffect(() => {
    if (status === 'signed-in') navigate('/notes', { replace: true });
  }, [status, navigate]);

  return (
    <Button className="w-full" size="lg" disabled={busy || status === 'loading'} onClick={start}>
      {busy ? 'Opening Google…' : 'Continue with Google'}
    </Button>
  );
}
