// A new workspace with an optional e-mail domain; stays open on failure with
// the user's input and the message.
import { Dialog as DialogPrimitive } from 'radix-ui';
import { useCallback, useState, type FormEvent } from 'react';
import { useNavigate } from 'react-router';
import { workspacePath } from '../../frame/paths';
import { initialsFor } from '../../sync/records';
import { useWorkspacesRepo } from '../../sync/repos';
import { Button } from '../../ui/button';
import { CloseIcon, DialogOverlay } from '../../ui/dialog';
import { Input } from '../../ui/input';
import { Spinner } from '../../ui/spinner';
import { WorkspaceMark } from '../avatars';
import { useAction } from '../failures';
import { colorForUid } from '../identity';

const EXAMPLE = 'dodevarez';

export function NewWorkspaceDialog({ open, close }: { open: boolean; close(): void }) {
  const repo = useWorkspacesRepo();
  const navigate = useNavigate();
  const [name, setName] = useState('');
  const [domain, setDomain] = useState('');
  const create = useCallback(async (n: string, d: string) => {
    if (!repo) throw new Error('Not signed in');
    const id = await repo.create({ name: n, domain: d || null });
    navigate(workspacePath(id));
  }, [repo, navigate]);
  const { busy, error, reset, call } = useAction(create);
  const trimmed = name.trim();

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!trimmed || busy) return;
    if (await call(trimmed, domain.trim())) {
      setName('');
      setDomain('');
      reset();
      close();
    }
  };
  const onOpenChange = (next: boolean) => {
    if (next || busy) return;
    reset();
    close();
  };

  return (
    <DialogPrimitive.Root open={open} onOpenChange={onOpenChange}>
      <DialogPrimitive.Portal>
        <DialogOverlay />
        <DialogPrimitive.Content
          aria-describedby={undefined}
          className="fixed top-[88px] left-1/2 z-50 w-[480px] max-w-[calc(100vw-2rem)] -translate-x-1/2 rounded-lg border bg-popover p-6 text-popover-foreground shadow-(--shadow-lg) outline-none"
        >
          <form onSubmit={submit} className="grid gap-5">
            <div className="flex items-center gap-3">
              <WorkspaceMark
                workspace={{ id: trimmed || 'new', initials: initialsFor(trimmed || 'New'), logoURL: null }}
                color={colorForUid(trimmed || 'new')}
                size={26}
              />
              <div className="flex min-w-0 flex-1 flex-col">
                <DialogPrimitive.Title className="font-heading text-base font-semibold">New workspace</DialogPrimitive.Title>
                <span className="font-mono text-xs text-muted-foreground">you are its first owner</span>
              </div>
              <DialogPrimitive.Close aria-label="Close" disabled={busy}
                className="rounded-sm text-mq-icon opacity-80 hover:opacity-100 focus-visible:ring-[3px] focus-visible:ring-ring/50 focus-visible:outline-none">
                <CloseIcon />
              </DialogPrimitive.Close>
            </div>
            <label className="grid gap-1.5 text-sm font-medium">
              Name
              <Input autoFocus value={name} onChange={(e) => setName(e.target.value)} placeholder={EXAMPLE} disabled={busy} spellCheck={false} />
            </label>
            <label className="grid gap-1.5 text-sm font-medium">
              Email domain
              <Input value={domain} onChange={(e) => setDomain(e.target.value)} placeholder={`${EXAMPLE}.com`} disabled={busy} spellCheck={false} />
              <span className="text-xs font-normal text-muted-foreground">Optional. Lets you turn on join-by-domain later.</span>
            </label>
            {error && <p role="alert" className="text-sm text-destructive">{error}</p>}
            <div className="flex justify-end gap-2">
              <Button variant="outline" onClick={() => onOpenChange(false)} disabled={busy}>Cancel</Button>
              <Button type="submit" disabled={busy || !trimmed}>
                {busy && <Spinner />}
                Create workspace
              </Button>
            </div>
          </form>
        </DialogPrimitive.Content>
      </DialogPrimitive.Portal>
    </DialogPrimitive.Root>
  );
}
