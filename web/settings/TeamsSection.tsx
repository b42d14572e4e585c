// The workspace's people: invitations by address, roles, resend, ownership,
// removal and join by e-mail domain.
import { ChevronDown } from 'lucide-react';
import { useState, type FormEvent } from 'react';
import { useProfile, useWorkspaceMembers } from '../sync/hooks';
import { activeMemberCount, type Member, type Role, type Workspace } from '../sync/records';
import { useWorkspacesRepo } from '../sync/repos';
import type { D1WorkspacesRepo } from '../sync/workspacesRepo';
import { Badge } from '../ui/badge';
import { Button } from '../ui/button';
import {
  DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuRadioGroup, DropdownMenuRadioItem,
  DropdownMenuSeparator, DropdownMenuTrigger,
} from '../ui/dropdown-menu';
import { Input } from '../ui/input';
import { Spinner } from '../ui/spinner';
import { Switch } from '../ui/switch';
import { PersonAvatar } from '../workspace/avatars';
import { useAction } from '../workspace/failures';
import { countOf } from '../workspace/labels';
import { segmentClass } from './PersonalSettings';
import { INVITE_ADDRESS_ERROR, inviteAddress } from './rules';
import { SettingsSection, useRadioGroupNav } from './SettingsShell';

const INVITE_ROLES = ['editor', 'viewer'] as const;

const need = (repo: D1WorkspacesRepo | null): D1WorkspacesRepo => {
  if (!repo) throw new Error('Not signed in');
  return repo;
};

export function TeamsSection({ ws }: { ws: Workspace }) {
  const repo = useWorkspacesRepo();
  const members = useWorkspaceMembers(ws);
  const activeOwners = members.filter((m) => m.status === 'active' && m.role === 'owner').length;
  const pending = members.filter((m) => m.status === 'pending').length;
  const active = activeMemberCount(ws);
  const domainJoin = useAction(async (on: boolean) => need(repo).setDomainJoin(ws.id, on));
  return (
    <SettingsSection title="Teams"
      description="Everyone here can open every workspace-scoped folder. Invites are addressed to an email and work before that person has an account."
      footer={(
        <div className="flex items-center gap-3">
          <div className="flex min-w-0 flex-1 flex-col">
            <span className="text-sm font-medium">{ws.domain ? `Anyone with a @${ws.domain} email can join` : 'Allow join by email domain'}</span>
            <span className="text-xs text-muted-foreground">They join as editors and can see every unshared folder.</span>
          </div>
          {domainJoin.error && <span role="alert" className="text-xs text-destructive">{domainJoin.error}</span>}
          <Switch aria-label="Allow join by email domain" checked={ws.domainJoin} disabled={!ws.domain || domainJoin.busy}
            onCheckedChange={(on) => void domainJoin.call(on)} className="scale-90" />
        </div>
      )}>
      <InviteForm ws={ws} />
      <p className="font-mono text-xs text-muted-foreground" data-member-count="">
        {countOf(active, 'member')}{pending > 0 ? ` · ${pending} invited` : ''}
      </p>
      <ul className="flex flex-col divide-y" aria-label="Members">
        {members.map((m) => (
          <MemberRow key={`${m.status}:${m.email}`} ws={ws} member={m}
            soleOwner={m.status === 'active' && m.role === 'owner' && activeOwners === 1} />
        ))}
      </ul>
    </SettingsSection>
  );
}

