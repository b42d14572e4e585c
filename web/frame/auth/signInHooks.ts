// What the rest of the app hangs on sign-in. The profile module registers its
// upsert here; the sign-in module calls it on every signed-in state change.
import type { Account } from './account';

export interface SignInHooks {
  /** Loads the profile module on demand and records the signed-in user's profile. */
  upsertMyProfile(account: Account): Promise<void>;
  /** Called on every state change with the account or null. */
  accountChanged(account: Account | null): void;
}

let hooks: SignInHooks = {
  upsertMyProfile: async () => {},
  accountChanged: () => {},
};

export function setSignInHooks(partial: Partial<SignInHooks>): void {
  hooks = { ...hooks, ...partial };
}

export const signInHooks = (): SignInHooks => hooks;
