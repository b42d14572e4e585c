// One workspaces repository and one notes repository per signed-in user; a
// change of user destroys both and makes them anew.
import { deviceStoreFor } from './deviceStore';
import { NotesRepo } from './notesRepo';
import { pickActiveWorkspace } from './records';
import { WritableStore, useStore } from './store';
import type { VibeRecord } from './vibe';
import { D1WorkspacesRepo } from './workspacesRepo';

export interface SyncAccount {
  uid: string;
  email: string | null;
}

/** The signed-in user as the sync client knows it; the sign-in module sets it. */
export const syncAccount = new WritableStore<SyncAccount | null>(null);

let workspacesRepo: D1WorkspacesRepo | null = null;
let notesRepo: NotesRepo | null = null;
const reposStore = new WritableStore<{ workspaces: D1WorkspacesRepo; notes: NotesRepo } | null>(null);

export interface ActiveWorkspaceLook {
  id: string;
  vibe: VibeRecord | null;
}

/** The active workspace's id and look, for the theme; a new value only when either changes. */
export const activeWorkspaceLook = new WritableStore<ActiveWorkspaceLook | null>(null);
let unfollowLook: (() => void) | null = null;

function followLook(repo: D1WorkspacesRepo | null): void {
  unfollowLook?.();
  unfollowLook = null;
  const update = () => {
    const ws = repo ? pickActiveWorkspace(repo.workspaces.getSnapshot(), repo.activeId.getSnapshot()) : null;
    const current = activeWorkspaceLook.getSnapshot();
    if (!ws) {
      activeWorkspaceLook.set(null);
    } else if (!current || current.id !== ws.id || JSON.stringify(current.vibe) !== JSON.stringify(ws.vibe)) {
      activeWorkspaceLook.set({ id: ws.id, vibe: ws.vibe });
    }
  };
  if (repo) {
    const offs = [repo.workspaces.subscribe(update), repo.activeId.subscribe(update)];
    unfollowLook = () => offs.forEach((off) => off());
  }
  update();
}

export function setSyncAccount(account: SyncAccount | null): void {
  const current = syncAccount.getSnapshot();
  if (current?.uid === account?.uid && current?.email === account?.email) return;
  syncAccount.set(account);
  if (!account) dropRepos();
}

function dropRepos(): void {
  notesRepo?.destroy();
  workspacesRepo?.destroy();
  notesRepo = null;
  workspacesRepo = null;
  reposStore.set(null);
  followLook(null);
}

export function getWorkspacesRepo({ uid, email }: SyncAccount): D1WorkspacesRepo {
  if (workspacesRepo && workspacesRepo.uid !== uid) dropRepos();
  if (!workspacesRepo) {
    workspacesRepo = new D1WorkspacesRepo(uid, email, deviceStoreFor(uid));
    notesRepo = new NotesRepo(uid, workspacesRepo);
    reposStore.set({ workspaces: workspacesRepo, notes: notesRepo });
    followLook(workspacesRepo);
  }
  return workspacesRepo;
}

export function getNotesRepo(account: SyncAccount): NotesRepo {
  getWorkspacesRepo(account);
  return notesRepo!;
}

function useRepos() {
  const account = useStore(syncAccount);
  const repos = useStore(reposStore);
  if (account && (!repos || repos.workspaces.uid !== account.uid)) {
    // Made on first use during render; the store notifies the other readers.
    getWorkspacesRepo(account);
    return reposStore.getSnapshot();
  }
  return account ? repos : null;
}

export const useWorkspacesRepo = () => useRepos()?.workspaces ?? null;
export const useNotesRepo = () => useRepos()?.notes ?? null;

/** For tests: forget the repositories without a user change. */
export function resetReposForTests(): void {
  dropRepos();
  syncAccount.set(null);
}