function InviteForm({ ws }: { ws: Workspace }) {
  const repo = useWorkspacesRepo();
  const [typed, setTyped] = useState('');
  const [role, setRole] = useState<Role>('editor');
  const [shapeError, setShapeError] = useState(false);
  const invite = useAction(async (address: string, as: Role) => need(repo).invite(ws.id, address, as));
  const roleNav = useRadioGroupNav(INVITE_ROLES, role, (id) => setRole(id as Role));
  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (invite.busy || !typed.trim()) return;
    const address = inviteAddress(typed);
    if (!address) {
      invite.reset();
      setShapeError(true);
      return;
    }
    setShapeError(false);
    if (await invite.call(address, role)) setTyped('');
  };
  const error = shapeError ? INVITE_ADDRESS_ERROR : invite.error;
  return (
    <form onSubmit={submit} className="flex flex-col gap-1.5" noValidate>
      <div className="flex flex-wrap items-center gap-2">
        <Input aria-label="Invite by email" type="email" placeholder="ada@yourcompany.com" value={typed} autoComplete="off"
          onChange={(e) => { setTyped(e.target.value); setShapeError(false); }} className="min-w-48 flex-1" />
        <div role="radiogroup" aria-label="Invite as" className="inline-flex gap-1 rounded-lg bg-muted p-1">
          {INVITE_ROLES.map((r) => (
            <button key={r} type="button" {...roleNav(r)} className={segmentClass(role === r)}>{r}</button>
          ))}
        </div>
        <Button type="submit" disabled={invite.busy || !typed.trim()}>
          {invite.busy && <Spinner />}
          Invite
        </Button>
      </div>
      {error && <p role="alert" className="text-sm text-destructive">{error}</p>}
    </form>
  );
}

function MemberRow({ ws, member, soleOwner }: { ws: Workspace; member: Member; soleOwner: boolean }) {
  const repo = useWorkspacesRepo();
  const profile = useProfile(member.uid ? { uid: member.uid, email: member.email } : member.email);
  const name = profile?.name || member.email.split('@')[0];
  const act = useAction(async (run: (r: D1WorkspacesRepo) => Promise<void>) => run(need(repo)));
  const pending = member.status === 'pending';
  return (
    <li className="flex items-center gap-3 py-2" data-member={member.email} data-status={member.status}>
      <PersonAvatar email={member.email} name={profile?.name} size={26} />
      <div className="flex min-w-0 flex-1 flex-col">
        <span className="flex items-center gap-2 truncate text-sm font-medium">
          {name}
          {pending && <Badge variant="outline">invited</Badge>}
        </span>
        <span className="truncate text-xs text-muted-foreground">{member.email}</span>
        {act.error && <span role="alert" className="text-xs text-destructive">{act.error}</span>}
      </div>
      {soleOwner ? (
        <span className="font-mono text-xs text-muted-foreground" data-role="">{member.role}</span>
      ) : (
        <DropdownMenu>
          <DropdownMenuTrigger asChild>
            <Button variant="ghost" size="xs" aria-label={`Change role or remove ${member.email}`} disabled={act.busy} data-role="">
              {act.busy && <Spinner />}
              {member.role}
              <ChevronDown aria-hidden="true" />
            </Button>
          </DropdownMenuTrigger>
          <DropdownMenuContent align="end">
            <DropdownMenuRadioGroup value={member.role}
              onValueChange={(role) => void act.call((r) => r.setRole(ws.id, member.email, role as Role))}>
              <DropdownMenuRadioItem value="editor">editor</DropdownMenuRadioItem>
              <DropdownMenuRadioItem value="viewer">viewer</DropdownMenuRadioItem>
            </DropdownMenuRadioGroup>
            <DropdownMenuSeparator />
            {pending && <DropdownMenuItem onSelect={() => void act.call((r) => r.resendInvite(ws.id, member.email))}>Resend invite</DropdownMenuItem>}
            {!pending && member.role !== 'owner' && (
              <DropdownMenuItem onSelect={() => void act.call((r) => r.transferOwnership(ws.id, member.email))}>Transfer ownership</DropdownMenuItem>
            )}
            <DropdownMenuItem variant="destructive"
              onSelect={() => void act.call((r) => (pending ? r.revokeInvite(ws.id, member.email) : r.removeMember(ws.id, member.email)))}>
              {pending ? 'Revoke invite' : 'Remove from workspace'}
            </DropdownMenuItem>
          </DropdownMenuContent>
        </DropdownMenu>
      )}
    </li>
  );
}
