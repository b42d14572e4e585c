// The list's figures and its filters: a left column on wide screens, one line
// with a filter menu on narrower ones.
import { ListFilter } from 'lucide-react';
import { useMemo, type ReactNode } from 'react';
import { cn } from '../../ui/cn';
import {
  DropdownMenu, DropdownMenuCheckboxItem, DropdownMenuContent, DropdownMenuGroup, DropdownMenuItem, DropdownMenuLabel,
  DropdownMenuSeparator, DropdownMenuTrigger,
} from '../../ui/dropdown-menu';
import { colorForUid } from '../../workspace/identity';
import { useNow } from '../../workspace/useNow';
import { EMPTY_FILTER, filterActive, filterOptions, PRIORITY_LABELS, todoStats, type Priority, type TodoFilter } from '../filters';
import { STATUS_LABELS, TODO_STATUS_ORDER, type TaskRecord, type TodoStatus } from '../tasks';

/** Status colours, the same as the list's status marks. */
export const STATUS_COLOURS: Record<TodoStatus, string> = {
  draft: 'color-mix(in oklab, var(--muted-foreground) 45%, transparent)',
  todo: 'var(--muted-foreground)',
  in_progress: 'var(--warning)',
  complete: 'var(--success)',
  released: 'var(--mq-accent)',
};

const PRIORITY_COLOURS: Record<Priority, string> = {
  high: 'var(--destructive)',
  medium: 'var(--warning)',
  low: 'var(--muted-foreground)',
};

export interface TodoStatsProps {
  tasks: TaskRecord[];
  filter: TodoFilter;
  onFilterChange(f: TodoFilter): void;
  /** Tasks the filters let through (supporting ancestors not counted). */
  shownCount: number;
  /** At least 1280 px: the left column; else one line and the filter menu. */
  wide: boolean;
  member(handle: string): { name: string; photoURL?: string | null } | null;
}

const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);

type Key = keyof TodoFilter;

/** One option of the filter, as both the panel and the menu show it. */
interface Choice { key: Key; value: string; count: number; label: ReactNode; dim?: boolean }
interface Group { title: string; choices: Choice[] }

function toggled(filter: TodoFilter, key: Key, value: string): TodoFilter {
  const list = filter[key] as string[];
  const next = list.includes(value) ? list.filter((v) => v !== value) : [...list, value];
  return { ...filter, [key]: next };
}

/** Chosen values the tasks no longer carry stay on offer, so they can be unchosen. */
function withChosen<T extends { count: number }>(options: T[], chosen: readonly string[], valueOf: (o: T) => string, make: (v: string) => T): T[] {
  const present = new Set(options.map(valueOf));
  return [...options, ...chosen.filter((v) => !present.has(v)).map(make)];
}

function MemberMark({ handle, member }: { handle: string; member: { name: string; photoURL?: string | null } | null }) {
  if (member?.photoURL) {
    return <img src={member.photoURL} alt="" referrerPolicy="no-referrer" className="size-4 shrink-0 rounded-full object-cover" />;
  }
  const initials = (member?.name || handle).trim().split(/\s+/).map((w) => Array.from(w)[0] ?? '').slice(0, 2).join('').toUpperCase();
  return (
    <span aria-hidden="true" className="inline-flex size-4 shrink-0 items-center justify-center rounded-full font-mono text-[7px] font-semibold text-white"
      style={{ background: colorForUid(handle) }}>
      {initials}
    </span>
  );
}

