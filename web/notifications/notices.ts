// How a notice reads: who, what, and how an invitation ended. Pure.
import type { AppNotification } from '../sync/records';

export function actorOf(n: Pick<AppNotification, 'actorName' | 'actorEmail'>): string {
  return n.actorName || (n.actorEmail ? n.actorEmail.split('@')[0] : '') || 'Someone';
}

export function actionOf(kind: string): string {
  switch (kind) {
    case 'invite': return 'invited you to';
    case 'invite_accepted': return 'joined';
    case 'invite_declined': return 'declined your invitation to';
    default: return 'sent you a notification about';
  }
}

/** The outcome of an invitation that can no longer be answered; null otherwise. */
export function outcomeOf(n: Pick<AppNotification, 'kind' | 'actionable' | 'inviteStatus'>): string | null {
  if (n.kind !== 'invite' || n.actionable) return null;
  switch (n.inviteStatus) {
    case 'accepted': return 'joined';
    case 'declined': return 'declined';
    case 'revoked': return 'withdrawn';
    default: return 'expired';
  }
}

export const bellLabel = (unread: number) => (unread > 0 ? `Notifications, ${unread} unread` : 'Notifications');
export const bellBadge = (unread: number): string | null => (unread <= 0 ? null : unread > 9 ? '9+' : String(unread));
