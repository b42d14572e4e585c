// Stable identity colours and initials for people and workspaces.
export const IDENTITY_PALETTE = ['#009664', '#7c40e8', '#be8200', '#2563eb', '#d4457e', '#0f8f96', '#e0542c', '#5f6ac4'];

export function colorForUid(id: string): string {
  let h = 0;
  for (let i = 0; i < id.length; i++) h = (Math.imul(h, 31) + id.charCodeAt(i)) | 0;
  return IDENTITY_PALETTE[Math.abs(h) % IDENTITY_PALETTE.length];
}

/** First letters of the first and last word, or the first two letters of a single word. */
export function personInitials(name: string): string {
  const words = name.trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return '';
  if (words.length === 1) return words[0].slice(0, 2).toUpperCase();
  return (words[0][0] + words[words.length - 1][0]).toUpperCase();
}
