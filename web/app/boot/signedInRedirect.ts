// A returning signed-in user skips the landing page; replace() leaves no history entry.
try {
  if (window.location.pathname === '/' && window.localStorage.getItem('memoquay-signed-in') === 'true') {
    window.location.replace('/notes/');
  }
} catch {
  // Storage unavailable: the landing page shows.
}
