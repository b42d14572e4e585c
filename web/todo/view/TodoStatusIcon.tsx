// The 16 px status mark of a task: dashed and faint for a draft, a plain ring
// for a task to do, a quarter arc while in progress, a tinted check when done.
import type { TodoStatus } from '../tasks';
import { cn } from '../../ui/cn';

const COLOURS: Record<TodoStatus, string> = {
  draft: 'var(--muted-foreground)',
  todo: 'var(--muted-foreground)',
  in_progress: 'var(--warning)',
  complete: 'var(--success)',
  released: 'var(--mq-accent)',
};

/** "in_progress" reads "in progress". */
export const statusWords = (status: TodoStatus) => status.replace(/_/g, ' ');

/** The accessible name of the status button. */
export const statusButtonLabel = (status: TodoStatus) => `Status: ${statusWords(status)} — advance`;

export function TodoStatusMark({ status, className }: { status: TodoStatus; className?: string }) {
  const colour = COLOURS[status];
  const done = status === 'complete' || status === 'released';
  return (
    <svg viewBox="0 0 16 16" width={16} height={16} aria-hidden="true" data-status-mark={status}
      className={cn('shrink-0', className)}>
      {status === 'draft' && (
        <circle cx={8} cy={8} r={6.75} fill="none" stroke={colour} strokeWidth={1.5} strokeDasharray="2.6 2.2" opacity={0.55} />
      )}
      {status === 'todo' && <circle cx={8} cy={8} r={6.75} fill="none" stroke={colour} strokeWidth={1.5} />}
      {status === 'in_progress' && (
        <>
          <circle cx={8} cy={8} r={6.75} fill="none" stroke="var(--muted-foreground)" strokeWidth={1.5} />
          <path d="M8 1.25 A6.75 6.75 0 0 1 14.75 8" fill="none" stroke={colour} strokeWidth={2} strokeLinecap="round" />
        </>
      )}
      {done && (
        <>
          <circle cx={8} cy={8} r={7} fill={colour} opacity={0.18} />
          <circle cx={8} cy={8} r={6.75} fill="none" stroke={colour} strokeWidth={1.5} />
          <path d="M5 8.2 L7.1 10.2 L11 6" fill="none" stroke={colour} strokeWidth={1.6} strokeLinecap="round" strokeLinejoin="round" />
        </>
      )}
    </svg>
  );
}

/** The status mark as a button that moves the status one step forward. */
export function TodoStatusIcon({ status, onAdvance, disabled = false }: {
  status: TodoStatus; onAdvance?: () => void; disabled?: boolean;
}) {
  if (!onAdvance) return <TodoStatusMark status={status} />;
  return (
    <button type="button" aria-label={statusButtonLabel(status)} disabled={disabled} data-status-button={status}
      tabIndex={-1}
      // The row keeps the keyboard: a click advances without taking focus from it.
      onMouseDown={(e) => e.preventDefault()}
      onClick={(e) => {
        e.stopPropagation();
        onAdvance();
      }}
      className="-m-1 inline-flex shrink-0 items-center justify-center rounded-full p-1 outline-none hover:bg-accent focus-visible:ring-2 focus-visible:ring-ring/50 disabled:opacity-50">
      <TodoStatusMark status={status} />
    </button>
  );
}
