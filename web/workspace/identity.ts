// Stable identity colours for people and workspaces, and who this is in a shared note.
import { useEffect } from 'react';
import type { Awareness } from 'y-protocols/awareness';
import type { Account } from '../frame/auth/account';
export const IDENTITY_PALETTE = ['#009664', '#7c40e8', '#be8200', '#2563eb', '#d4457e', '#0f8f96', '#e0542c', '#5f6ac4'];

export function colorForUid(id: string): string {
  let h = 0;
  for (let i = 0; i < id.length; i++) h = (Math.imul(h, 31) + id.charCodeAt(i)) | 0;
  return IDENTITY_PALETTE[Math.abs(h) % IDENTITY_PALETTE.length];
}

/**
 * Tells the others in a shared note who this is: name, colour, photo and
 * address, once a live content provider carries it (`provider`).
 */
export function usePresenceIdentity(awareness: Awareness, provider: unknown, account: Account | null | undefined): void {
  useEffect(() => {
    if (!account || !provider) return;
    awareness.setLocalStateField('data', {
      name: account.name || account.email, color: colorForUid(account.uid), photoURL: account.photoURL, email: account.email,
    });
  }, [awareness, provider, account]);
}
