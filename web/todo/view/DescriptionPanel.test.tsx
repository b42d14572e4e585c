// The description panel around the editor: what it shows for a task with or
// without a description, creating one, the footer and the keyboard.
import type { Editor } from '@tiptap/core';
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { createTask, taskNotesFragment, tasksFromDoc, tasksMap, type TaskRecord } from '../tasks';
import { DescriptionPanel, type DescriptionPanelProps } from './DescriptionPanel';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = '';
});

const settle = () => act(() => new Promise<void>((r) => setTimeout(r, 20)));

/** The editor loads on first use: wait (bounded) for its element. */
async function editorIn(host: HTMLElement): Promise<HTMLElement> {
  for (let i = 0; i < 250; i++) {
    const found = host.querySelector<HTMLElement>('[contenteditable]');
    if (found) return found;
    await settle();
  }
  throw new Error('the description editor did not load');
}

/** An old task: no description fragment yet. */
function oldTask(doc: Y.Doc, fields: Record<string, unknown>): string {
  const id = createTask(doc, 'list').focusId!;
  doc.transact(() => {
    const task = tasksMap(doc).get(id)!;
    task.delete('notes');
    for (const [k, v] of Object.entries(fields)) task.set(k, v);
  });
  return id;
}

function render(doc: Y.Doc, id: string | null, overrides: Partial<DescriptionPanelProps> = {}) {
  const host = document.body.appendChild(document.createElement('div'));
  root = createRoot(host);
  const onEscape = vi.fn();
  const props = (extra: Partial<DescriptionPanelProps>): DescriptionPanelProps => ({
    doc, task: (tasksFromDoc(doc).find((t) => t.id === id) ?? null) as TaskRecord | null, editable: true, origin: 'list',
    titleNode: <span>Title</span>, layout: 'column', open: false, onClose: () => {}, onEscape, focusRequest: 0,
    ...overrides, ...extra,
  });
  act(() => root!.render(<DescriptionPanel {...props({})} />));
  return { host, onEscape, rerender: (extra: Partial<DescriptionPanelProps>) => act(() => root!.render(<DescriptionPanel {...props(extra)} />)) };
}

describe('DescriptionPanel', () => {
  it('asks for a task when none is selected', () => {
    const { host } = render(new Y.Doc(), null);
    expect(host.querySelector('aside[aria-label="Task description"]')!.textContent).toBe('select a task to see its description');
  });

  it('offers to add a description to a task without one, creates it and gives it the keyboard', async () => {
    const doc = new Y.Doc();
    const now = Date.now();
    const id = oldTask(doc, { status: 'in_progress', createdAt: now - 2 * 3600000, updatedAt: now - 5 * 60000 });
    const { host } = render(doc, id);
    expect(host.querySelector('[data-status-badge]')!.textContent).toBe('In Progress');
    expect(host.querySelector('[data-description-count]')!.textContent).toBe('0/10000');
    expect(host.textContent).toContain('2h · edited 5m');
    const add = [...host.querySelectorAll('button')].find((b) => b.textContent === 'Add a description…')!;
    act(() => add.click());
    const editable = await editorIn(host);
    expect(taskNotesFragment(doc, id)).toBeInstanceOf(Y.XmlFragment);
    expect(editable.getAttribute('contenteditable')).toBe('true');
    expect(editable.getAttribute('aria-label')).toBe('Task description');
    expect(editable.contains(document.activeElement)).toBe(true);
  });

  it('shows "no description" read-only, and a description with its count when there is one', async () => {
    const doc = new Y.Doc();
    const id = oldTask(doc, {});
    const first = render(doc, id, { editable: false });
    expect(first.host.textContent).toContain('no description');
    expect(first.host.querySelector('button')).toBeNull();
    act(() => root!.unmount());

    const fragment = new Y.XmlFragment();
    doc.transact(() => tasksMap(doc).get(id)!.set('notes', fragment));
    const para = new Y.XmlElement('paragraph');
    para.insert(0, [new Y.XmlText('Call the venue')]);
    fragment.insert(0, [para]);
    const second = render(doc, id, { editable: false });
    const shown = await editorIn(second.host);
    expect(shown.getAttribute('contenteditable')).toBe('false');
    expect(shown.textContent).toBe('Call the venue');
    expect(second.host.querySelector('[data-description-count]')!.textContent).toBe('14/10000');
  });

  it('is a sheet on narrow screens that Escape closes', async () => {
    const doc = new Y.Doc();
    const id = oldTask(doc, {});
    const onClose = vi.fn();
    render(doc, id, { layout: 'sheet', open: true, onClose, editable: false });
    const sheet = document.querySelector<HTMLElement>('[role="dialog"]')!;
    expect(sheet.textContent).toContain('Task description');
    expect(sheet.textContent).toContain('no description');
    act(() => sheet.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('focuses on request, stamps the task when its description is typed into, and hands Escape back', async () => {
    const doc = new Y.Doc();
    const id = createTask(doc, 'list').focusId!;
    doc.transact(() => tasksMap(doc).get(id)!.set('updatedAt', 1000));
    const undo = new Y.UndoManager(tasksMap(doc), { trackedOrigins: new Set(['list']) });
    const { host, onEscape, rerender } = render(doc, id);
    const editable = await editorIn(host);
    expect(editable.contains(document.activeElement)).toBe(false);
    rerender({ focusRequest: 1 });
    await settle(); // the editor takes focus on the next frame
    expect(editable.contains(document.activeElement)).toBe(true);

    // The editor hangs on its element.
    const editor = (editable as unknown as { editor: Editor }).editor;
    act(() => { editor.commands.insertContent('Book it'); });
    expect(taskNotesFragment(doc, id)!.toString()).toContain('Book it');
    expect(tasksMap(doc).get(id)!.get('updatedAt')).toBeGreaterThan(1000);
    // The stamp is no step of the list's undo.
    expect(undo.undoStack).toHaveLength(0);

    act(() => editable.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));
    expect(onEscape).toHaveBeenCalledTimes(1);
  });
});
