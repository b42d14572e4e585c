import { describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { deriveFromDrawDoc, deriveFromTodoDoc, stateToScene, stateToTasks, stateToValue, valueFromDoc } from './content';

function todoDoc(tasks: Array<Record<string, unknown> & { id: string }>) {
  const doc = new Y.Doc();
  const map = doc.getMap('todoTasks');
  for (const { id, ...fields } of tasks) {
    const task = new Y.Map<unknown>();
    for (const [k, v] of Object.entries(fields)) task.set(k, v);
    map.set(id, task);
  }
  return doc;
}

describe('to-do lists', () => {
  it('reads leniently, orders by key then id, and repairs depths', () => {
    const doc = todoDoc([
      { id: 'b', title: 'second', status: 'weird', depth: 5, pos: 'M' },
      { id: 'a', title: 'first', status: 'complete', depth: 2.7, pos: 'M' },
      { id: 'c', title: 42, depth: -3, pos: 'Z' },
      { id: 'd', title: 'last', status: 'released', depth: 1, pos: 'a' },
    ]);
    const tasks = stateToTasks([Y.encodeStateAsUpdate(doc)]);
    expect(tasks.map((t) => [t.id, t.title, t.status, t.depth])).toEqual([
      ['a', 'first', 'complete', 0], ['b', 'second', 'todo', 1], ['c', '', 'todo', 0], ['d', 'last', 'released', 1],
    ]);
  });

  it('summarises with the counter', () => {
    const doc = todoDoc([
      { id: 'a', title: 'milk', status: 'todo', pos: 'a' },
      { id: 'b', title: 'eggs', status: 'complete', pos: 'b' },
      { id: 'c', title: '', status: 'draft', pos: 'c' },
    ]);
    expect(deriveFromTodoDoc(doc).preview).toBe('1/3 · milk · eggs');
  });
});

describe('drawings', () => {
  it('keeps deleted and non-degenerate elements, sorted by index then id', () => {
    const doc = new Y.Doc();
    const elements = doc.getMap('drawElements');
    elements.set('r', { id: 'r', type: 'rectangle', width: 10, height: 0, index: 'a1' });
    elements.set('z', { id: 'z', type: 'ellipse', width: 0, height: 0, index: 'a0' });
    elements.set('l', { id: 'l', type: 'line', points: [[0, 0]], index: 'a0' });
    elements.set('d', { id: 'd', type: 'rectangle', width: 0, height: 0, isDeleted: true });
    elements.set('t', { id: 't', type: 'text', text: 'Hi', width: 5, height: 5, index: 'a0' });
    doc.getMap('drawFiles').set('f', { id: 'f', mimeType: 'image/png', url: 'https://x/f', size: 1, created: 1 });
    const scene = stateToScene([Y.encodeStateAsUpdate(doc)]);
    expect(scene.elements.map((e) => e.id)).toEqual(['d', 't', 'r']);
    expect(scene.files).toHaveLength(1);
    expect(deriveFromDrawDoc(doc).preview).toBe('Hi');
  });
});

describe('text notes', () => {
  it('reads the element tree as the editor binding writes it', () => {
    const doc = new Y.Doc();
    const content = doc.get('content', Y.XmlText);
    const heading = new Y.XmlText();
    heading.setAttribute('type', 'h1');
    heading.setAttribute('id', 'abc');
    heading.insert(0, 'Title');
    const para = new Y.XmlText();
    para.setAttribute('type', 'p');
    para.insert(0, 'plain ');
    para.insert(6, 'bold', { bold: true });
    content.insertEmbed(0, heading);
    content.insertEmbed(1, para);
    expect(valueFromDoc(doc)).toEqual([
      { type: 'h1', id: 'abc', children: [{ text: 'Title' }] },
      { type: 'p', children: [{ text: 'plain ' }, { text: 'bold', bold: true }] },
    ]);
    expect(stateToValue([Y.encodeStateAsUpdate(doc)])).toHaveLength(2);
  });
});
