// Read-only rows: a viewer's list and the published page.
import { FileText } from 'lucide-react';
import { memo, useMemo } from 'react';
import { computeBranches } from '../filters';
import { isDoneStatus, type TaskRecord } from '../tasks';
import { cn } from '../../ui/cn';
import { TodoRowFrame } from './TodoRowFrame';
import { TodoStatusMark } from './TodoStatusIcon';
import { TodoTitle } from './TodoTitle';

// Long read-only lists: rows out of sight skip layout and paint.
const OFFSCREEN_SKIPPED = '[contain-intrinsic-size:auto_32px] [content-visibility:auto]';

export const TodoStaticRow = memo(function TodoStaticRow({ task, branches, now, dimmed = false, selected = false, onSelect }: {
  task: TaskRecord; branches: readonly boolean[]; now?: number; dimmed?: boolean; selected?: boolean;
  onSelect?: (id: string) => void;
}) {
  const done = isDoneStatus(task.status);
  return (
    <TodoRowFrame depth={task.depth} branches={branches} role="listitem" aria-level={task.depth + 1}
      aria-current={selected || undefined} data-task-id={task.id} data-status={task.status} data-depth={task.depth}
      onClick={onSelect ? () => onSelect(task.id) : undefined}
      className={cn('rounded-md text-[15px]', OFFSCREEN_SKIPPED, dimmed && 'opacity-50', selected && 'bg-accent/60', onSelect && 'cursor-default')}>
      <div className="ml-2 flex min-w-0 flex-1 items-center gap-2">
        <span role="img" aria-label={task.status.replace(/_/g, ' ')} className="inline-flex">
          <TodoStatusMark status={task.status} />
        </span>
        <TodoTitle title={task.title} done={done} now={now} className="min-w-0" />
        {task.hasNotes && <FileText aria-label="Has a description" className="size-3.5 shrink-0 text-muted-foreground" />}
      </div>
    </TodoRowFrame>
  );
});

/** A task list drawn read-only, or "No tasks yet." when it is empty. */
export function TodoStaticList({ tasks, now }: { tasks: readonly TaskRecord[]; now?: number }) {
  const branches = useMemo(() => computeBranches(tasks), [tasks]);
  if (tasks.length === 0) return <p className="text-sm text-muted-foreground">No tasks yet.</p>;
  return (
    <div role="list" aria-label="Tasks" data-todo-static="">
      {tasks.map((task, i) => <TodoStaticRow key={task.id} task={task} branches={branches[i]} now={now} />)}
    </div>
  );
}

export default TodoStaticList;
