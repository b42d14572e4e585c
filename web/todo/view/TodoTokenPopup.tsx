// Completion of a token being typed in a title: members after "@", tag
// suggestions after "#", priority levels after "!".
import { useCallback, useEffect, useId, useRef, useState, type RefObject } from 'react';
import { useProfile } from '../../sync/hooks';
import { cn } from '../../ui/cn';
import { PersonAvatar } from '../../workspace/avatars';
import { MENTION_TRIGGER_RE, PRIORITY_TRIGGER_RE, TAG_TRIGGER_RE } from '../tokens';
import { useCompletionTokens, type TokenMember } from './tokenContext';

export const COMPLETION_LIMIT = 6;
const LEVELS = ['high', 'medium', 'low'] as const;

export type TokenItem =
  | { kind: 'mention'; key: string; text: string; email: string }
  | { kind: 'tag'; key: string; text: string }
  | { kind: 'priority'; key: string; text: string };

export interface TokenQuery {
  /** Where the token's "@", "#" or "!" stands. */
  start: number;
  /** The caret: the token ends here. */
  end: number;
  items: TokenItem[];
}

/** The completions for the text before the caret, or null when there are none. */
export function tokenCompletions(value: string, caret: number,
  tokens: { members: readonly TokenMember[]; tags(): readonly string[] }): TokenQuery | null {
  const before = value.slice(0, caret);
  let match = MENTION_TRIGGER_RE.exec(before);
  if (match) {
    const partial = (match[1] ?? '').toLowerCase();
    const items: TokenItem[] = [];
    for (const m of tokens.members) {
      if (items.length >= COMPLETION_LIMIT) break;
      if (m.handle.startsWith(partial) || m.email.startsWith(partial)) {
        items.push({ kind: 'mention', key: m.email, text: `@${m.handle}`, email: m.email });
      }
    }
    return items.length ? { start: caret - partial.length - 1, end: caret, items } : null;
  }
  match = TAG_TRIGGER_RE.exec(before);
  if (match) {
    const partial = (match[1] ?? '').toLowerCase();
    const items: TokenItem[] = [];
    for (const tag of tokens.tags()) {
      if (items.length >= COMPLETION_LIMIT) break;
      const lower = tag.toLowerCase();
      if (lower.startsWith(partial) && lower !== partial) items.push({ kind: 'tag', key: lower, text: `#${tag}` });
    }
    return items.length ? { start: caret - partial.length - 1, end: caret, items } : null;
  }
  match = PRIORITY_TRIGGER_RE.exec(before);
  if (match) {
    const partial = match[1].toLowerCase();
    const items: TokenItem[] = LEVELS.filter((l) => l.startsWith(partial) && l !== partial)
      .map((l) => ({ kind: 'priority', key: l, text: `!${l}` }));
    return items.length ? { start: caret - match[1].length - 1, end: caret, items } : null;
  }
  return null;
}

/** The value with the typed token replaced by the item and a space, and the caret after it. */
export function insertCompletion(value: string, query: TokenQuery, item: TokenItem): { value: string; caret: number } {
  const rest = value.slice(query.end);
  // A space already there is used rather than doubled.
  const inserted = /^\s/.test(rest) ? item.text : `${item.text} `;
  return { value: value.slice(0, query.start) + inserted + rest, caret: query.start + item.text.length + 1 };
}

export interface TodoTokenPicker {
  query: TokenQuery | null;
  active: number;
  listId: string;
  popupRef: RefObject<HTMLDivElement | null>;
  /** Call after every input with the field's value and caret. */
  update(value: string, caret: number): void;
  /** Keys go here first; true when the pop-up took the key. */
  onKeyDown(event: Pick<KeyboardEvent, 'key' | 'shiftKey' | 'metaKey' | 'ctrlKey' | 'altKey' | 'preventDefault'>): boolean;
  choose(index: number): void;
  close(): void;
}

/**
 * The completion state of one title field. `apply` gets the new value and
 * caret when an item is inserted.
 */
