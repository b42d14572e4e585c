// Who may still close an input element. Its owner page draws the list and
// turns it back into text when it goes; a page that crashed or was killed
// cannot, so the pages still in the note do it for it, once they are sure the
// owner is gone and only one of them acts (two at once would type the text
// twice into the shared document).
import { INPUT_OWNER_FIELD } from './inputOwner';

/** How long an input's owner must stay unseen, with the note live, before its inputs become text. */
export const ORPHAN_GRACE_MS = 5000;

export interface NotePresence {
  /** This page's input mark and its client id in the note. */
  own: string;
  ownClientId: number;
  /** The client ids the service says are in the note (this page's may be among them). */
  roster: Iterable<number>;
  /** The presence states that arrived, by client id. */
  states: ReadonlyMap<number, Record<string, unknown> | null | undefined>;
}

/**
 * own: this page's; present: a page in the note announces it; unknown: a page
 * in the note has not said what it owns (its presence has not come yet, or it
 * predates the field), so it may be that page's; absent: nobody's any more.
 */
export type InputClaim = 'own' | 'present' | 'unknown' | 'absent';

const announced = (state: Record<string, unknown> | null | undefined): string | null | undefined => {
  if (!state || !(INPUT_OWNER_FIELD in state)) return undefined;
  const value = state[INPUT_OWNER_FIELD];
  return typeof value === 'string' ? value : null;
};

/** The claims on every owner mark, computed once for a look at the note. */
export function inputClaims(presence: NotePresence): (owner: string) => InputClaim {
  const present = new Set<string>();
  let unknown = false;
  for (const clientId of presence.roster) {
    if (clientId === presence.ownClientId) continue;
    const owner = announced(presence.states.get(clientId));
    if (owner === undefined) unknown = true;
    else if (owner !== null) present.add(owner);
  }
  return (owner) => {
    if (owner && owner === presence.own) return 'own';
    if (owner && present.has(owner)) return 'present';
    return unknown ? 'unknown' : 'absent';
  };
}

/**
 * Whether this page is the one that tidies: of the writers in the note that
 * announce their mark, the one with the lowest client id. Pages that have
 * not announced one never act, so they are not waited for either.
 */
export function isInputTidier(presence: NotePresence): boolean {
  for (const clientId of presence.roster) {
    if (clientId >= presence.ownClientId) continue;
    if (typeof announced(presence.states.get(clientId)) === 'string') return false;
  }
  return true;
}

/**
 * Times how long each owner has been absent without a break; gives the
 * owners whose grace is over. An owner that shows up again starts afresh.
 */
export class OrphanClock {
  private readonly since = new Map<string, number>();

  constructor(private readonly graceMs = ORPHAN_GRACE_MS) {}

  /** `absent`: the owners absent now. */
  observe(absent: Iterable<string>, now: number): string[] {
    const seen = new Set(absent);
    for (const owner of [...this.since.keys()]) if (!seen.has(owner)) this.since.delete(owner);
    const due: string[] = [];
    for (const owner of seen) {
      const first = this.since.get(owner);
      if (first === undefined) this.since.set(owner, now);
      else if (now - first >= this.graceMs) due.push(owner);
    }
    return due;
  }

  get watching(): boolean {
    return this.since.size > 0;
  }

  reset(): void {
    this.since.clear();
  }
}