function useGroups(tasks: TaskRecord[], filter: TodoFilter, member: TodoStatsProps['member']): Group[] {
  const options = useMemo(() => filterOptions(tasks), [tasks]);
  return useMemo(() => {
    const statuses: Choice[] = options.statuses.map(({ status, count }) => ({
      key: 'statuses', value: status, count, dim: count === 0,
      label: (
        <>
          <span aria-hidden="true" className="size-2 shrink-0 rounded-full" style={{ background: STATUS_COLOURS[status] }} />
          {STATUS_LABELS[status]}
        </>
      ),
    }));
    const priorities: Choice[] = withChosen(options.priorities, filter.priorities, (o) => o.priority, (p) => ({ priority: p as Priority, count: 0 }))
      .map(({ priority, count }) => ({
        key: 'priorities', value: priority, count,
        label: (
          <>
            <span aria-hidden="true" className="size-2 shrink-0 rounded-sm" style={{ background: PRIORITY_COLOURS[priority] }} />
            {PRIORITY_LABELS[priority] ?? priority}
          </>
        ),
      }));
    const assignees: Choice[] = withChosen(options.assignees, filter.assignees, (o) => o.handle, (handle) => ({ handle, count: 0 }))
      .map(({ handle, count }) => {
        const who = member(handle);
        const text = who?.name || `@${handle}`;
        return { key: 'assignees', value: handle, count, label: <><MemberMark handle={handle} member={who} /><span className="truncate">{text}</span></> };
      });
    const tags: Choice[] = withChosen(options.tags, filter.tags, (o) => o.tag, (tag) => ({ tag, count: 0 }))
      .map(({ tag, count, label }) => ({
        key: 'tags', value: tag, count, label: <span className="truncate">#{label ?? tag}</span>,
      }));
    return [
      { title: 'Status', choices: statuses },
      { title: 'Priority', choices: priorities },
      { title: 'Assignee', choices: assignees },
      { title: 'Tags', choices: tags },
    ].filter((g) => g.choices.length > 0);
  }, [options, filter, member]);
}

const isChosen = (filter: TodoFilter, c: Choice) => (filter[c.key] as string[]).includes(c.value);

/** The bar of statuses, released first, with the done share as its name. */
function StatusBar({ total, done, byStatus }: { total: number; done: number; byStatus: Record<TodoStatus, number> }) {
  return (
    <div role="progressbar" aria-label={`${done} of ${total} tasks done`} aria-valuemin={0} aria-valuemax={total} aria-valuenow={done}
      className="flex h-1 w-full overflow-hidden rounded-full bg-muted">
      {[...TODO_STATUS_ORDER].reverse().map((status) => byStatus[status] > 0 && (
        <span key={status} data-status-segment={status} className="h-full"
          style={{ width: `${(byStatus[status] / total) * 100}%`, background: STATUS_COLOURS[status] }} />
      ))}
    </div>
  );
}

function FilterPanel({ groups, filter, onFilterChange }: { groups: Group[]; filter: TodoFilter; onFilterChange(f: TodoFilter): void }) {
  return (
    <div className="-mx-2 flex flex-col gap-4">
      {groups.map((group) => (
        <section key={group.title} aria-label={group.title} className="flex flex-col gap-0.5">
          <h3 className="px-2 pb-1 font-mono text-[11px] font-medium tracking-wide text-muted-foreground uppercase">{group.title}</h3>
          {group.choices.map((choice) => {
            const on = isChosen(filter, choice);
            return (
              <button key={choice.value} type="button" aria-pressed={on}
                onClick={() => onFilterChange(toggled(filter, choice.key, choice.value))}
                className={cn(
                  'flex h-7 w-full items-center gap-2 rounded-md px-2 text-left text-sm outline-none hover:bg-accent focus-visible:ring-[3px] focus-visible:ring-ring/50',
                  on && 'bg-mq-accent-quiet text-mq-accent hover:bg-mq-accent-quiet',
                  choice.dim && !on && 'opacity-50',
                )}>
                <span className="flex min-w-0 flex-1 items-center gap-2">{choice.label}</span>
                <span className="font-mono text-xs text-muted-foreground tabular-nums">{choice.count}</span>
              </button>
            );
          })}
        </section>
      ))}
    </div>
  );
}

