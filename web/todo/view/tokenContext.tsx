// What titles need to know of the workspace: its active members (for mention
// chips and completion) and the tag suggestions. Without a provider (the
// published page) nobody resolves and nothing is suggested.
import { createContext, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';
import { buildMentionIndex, mentionHandle, type MentionIndex } from '../tokens';

export interface TokenMember {
  email: string;
  handle: string;
}

/** What a drawn title needs: kept apart so a new tag elsewhere redraws no title. */
export interface TitleTokens {
  mentions: MentionIndex;
  /** The signed-in user's address, lower-cased, or null. */
  ownEmail: string | null;
}

/** What completion needs. */
export interface CompletionTokens {
  /** Active members with a non-empty handle, in the workspace's order. */
  members: readonly TokenMember[];
  /** The tag suggestions, worked out when a tag is being typed. */
  tags(): readonly string[];
}

const NO_TITLE_TOKENS: TitleTokens = { mentions: new Map(), ownEmail: null };
const NO_COMPLETIONS: CompletionTokens = { members: [], tags: () => [] };
const TitleContext = createContext<TitleTokens>(NO_TITLE_TOKENS);
const CompletionContext = createContext<CompletionTokens>(NO_COMPLETIONS);

export const useTitleTokens = () => useContext(TitleContext);
export const useCompletionTokens = () => useContext(CompletionContext);

/** Active members' addresses and tag suggestions for the current workspace. */
export function TodoTokenProvider({ emails, tags, ownEmail, children }: {
  emails: readonly string[]; tags: () => readonly string[]; ownEmail: string | null; children: ReactNode;
}) {
  const emailKey = emails.map((e) => e.trim().toLowerCase()).join('\n');
  const members = useMemo(() => {
    const list: TokenMember[] = [];
    const seen = new Set<string>();
    for (const email of emailKey ? emailKey.split('\n') : []) {
      const handle = mentionHandle(email);
      if (!handle || seen.has(email)) continue;
      seen.add(email);
      list.push({ email, handle });
    }
    return list;
  }, [emailKey]);
  const own = ownEmail?.trim().toLowerCase() || null;
  const titleTokens = useMemo<TitleTokens>(
    () => ({ mentions: buildMentionIndex(members.map((m) => m.email)), ownEmail: own }), [members, own]);
  const completions = useMemo<CompletionTokens>(() => ({ members, tags }), [members, tags]);
  return (
    <TitleContext.Provider value={titleTokens}>
      <CompletionContext.Provider value={completions}>{children}</CompletionContext.Provider>
    </TitleContext.Provider>
  );
}

const DAY_CHECK_MS = 60000;
const startOfToday = () => {
  const d = new Date();
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
};

/** The start of today, renewed when the day turns, so relative due labels follow without redrawing every minute. */
export function useToday(): number {
  const [today, setToday] = useState(startOfToday);
  useEffect(() => {
    const timer = setInterval(() => setToday(startOfToday()), DAY_CHECK_MS);
    return () => clearInterval(timer);
  }, []);
  return today;
}
