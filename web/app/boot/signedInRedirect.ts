// A returning signed-in user skips the landing page; replace() leaves no history entry.
import { SESSION_HINT_KEY } from '../../frame/auth/session';

try {
  if (window.location.pathname === '/' && window.localStorage.getItem(SESSION_HINT_KEY) === 'true') {
    window.location.replace('/notes/');
  }
} catch {
  // Storage unavailable: the landing page shows.
}
