// A task title with its tokens styled: tags, priorities, due dates relative to
// today, and mentions of members as chips with their avatar and name.
import { memo, type ReactNode } from 'react';
import { useProfile } from '../../sync/hooks';
import { cn } from '../../ui/cn';
import { PersonAvatar } from '../../workspace/avatars';
import { TODO_TOKEN_SPLIT_RE, displayToken, resolveMention, tokenKind, type TokenKind } from '../tokens';
import { useTitleTokens } from './tokenContext';

const KIND_CLASS: Record<TokenKind, string> = {
  tag: 'text-mq-accent',
  'priority-high': 'font-medium text-destructive',
  'priority-med': 'font-medium text-[var(--warning)]',
  'priority-low': 'text-muted-foreground',
  mention: 'font-medium text-mq-accent',
  due: 'text-[var(--mq-todo-due)]',
  'due-overdue': 'font-medium text-[var(--mq-todo-overdue)]',
  'due-today': 'font-semibold text-[var(--mq-todo-due)]',
};

/** A mentioned member: avatar and profile name (or handle); the accent colour for the signed-in user. */
export function TodoMentionChip({ email, handle, own = false, done = false }: {
  email: string; handle: string; own?: boolean; done?: boolean;
}) {
  const profile = useProfile(email);
  const name = profile?.name?.trim() || handle;
  return (
    <span data-mention-chip={handle} title={`@${handle}`}
      className={cn('mx-px inline-flex max-w-[14rem] items-center gap-1 rounded-full py-px pr-1.5 pl-px align-middle text-[13px] leading-4',
        own ? 'bg-mq-accent-quiet text-mq-accent' : 'bg-muted text-foreground', done && 'opacity-60')}>
      <PersonAvatar email={email} name={profile?.name} size={18} />
      <span className="truncate">{name}</span>
    </span>
  );
}

/** Whether a token stands at the start of the title or after white space. */
const standalone = (title: string, index: number) => index === 0 || /\s/.test(title[index - 1]);

export const TodoTitle = memo(function TodoTitle({ title, done, editable = false, now, className }: {
  title: string; done: boolean; editable?: boolean; now?: number; className?: string;
}) {
  const { mentions, ownEmail } = useTitleTokens();
  if (!title.trim()) {
    return (
      <span data-todo-title="" className={cn('truncate text-muted-foreground', className)}>
        {editable ? 'Type a task…' : 'Untitled'}
      </span>
    );
  }
  const parts = title.split(TODO_TOKEN_SPLIT_RE);
  const out: ReactNode[] = [];
  let at = 0;
  parts.forEach((part, i) => {
    const start = at;
    at += part.length;
    if (!part) return;
    if (i % 2 === 0) {
      out.push(part);
      return;
    }
    const kind = tokenKind(part, done, now);
    // Tags and mentions count only on their own (not inside an address or a word); so they show.
    if (!kind || ((kind === 'tag' || kind === 'mention') && !standalone(title, start))) {
      out.push(part);
      return;
    }
    if (kind === 'mention') {
      const email = resolveMention(mentions, part);
      if (email) {
        const handle = part.slice(1).toLowerCase();
        out.push(<TodoMentionChip key={i} email={email} handle={handle} own={email === ownEmail} done={done} />);
        return;
      }
    }
    out.push(
      <span key={i} data-token={kind} className={KIND_CLASS[kind]}>
        {displayToken(part, done, now)}
      </span>,
    );
  });
  return (
    <span data-todo-title="" className={cn('truncate', done && 'text-[var(--mq-todo-done)] line-through', className)}>
      {out}
    </span>
  );
});
