// Marks of workspaces and people in their identity colours.
import { initialsOf, type Account } from '../frame/auth/account';
import { useProfile } from '../sync/hooks';
import { cn } from '../ui/cn';
import { colorForUid } from './identity';

export interface WorkspaceLike {
  id: string;
  initials: string;
  logoURL?: string | null;
}

export function WorkspaceMark({ workspace, size = 24, dimmed = false, color }: {
  workspace: WorkspaceLike; size?: 20 | 24 | 26; dimmed?: boolean; color?: string;
}) {
  return (
    <span
      aria-hidden="true"
      className={cn('relative inline-flex shrink-0 items-center justify-center overflow-hidden rounded-[5px] font-mono font-semibold text-white',
        dimmed && 'opacity-50')}
      style={{ width: size, height: size, background: color ?? colorForUid(workspace.id), fontSize: Math.round(size * 0.42) }}
    >
      {workspace.initials}
      {workspace.logoURL && <img src={workspace.logoURL} alt="" className="absolute inset-0 size-full object-cover" />}
    </span>
  );
}

/** A person by e-mail; initials follow the account's rule, from the name the caller or the profile knows. */
export function PersonAvatar({ email, name, size = 22, className }: {
  email: string; name?: string | null; size?: 18 | 22 | 26; className?: string;
}) {
  const profile = useProfile(email);
  const style = { width: size, height: size, fontSize: Math.round(size * 0.42) };
  if (profile?.photoURL) {
    return <img src={profile.photoURL} alt="" referrerPolicy="no-referrer" className={cn('shrink-0 rounded-full object-cover', className)} style={style} />;
  }
  return (
    <span aria-hidden="true" className={cn('inline-flex shrink-0 items-center justify-center rounded-full font-mono font-semibold text-white', className)}
      style={{ ...style, background: colorForUid(email) }}>
      {initialsOf(name || profile?.name || '', email.split('@')[0])}
    </span>
  );
}

export function AccountAvatar({ account, size = 24 }: { account: Account | null; size?: number }) {
  const style = { width: size, height: size, fontSize: Math.round(size * 0.42) };
  if (account?.photoURL) {
    return <img src={account.photoURL} alt="" referrerPolicy="no-referrer" className="shrink-0 rounded-full object-cover" style={style} />;
  }
  return (
    <span aria-hidden="true" className="inline-flex shrink-0 items-center justify-center rounded-full font-mono font-semibold text-white"
      style={{ ...style, background: account ? colorForUid(account.uid) : 'var(--muted-foreground)' }}>
      {account ? account.initials : '··'}
    </span>
  );
}
