// Filters over the task list, the rows they keep, tree connectors and counts.
import { isDoneStatus, TODO_STATUS_ORDER, type TaskRecord, type TodoStatus } from './tasks';
import { dueBucket, extractMentions, extractTags, titleDueEpoch, titlePriority, type Priority } from './tokens';

export type { Priority } from './tokens';
export const PRIORITY_ORDER: readonly Priority[] = ['high', 'medium', 'low'];
export const PRIORITY_LABELS: Record<Priority, string> = { high: 'High', medium: 'Medium', low: 'Low' };

/** Tags in lower case, assignees as handles. An empty list does not filter. */
export interface TodoFilter { statuses: TodoStatus[]; tags: string[]; priorities: Priority[]; assignees: string[] }

const none = Object.freeze([]) as never[];
export const EMPTY_FILTER: TodoFilter = Object.freeze({ statuses: none, tags: none, priorities: none, assignees: none });

/**
 * A title's tokens, read once per distinct title: counts and filters over a
 * long list re-read every title on each change, and titles rarely change.
 */
interface ParsedTitle { tags: string[]; mentions: string[]; priority: Priority | null; due?: { now: number; epoch: number | null } }
const parsedTitles = new Map<string, ParsedTitle>();
const PARSED_TITLES_MAX = 50_000;

function parsed(title: string): ParsedTitle {
  let entry = parsedTitles.get(title);
  if (!entry) {
    if (parsedTitles.size >= PARSED_TITLES_MAX) parsedTitles.clear();
    entry = { tags: extractTags(title), mentions: extractMentions(title), priority: titlePriority(title) };
    parsedTitles.set(title, entry);
  }
  return entry;
}

/** The due date of a title, kept for as long as `now` is the same local day start. */
function dueOf(title: string, now: number): number | null {
  const entry = parsed(title);
  const day = new Date(now).setHours(0, 0, 0, 0);
  if (entry.due?.now !== day) entry.due = { now: day, epoch: titleDueEpoch(title, now) };
  return entry.due.epoch;
}

export const filterActive = (f: TodoFilter): boolean =>
  f.statuses.length > 0 || f.tags.length > 0 || f.priorities.length > 0 || f.assignees.length > 0;

export function taskPasses(task: TaskRecord, f: TodoFilter): boolean {
  if (f.statuses.length > 0 && !f.statuses.includes(task.status)) return false;
  if (f.tags.length > 0) {
    const wanted = new Set(f.tags.map((t) => t.toLowerCase()));
    if (!parsed(task.title).tags.some((t) => wanted.has(t.toLowerCase()))) return false;
  }
  if (f.priorities.length > 0) {
    const p = parsed(task.title).priority;
    if (!p || !f.priorities.includes(p)) return false;
  }
  if (f.assignees.length > 0) {
    const wanted = new Set(f.assignees.map((a) => a.toLowerCase()));
    if (!parsed(task.title).mentions.some((m) => wanted.has(m))) return false;
  }
  return true;
}

/**
 * The rows that pass `test` or are the focused row, with all their ancestors,
 * in list order; ancestors kept only for their descendants are `supporting`.
 */
export function filterTasksKeepingAncestors(
  rows: readonly TaskRecord[],
  test: (task: TaskRecord) => boolean,
  focusedId: string | null,
): { rows: TaskRecord[]; supporting: Set<string> } {
  const keep = new Array<boolean>(rows.length).fill(false);
  const supporting = new Set<string>();
  const ancestors: number[] = []; // indexes of the open ancestors of the current row, by depth
  rows.forEach((row, i) => {
    ancestors.length = Math.min(ancestors.length, row.depth);
    if (test(row) || row.id === focusedId) {
      keep[i] = true;
      for (let k = ancestors.length - 1; k >= 0 && !keep[ancestors[k]]; k--) {
        keep[ancestors[k]] = true;
        supporting.add(rows[ancestors[k]].id);
      }
    }
    ancestors.push(i);
  });
  return { rows: rows.filter((_, i) => keep[i]), supporting };
}

/**
 * For each row and each level 0 … its depth, whether a connector runs on below
 * the row at that level: a later row sits at that level before any shallower one.
 */
export function computeBranches(rows: readonly TaskRecord[]): boolean[][] {
  const out: boolean[][] = new Array(rows.length);
  const continues: boolean[] = []; // for the rows below: does the first row at or above level L sit at L?
  for (let i = rows.length - 1; i >= 0; i--) {
    const depth = rows[i].depth;
    const line: boolean[] = new Array(depth + 1);
    for (let level = 0; level <= depth; level++) line[level] = continues[level] === true;
    out[i] = line;
    continues[depth] = true;
    continues.length = depth + 1;
  }
  return out;
}

export interface TodoStats {
  total: number;
  byStatus: Record<TodoStatus, number>;
  done: number;
  overdue: number;
  dueToday: number;
}

export function todoStats(tasks: readonly TaskRecord[], now: number = Date.now()): TodoStats {
  const byStatus = Object.fromEntries(TODO_STATUS_ORDER.map((s) => [s, 0])) as Record<TodoStatus, number>;
  let overdue = 0;
  let dueToday = 0;
  for (const task of tasks) {
    byStatus[task.status]++;
    if (isDoneStatus(task.status)) continue;
    const due = dueOf(task.title, now);
    if (due === null) continue;
    const bucket = dueBucket(due, now);
    if (bucket === 'overdue') overdue++;
    else if (bucket === 'today') dueToday++;
  }
  return { total: tasks.length, byStatus, done: byStatus.complete + byStatus.released, overdue, dueToday };
}

export interface FilterOptions {
  statuses: { status: TodoStatus; count: number }[];
  priorities: { priority: Priority; count: number }[];
  assignees: { handle: string; count: number }[];
  /** `tag` in lower case (the filter's value); `label` the first spelling seen. */
  tags: { tag: string; count: number; label?: string }[];
}

const byCountThenName = <T extends { count: number }>(name: (x: T) => string) => (a: T, b: T) =>
  b.count - a.count || (name(a) < name(b) ? -1 : name(a) > name(b) ? 1 : 0);

/** What the filter can offer, each with the number of tasks it would match. */
export function filterOptions(tasks: readonly TaskRecord[]): FilterOptions {
  const statuses = new Map<TodoStatus, number>(TODO_STATUS_ORDER.map((s) => [s, 0]));
  const priorities = new Map<Priority, number>();
  const assignees = new Map<string, number>();
  const tags = new Map<string, { tag: string; count: number; label: string }>();
  for (const task of tasks) {
    statuses.set(task.status, (statuses.get(task.status) ?? 0) + 1);
    const { priority: p, mentions, tags: titleTags } = parsed(task.title);
    if (p) priorities.set(p, (priorities.get(p) ?? 0) + 1);
    for (const handle of mentions) assignees.set(handle, (assignees.get(handle) ?? 0) + 1);
    for (const label of titleTags) {
      const tag = label.toLowerCase();
      const entry = tags.get(tag);
      if (entry) entry.count++;
      else tags.set(tag, { tag, count: 1, label });
    }
  }
  return {
    statuses: TODO_STATUS_ORDER.map((status) => ({ status, count: statuses.get(status) ?? 0 })),
    priorities: PRIORITY_ORDER.filter((p) => priorities.has(p)).map((priority) => ({ priority, count: priorities.get(priority)! })),
    assignees: [...assignees].map(([handle, count]) => ({ handle, count })).sort(byCountThenName((a) => a.handle)),
    tags: [...tags.values()].sort(byCountThenName((t) => t.tag)),
  };
}