export function TodoStats({ tasks, filter, onFilterChange, shownCount, wide, member }: TodoStatsProps) {
  // Due dates age at midnight: a minute's precision is plenty.
  const now = useNow(60000);
  const stats = useMemo(() => todoStats(tasks, now), [tasks, now]);
  const groups = useGroups(tasks, filter, member);
  const active = filterActive(filter);
  const clear = () => onFilterChange({ ...EMPTY_FILTER });
  const { total, done, overdue, dueToday, byStatus } = stats;

  if (wide) {
    const percent = total > 0 ? Math.round((done / total) * 100) : 0;
    const lines: Array<[string, number, string]> = [['Total', total, ''], ['Done', done, '']];
    if (overdue > 0) lines.push(['Overdue', overdue, 'text-(--mq-todo-overdue)']);
    if (dueToday > 0) lines.push(['Due today', dueToday, 'text-(--mq-todo-due)']);
    return (
      // The list view gives the column its width, border and scrolling.
      <section aria-label="Task statistics" className="flex flex-col gap-4 pb-4">
        <div className="flex flex-col gap-2">
          <p className="text-lg font-semibold">{total} <span className="font-normal text-muted-foreground">{plural(total, 'task', 'tasks')}</span></p>
          <p className="text-sm text-muted-foreground">{percent}% done</p>
          <StatusBar total={total} done={done} byStatus={byStatus} />
          <dl className="mt-1 grid grid-cols-[1fr_auto] gap-x-2 gap-y-1 text-sm">
            {lines.map(([label, value, tone]) => (
              <div key={label} className="contents">
                <dt className="text-muted-foreground">{label}</dt>
                <dd className={cn('text-right font-mono tabular-nums', tone)}>{value}</dd>
              </div>
            ))}
          </dl>
        </div>
        <FilterPanel groups={groups} filter={filter} onFilterChange={onFilterChange} />
        {active && (
          <div className="flex items-center justify-between gap-2 border-t border-border pt-3 text-sm">
            <span className="text-muted-foreground">{shownCount}/{total} shown</span>
            <button type="button" onClick={clear} className="rounded-sm text-mq-accent outline-none hover:underline focus-visible:ring-[3px] focus-visible:ring-ring/50">
              Clear filters
            </button>
          </div>
        )}
      </section>
    );
  }

  const parts = [
    `${total} ${plural(total, 'task', 'tasks')}`,
    `${done} done`,
    ...(overdue > 0 ? [`${overdue} overdue`] : []),
    ...(dueToday > 0 ? [`${dueToday} due today`] : []),
  ];
  return (
    <div className="flex min-w-0 items-center gap-2 text-sm text-muted-foreground">
      <p className="min-w-0 flex-1 truncate" data-todo-stats-line="">
        {parts.join(' · ')}
        {active && <span className="text-foreground"> · {shownCount}/{total}</span>}
      </p>
      <DropdownMenu>
        <DropdownMenuTrigger aria-label={active ? 'Filter tasks — filters active' : 'Filter tasks'}
          className={cn('relative inline-flex size-8 shrink-0 items-center justify-center rounded-md text-mq-icon outline-none hover:bg-accent focus-visible:ring-[3px] focus-visible:ring-ring/50',
            active && 'text-mq-accent')}>
          <ListFilter className="size-4" aria-hidden="true" />
          {active && <span aria-hidden="true" className="absolute top-1.5 right-1.5 size-1.5 rounded-full bg-mq-accent" />}
        </DropdownMenuTrigger>
        <DropdownMenuContent align="end" className="max-h-[min(70vh,480px)] w-60">
          {groups.map((group, i) => (
            <DropdownMenuGroup key={group.title} aria-label={group.title}>
              {i > 0 && <DropdownMenuSeparator />}
              <DropdownMenuLabel>{group.title}</DropdownMenuLabel>
              {group.choices.map((choice) => (
                <DropdownMenuCheckboxItem key={choice.value} checked={isChosen(filter, choice)}
                  className={cn(choice.dim && !isChosen(filter, choice) && 'opacity-50')}
                  onCheckedChange={() => onFilterChange(toggled(filter, choice.key, choice.value))}
                  onSelect={(e) => e.preventDefault()}>
                  <span className="flex min-w-0 flex-1 items-center gap-2">{choice.label}</span>
                  <span className="font-mono text-xs text-muted-foreground tabular-nums">{choice.count}</span>
                </DropdownMenuCheckboxItem>
              ))}
            </DropdownMenuGroup>
          ))}
          <DropdownMenuSeparator />
          <DropdownMenuItem disabled={!active} onSelect={clear}>Clear filters</DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>
    </div>
  );
}
