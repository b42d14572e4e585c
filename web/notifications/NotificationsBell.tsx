// The sidebar footer's bell and its menu of notifications.
import { Bell } from 'lucide-react';
import { useState } from 'react';
import { useNavigate } from 'react-router';
import { workspacePath } from '../frame/paths';
import type { AppNotification } from '../sync/records';
import { Button } from '../ui/button';
import { cn } from '../ui/cn';
import { DropdownMenu, DropdownMenuContent, DropdownMenuSeparator, DropdownMenuTrigger } from '../ui/dropdown-menu';
import { Spinner } from '../ui/spinner';
import { PersonAvatar } from '../workspace/avatars';
import { timeLabel } from '../workspace/labels';
import type { FeedState, NotificationFeed } from './feed';
import { useNotificationFeed } from './hooks';
import { actorOf, actionOf, bellBadge, bellLabel, outcomeOf } from './notices';

export function NotificationsBell({ onLeave }: { onLeave?(): void }) {
  const { feed, state } = useNotificationFeed();
  const unread = state.notices.filter((n) => !n.read).length;
  const badge = bellBadge(unread);
  const [open, setOpen] = useState(false);
  // Joining a workspace takes the user there: the menu and the drawer close.
  const leave = () => {
    setOpen(false);
    onLeave?.();
  };
  return (
    <DropdownMenu open={open} onOpenChange={setOpen}>
      <DropdownMenuTrigger asChild>
        <button type="button" aria-label={bellLabel(unread)}
          className="relative inline-flex size-8 shrink-0 items-center justify-center rounded-md text-mq-icon outline-none hover:bg-sidebar-accent focus-visible:ring-2 focus-visible:ring-ring/50 data-[state=open]:bg-sidebar-accent">
          <Bell className="size-4" aria-hidden="true" />
          {badge && (
            <span aria-hidden="true" data-unread-badge=""
              className="absolute -top-0.5 -right-0.5 inline-flex h-4 min-w-4 items-center justify-center rounded-full bg-destructive px-1 font-mono text-[9px] font-semibold text-white">
              {badge}
            </span>
          )}
        </button>
      </DropdownMenuTrigger>
      <DropdownMenuContent side="top" align="end" className="w-80 p-0" data-notifications-panel="">
        <div className="flex items-center justify-between px-3 py-2">
          <span className="text-sm font-semibold">Notifications</span>
          {unread > 0 && (
            <Button variant="ghost" size="xs" onClick={() => void feed?.markAllRead().catch((e: unknown) => console.warn('notifications: mark read failed', e))}>
              Mark all read
            </Button>
          )}
        </div>
        <DropdownMenuSeparator className="m-0" />
        <NoticeList state={state} feed={feed} onLeave={leave} />
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

/** The panel's scrolling region: loading, failure, empty, or the rows. */
export function NoticeList({ state, feed, onLeave }: { state: FeedState; feed: NotificationFeed | null; onLeave?(): void }) {
  return (
    <div className="max-h-80 overflow-y-auto">
      {!state.loaded ? (
        <p className="p-3 text-sm text-muted-foreground">Loading…</p>
      ) : state.notices.length === 0 ? (
        <p className="p-3 text-sm text-muted-foreground">{state.error ?? 'Nothing yet. Invitations land here.'}</p>
      ) : (
        <>
          {state.error && <p className="px-3 pt-2 text-xs text-destructive">{`${state.error} — showing what we have.`}</p>}
          <ul>
            {state.notices.map((n) => <NoticeRow key={n.id} notice={n} feed={feed} onLeave={onLeave} />)}
          </ul>
        </>
      )}
    </div>
  );
}

function NoticeRow({ notice, feed, onLeave }: { notice: AppNotification; feed: NotificationFeed | null; onLeave?(): void }) {
  const navigate = useNavigate();
  const [busy, setBusy] = useState<'accept' | 'decline' | null>(null);
  const [error, setError] = useState<string | null>(null);
  const run = async (what: 'accept' | 'decline') => {
    if (!feed) return;
    setBusy(what);
    setError(null);
    try {
      if (what === 'accept') {
        const wsId = await feed.accept(notice);
        onLeave?.();
        if (wsId) navigate(workspacePath(wsId));
      } else {
        await feed.decline(notice);
      }
    } catch (failure) {
      setError(failure instanceof Error && failure.message ? failure.message : 'Something went wrong');
    } finally {
      setBusy(null);
    }
  };
  const outcome = outcomeOf(notice);
  return (
    <li data-notice={notice.id} data-kind={notice.kind}
      className={cn('flex items-start gap-2.5 px-3 py-2.5', !notice.read && 'bg-mq-accent/5')}>
      <PersonAvatar email={notice.actorEmail || '?'} name={notice.actorName} size={22} />
      <div className="flex min-w-0 flex-1 flex-col gap-1">
        <p className="text-sm">
          <span className="font-medium">{actorOf(notice)}</span>{' '}
          <span className="text-muted-foreground">{actionOf(notice.kind)}</span>{' '}
          <span className="font-medium">{notice.wsName || 'a workspace'}</span>
        </p>
        <p className="font-mono text-[11px] text-muted-foreground">
          {timeLabel(notice.createdAt)}
          {notice.actionable && notice.inviteRole ? ` · ${notice.inviteRole}` : ''}
          {outcome ? ` · ${outcome}` : ''}
        </p>
        {notice.actionable && (
          <div className="flex gap-2 pt-1">
            <Button size="xs" disabled={busy !== null} onClick={() => void run('accept')}>
              {busy === 'accept' && <Spinner />}
              Accept
            </Button>
            <Button size="xs" variant="outline" disabled={busy !== null} onClick={() => void run('decline')}>Decline</Button>
          </div>
        )}
        {error && <p role="alert" className="text-xs text-destructive">{error}</p>}
      </div>
      {!notice.read && <span aria-hidden="true" className="mt-1.5 size-1.5 shrink-0 rounded-full bg-mq-accent" />}
    </li>
  );
}
