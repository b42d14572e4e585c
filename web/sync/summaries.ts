// Two summaries of a note's content: a one-line `preview` and the `searchText`.
import * as Y from 'yjs';

export const PREVIEW_LENGTH = 140;
export const SEARCH_TEXT_LENGTH = 100000;
const DOT = ' \u00b7 ';

export interface Derived {
  preview: string;
  searchText: string;
}

/** Runs of two or more line breaks become one. */
const collapse = (s: string) => s.replace(/\n{2,}/g, '\n');
/** Line breaks become spaces, runs of white space one space, trimmed. */
const flatten = (s: string) => s.replace(/\n/g, ' ').replace(/\s+/g, ' ').trim();

type Node = { [key: string]: unknown; text?: unknown; type?: unknown; children?: unknown; caption?: unknown };

/** The rich-text tree of a text note. */
export function deriveFromValue(value: readonly unknown[]): Derived {
  let budget = SEARCH_TEXT_LENGTH;
  const parts: string[] = [];
  const walk = (nodes: readonly unknown[]) => {
    for (const raw of nodes) {
      if (budget <= 0) return;
      if (!raw || typeof raw !== 'object') continue;
      const node = raw as Node;
      if (typeof node.text === 'string') {
        parts.push(node.text);
        budget -= node.text.length;
      } else if (node.type === 'mention') {
        const v = String(node.value ?? '');
        parts.push(`@${v}`);
        budget -= v.length + 1;
      } else if (node.type === 'note_link') {
        const title = String(node.title ?? '');
        parts.push(title);
        budget -= title.length;
      } else {
        if (Array.isArray(node.caption)) {
          walk(node.caption);
          parts.push('\n');
        }
        if (Array.isArray(node.children)) {
          walk(node.children);
          parts.push('\n');
        }
      }
    }
  };
  walk(value);
  const searchText = collapse(parts.join('')).trim().slice(0, SEARCH_TEXT_LENGTH);
  return { searchText, preview: flatten(searchText).slice(0, PREVIEW_LENGTH) };
}

export interface TaskSummaryInput {
  title: string;
  done: boolean;
  /** The task's rich-text notes, when it has them. */
  notes?: Y.XmlFragment | null;
}

/** The text of an XML fragment: each element's text followed by a line break. */
export function fragmentText(fragment: Y.XmlFragment | Y.XmlElement): string {
  let out = '';
  for (const child of fragment.toArray()) {
    if (child instanceof Y.XmlText) {
      for (const op of child.toDelta() as Array<{ insert?: unknown }>) {
        if (typeof op.insert === 'string') out += op.insert;
      }
    } else if (child instanceof Y.XmlElement) {
      out += fragmentText(child) + '\n';
    }
  }
  return out;
}

/** A to-do list, given its tasks in list order. */
export function deriveFromTasks(tasks: readonly TaskSummaryInput[]): Derived {
  let budget = SEARCH_TEXT_LENGTH;
  const titles: string[] = [];
  for (const task of tasks) {
    const title = task.title.trim();
    if (!title) continue;
    if (budget <= 0) break;
    titles.push(title);
    budget -= title.length + 1;
  }
  const s = titles.join('\n').trim().slice(0, SEARCH_TEXT_LENGTH);
  const done = tasks.filter((t) => t.done).length;
  const counter = `${done}/${tasks.length}`;
  let preview = '';
  if (s) preview = flatten(`${counter}${DOT}${s.replace(/\n/g, DOT)}`).slice(0, PREVIEW_LENGTH);
  else if (tasks.length) preview = `To-dos${DOT}${counter} done`.slice(0, PREVIEW_LENGTH);

  const searchParts = [s];
  let left = SEARCH_TEXT_LENGTH - s.length;
  for (const task of tasks) {
    if (!task.notes || left <= 0) continue;
    const text = collapse(fragmentText(task.notes)).trim().slice(0, left);
    if (!text) continue;
    searchParts.push(text);
    left -= text.length + 1;
  }
  const searchText = searchParts.join('\n').slice(0, SEARCH_TEXT_LENGTH);
  return { preview, searchText };
}

/** A drawing, given its elements. */
export function deriveFromScene(elements: readonly unknown[]): Derived {
  const live = elements.filter((e) => e && typeof e === 'object' && !(e as { isDeleted?: unknown }).isDeleted) as
    Array<{ text?: unknown }>;
  let budget = SEARCH_TEXT_LENGTH;
  const texts: string[] = [];
  for (const element of live) {
    if (budget <= 0) break;
    if (typeof element.text !== 'string' || !element.text.trim()) continue;
    const text = element.text.trim();
    texts.push(text);
    budget -= text.length + 1;
  }
  const searchText = collapse(texts.join('\n')).trim().slice(0, SEARCH_TEXT_LENGTH);
  let preview = flatten(searchText).slice(0, PREVIEW_LENGTH);
  if (!preview && live.length) preview = `Drawing${DOT}${live.length} ${live.length === 1 ? 'object' : 'objects'}`;
  return { preview, searchText };
}
