// Stand-in landing page until the application frame lands.
export function Landing({ notFound }: { notFound: boolean }) {
  return (
    <main style={{ fontFamily: 'system-ui, sans-serif', maxWidth: 560, margin: '20vh auto', padding: 24 }}>
      <h1 style={{ fontSize: 32, margin: 0 }}>scribbix</h1>
      <p>{notFound ? 'This page does not exist.' : 'Notes that open with one keystroke, sorted by recency, shared live.'}</p>
    </main>
  );
}
