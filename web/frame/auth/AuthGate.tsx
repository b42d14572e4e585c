import { useEffect, type ReactNode } from 'react';
import { useNavigate } from 'react-router';
import { useAuth } from './AuthProvider';
import { removeSessionHint } from './session';

/** Holds the signed-in pages back until the session is known to be signed in. */
export function AuthGate({ children }: { children: ReactNode }) {
  const { status } = useAuth();
  const navigate = useNavigate();

  useEffect(() => {
    if (status !== 'signed-out') return;
    removeSessionHint();
    navigate('/', { replace: true });
  }, [status, navigate]);

  if (status === 'signed-in') return <>{children}</>;
  return (
    <div className="flex min-h-dvh items-center justify-center">
      <p role="status" aria-live="polite" className="font-mono text-xs text-muted-foreground">
        {status === 'loading' ? 'checking session…' : 'signing out…'}
      </p>
    </div>
  );
}
