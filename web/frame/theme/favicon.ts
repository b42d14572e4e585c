// The accent-coloured favicon. The static icon link of the markup stays; the
// accent link is appended last so browsers prefer it, and re-appended when
// something inserts another icon link after it.

/** The logo: a page with a folded corner and a scribble through it (view box 24). */
export const LOGO_PATH =
  'M6 2h8.5L20 7.5V20a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2V4a2 2 0 0 1 2-2Zm2 9.6c1.33-1.6 2.67-1.6 4 0s2.67 1.6 4 0v2.2c-1.33 1.6-2.67 1.6-4 0s-2.67-1.6-4 0Z';

const MARKER = 'data-mq-favicon';

export function faviconHref(color: string): string {
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 24 24">`
    + `<path fill="${color.replace(/"/g, "'")}" fill-rule="evenodd" d="${LOGO_PATH}"/></svg>`;
  return `data:image/svg+xml,${encodeURIComponent(svg)}`;
}

export function syncFavicon(doc: Document = document): void {
  const color = getComputedStyle(doc.documentElement).getPropertyValue('--mq-accent').trim();
  if (!color) return;
  const href = faviconHref(color);
  const icons = doc.head.querySelectorAll('link[rel~="icon"]');
  const last = icons[icons.length - 1];
  if (last && last.hasAttribute(MARKER) && last.getAttribute('href') === href) return;
  doc.head.querySelectorAll(`link[${MARKER}]`).forEach((link) => link.remove());
  const link = doc.createElement('link');
  link.rel = 'icon';
  link.type = 'image/svg+xml';
  link.href = href;
  link.setAttribute(MARKER, '');
  doc.head.appendChild(link);
}

/** Re-syncs whenever an icon link without the marker is added to the head. */
export function watchFavicon(doc: Document = document): () => void {
  const observer = new MutationObserver((records) => {
    const added = records.some((r) => [...r.addedNodes].some((node) =>
      node instanceof Element && node.matches('link[rel~="icon"]') && !node.hasAttribute(MARKER)));
    if (added) syncFavicon(doc);
  });
  observer.observe(doc.head, { childList: true });
  return () => observer.disconnect();
}
