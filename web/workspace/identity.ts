// Stable identity colours for people and workspaces.
export const IDENTITY_PALETTE = ['#009664', '#7c40e8', '#be8200', '#2563eb', '#d4457e', '#0f8f96', '#e0542c', '#5f6ac4'];

export function colorForUid(id: string): string {
  let h = 0;
  for (let i = 0; i < id.length; i++) h = (Math.imul(h, 31) + id.charCodeAt(i)) | 0;
  return IDENTITY_PALETTE[Math.abs(h) % IDENTITY_PALETTE.length];
}
