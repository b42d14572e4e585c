// Links in task descriptions: whatever a collaborator stored, only web and
// mail addresses ever become an href or get opened.

const SCHEME = /^[a-z][a-z0-9+.-]*:/i;
const EMAIL = /^[^\s@/:]+@[^\s@/:]+\.[^\s@/:]+$/;
const ALLOWED = new Set(['http:', 'https:', 'mailto:']);

/**
 * The address a link may open, or null: http, https and mailto only; an
 * address without a scheme ("example.com/a") is taken as https, a bare
 * e-mail address as mailto.
 */
export function safeLinkHref(raw: unknown): string | null {
  if (typeof raw !== 'string') return null;
  // As browsers read an address: outer controls and spaces trimmed, tabs and
  // newlines dropped anywhere, so "java\tscript:" is read as the scheme it is.
  const url = raw.replace(/^[\u0000-\u0020]+|[\u0000-\u0020]+$/g, '').replace(/[\t\n\r]/g, '');
  // A path of this site is no link of a description.
  if (!url || /^\/(?!\/)/.test(url)) return null;
  const absolute = SCHEME.test(url) ? url
    : EMAIL.test(url) ? `mailto:${url}`
    : url.startsWith('//') ? `https:${url}` : `https://${url}`;
  let parsed: URL;
  try {
    parsed = new URL(absolute);
  } catch {
    return null;
  }
  if (!ALLOWED.has(parsed.protocol)) return null;
  if (parsed.protocol !== 'mailto:' && !parsed.hostname) return null;
  return parsed.href;
}
