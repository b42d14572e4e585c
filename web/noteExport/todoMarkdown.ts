// A to-do list as a markdown task list: nesting by depth, done tasks checked,
// a task's description as an indented paragraph under it.
import type { TaskRecord } from '../todo/tasks';
import { isDoneStatus } from '../todo/tasks';

/** Escapes what markdown would otherwise read as syntax inside a task's title. */
export function escapeInline(text: string): string {
  return text
    .replace(/[\\`*_{}[\]<>#|~$]/g, (c) => `\\${c}`)
    // A title starting like a list item or a numbered item would nest a list.
    .replace(/^([+-])(\s)/, '\\$1$2')
    .replace(/^(\d+)([.)])(\s|$)/, '$1\\$2$3');
}

export function tasksToMarkdown(tasks: readonly TaskRecord[], description: (id: string) => string = () => ''): string {
  const lines: string[] = [];
  for (const task of tasks) {
    const indent = '  '.repeat(task.depth);
    const title = escapeInline(task.title.replace(/\s+/g, ' ').trim());
    lines.push(`${indent}- [${isDoneStatus(task.status) ? 'x' : ' '}] ${title}`.trimEnd());
    const notes = description(task.id).trim();
    if (notes) {
      lines.push('');
      for (const line of notes.split('\n')) lines.push(line.trim() ? `${indent}  ${escapeInline(line.trim())}` : '');
      lines.push('');
    }
  }
  while (lines.length && lines[lines.length - 1] === '') lines.pop();
  return lines.length ? `${lines.join('\n')}\n` : '';
}