export function useTodoTokenPicker(inputRef: RefObject<HTMLInputElement | null>,
  apply: (value: string, caret: number) => void): TodoTokenPicker {
  const tokens = useCompletionTokens();
  const [query, setQuery] = useState<TokenQuery | null>(null);
  const [active, setActive] = useState(0);
  const listId = useId();
  const popupRef = useRef<HTMLDivElement | null>(null);
  const state = useRef({ query, active });
  state.current = { query, active };
  const applyRef = useRef(apply);
  applyRef.current = apply;

  const close = useCallback(() => {
    setQuery(null);
    setActive(0);
  }, []);

  const update = useCallback((value: string, caret: number) => {
    const next = tokenCompletions(value, caret, tokens);
    setQuery(next);
    setActive(0);
  }, [tokens]);

  const choose = useCallback((index: number) => {
    const { query: q } = state.current;
    const input = inputRef.current;
    if (!q || !input) return;
    const item = q.items[index];
    if (!item) return;
    const result = insertCompletion(input.value, q, item);
    close();
    applyRef.current(result.value, result.caret);
  }, [close, inputRef]);

  const onKeyDown = useCallback((event: Parameters<TodoTokenPicker['onKeyDown']>[0]) => {
    const { query: q, active: a } = state.current;
    if (!q || event.metaKey || event.ctrlKey || event.altKey) return false;
    const n = q.items.length;
    switch (event.key) {
      case 'ArrowDown':
        setActive((a + 1) % n);
        break;
      case 'ArrowUp':
        setActive((a - 1 + n) % n);
        break;
      case 'Enter':
      case 'Tab':
        choose(a);
        break;
      case 'Escape':
        close();
        break;
      default:
        return false;
    }
    event.preventDefault();
    return true;
  }, [choose, close]);

  // A mouse press anywhere but the field and the pop-up closes it.
  useEffect(() => {
    if (!query) return undefined;
    const onDown = (event: MouseEvent) => {
      const target = event.target as Node | null;
      if (target && (popupRef.current?.contains(target) || inputRef.current?.contains(target))) return;
      close();
    };
    document.addEventListener('mousedown', onDown, true);
    return () => document.removeEventListener('mousedown', onDown, true);
  }, [query, close, inputRef]);

  return { query, active, listId, popupRef, update, onKeyDown, choose, close };
}

function MentionOption({ email, text }: { email: string; text: string }) {
  const profile = useProfile(email);
  return (
    <>
      <PersonAvatar email={email} name={profile?.name} size={18} />
      <span className="truncate">{profile?.name?.trim() || text.slice(1)}</span>
      <span className="ml-auto shrink-0 font-mono text-xs text-muted-foreground">{text}</span>
    </>
  );
}

/** The completion list, 4 px below the title field. */
export function TodoTokenPopup({ picker }: { picker: TodoTokenPicker }) {
  const { query, active, listId, popupRef, choose } = picker;
  if (!query) return null;
  return (
    <div ref={popupRef} id={listId} role="listbox" aria-label="Complete token" data-token-popup=""
      className="absolute top-full left-0 z-40 mt-1 max-h-[240px] min-w-[200px] max-w-[320px] overflow-y-auto rounded-md border bg-popover p-1 text-popover-foreground shadow-(--shadow-md)">
      {query.items.map((item, i) => (
        <div key={item.key} id={`${listId}-${i}`} role="option" aria-selected={i === active}
          onMouseDown={(e) => {
            e.preventDefault();
            choose(i);
          }}
          className={cn('flex h-8 cursor-pointer items-center gap-2 rounded-sm px-2 text-sm',
            i === active ? 'bg-accent text-accent-foreground' : 'hover:bg-accent/60')}>
          {item.kind === 'mention' ? <MentionOption email={item.email} text={item.text} /> : (
            <span className={cn('font-mono', item.kind === 'tag' ? 'text-mq-accent' : '')}>{item.text}</span>
          )}
        </div>
      ))}
    </div>
  );
}
