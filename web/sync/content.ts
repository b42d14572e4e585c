// Readers of a note's content document by kind. Pure over Yjs documents.
import * as Y from 'yjs';
import { deriveFromScene, deriveFromTasks, deriveFromValue, type Derived } from './summaries';
import { isDoneStatus, taskNotesFragment, tasksFromDoc } from '../todo/tasks';
import { storedElementsWhere } from '../draw/scene';

// The to-do reader lives with the list model; re-exported for the readers by kind.
export {
  docHasTodoContent, isDoneStatus, stateToTasks, taskNotesFragment, tasksFromDoc, tasksMap, TODO_STATUS_ORDER,
  type TaskRecord, type TodoStatus,
} from '../todo/tasks';

/** Builds a throw-away document from stored updates, reads it, and always destroys it. */
export function readUpdates<T>(updates: readonly Uint8Array[], read: (doc: Y.Doc) => T): T {
  const doc = new Y.Doc();
  try {
    for (const u of updates) Y.applyUpdate(doc, u);
    return read(doc);
  } finally {
    doc.destroy();
  }
}

// --- text notes ----------------------------------------------------------------

export type Leaf = { text: string } & Record<string, unknown>;
export type Element = { type?: string; children: Array<Element | Leaf> } & Record<string, unknown>;

/** An element bound as an XmlText: attributes are its fields, the delta its children. */
function xmlTextToElement(xml: Y.XmlText): Element {
  const element: Element = { ...(xml.getAttributes() as Record<string, unknown>), children: xmlTextChildren(xml) };
  return element;
}

function xmlTextChildren(xml: Y.XmlText): Array<Element | Leaf> {
  const children: Array<Element | Leaf> = [];
  for (const op of xml.toDelta() as Array<{ insert: unknown; attributes?: Record<string, unknown> }>) {
    if (typeof op.insert === 'string') children.push({ ...(op.attributes ?? {}), text: op.insert });
    else if (op.insert instanceof Y.XmlText) children.push(xmlTextToElement(op.insert));
  }
  return children;
}

/** The children of the rich-text tree bound into "content". */
export function valueFromDoc(doc: Y.Doc): Element[] {
  return xmlTextChildren(doc.get('content', Y.XmlText)).filter((c): c is Element => 'children' in c);
}

export const stateToValue = (updates: readonly Uint8Array[]) => readUpdates(updates, valueFromDoc);

// --- drawings ------------------------------------------------------------------

// The drawing reader lives with the drawing model; re-exported for the readers by kind.
export {
  docHasDrawContent, elementsFromDoc, elementsMap, filesFromDoc, filesMap, stateToScene, type DrawElement, type FileRecord,
} from '../draw/scene';

// --- summaries by kind ---------------------------------------------------------

export const deriveFromTextDoc = (doc: Y.Doc): Derived => deriveFromValue(valueFromDoc(doc));

export function deriveFromTodoDoc(doc: Y.Doc): Derived {
  return deriveFromTasks(tasksFromDoc(doc).map((t) => ({
    title: t.title, done: isDoneStatus(t.status), notes: taskNotesFragment(doc, t.id) ?? null,
  })));
}

export const deriveFromDrawDoc = (doc: Y.Doc): Derived =>
  // Read in place: a summary only reads the elements, and copying 5 000 of them cost more than the summary.
  deriveFromScene(storedElementsWhere(doc, (e) => !e.isDeleted));
