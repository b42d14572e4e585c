import { useEffect } from 'react';
import { Link, useLocation, useNavigate } from 'react-router';
import { legacyRedirectTarget } from '../frame/paths';

/** Unmatched addresses; old path-style addresses are replaced by their query form. */
export function NotFoundView() {
  const { pathname } = useLocation();
  const navigate = useNavigate();
  const target = legacyRedirectTarget(pathname);

  useEffect(() => {
    if (target) navigate(target, { replace: true });
  }, [target, navigate]);

  useEffect(() => {
    // Not-found pages stay out of search indexes, also when reached inside the app.
    let meta = document.head.querySelector<HTMLMetaElement>('meta[name="robots"]');
    if (meta) return;
    meta = document.createElement('meta');
    meta.name = 'robots';
    meta.content = 'noindex';
    document.head.appendChild(meta);
    return () => meta?.remove();
  }, []);

  return (
    <main className="flex min-h-dvh flex-col items-center justify-center gap-3">
      <p className="text-muted-foreground">Nothing at this address.</p>
      <Link className="text-mq-accent underline-offset-4 hover:underline" to="/">Back to your notes</Link>
    </main>
  );
}
