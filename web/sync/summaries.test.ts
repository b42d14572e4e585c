import { describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { deriveFromScene, deriveFromTasks, deriveFromValue } from './summaries';

describe('deriveFromValue', () => {
  it('walks text, mentions, note links and captions, collapsing blank lines', () => {
    const value = [
      { type: 'h1', children: [{ text: 'Plan' }] },
      { type: 'p', children: [{ text: '' }] },
      { type: 'p', children: [{ text: 'Ask ' }, { type: 'mention', value: 'Ada', children: [{ text: '' }] }, { text: ' about ' },
        { type: 'note_link', title: 'Budget', children: [{ text: '' }] }] },
      { type: 'img', caption: [{ text: 'A chart' }], children: [{ text: '' }] },
    ];
    const { searchText, preview } = deriveFromValue(value);
    expect(searchText).toBe('Plan\nAsk @Ada about Budget\nA chart');
    expect(preview).toBe('Plan Ask @Ada about Budget A chart');
  });
  it('cuts the preview to 140 characters and stops at the budget', () => {
    const long = 'x'.repeat(60000);
    const { searchText, preview } = deriveFromValue([{ type: 'p', children: [{ text: long }] },
      { type: 'p', children: [{ text: long }] }, { type: 'p', children: [{ text: 'never' }] }]);
    expect(preview).toHaveLength(140);
    expect(searchText.length).toBeLessThanOrEqual(100000);
    expect(searchText).not.toContain('never');
  });
});

describe('deriveFromTasks', () => {
  it.each([
    [[{ title: 'milk', done: false }, { title: 'eggs', done: true }, { title: '  ', done: false }], '1/3 · milk · eggs'],
    [[{ title: '', done: false }, { title: '', done: true }, { title: '', done: false }], 'To-dos · 1/3 done'],
    [[], ''],
  ])('preview of %j is %s', (tasks, preview) => expect(deriveFromTasks(tasks).preview).toBe(preview));

  it('adds the text of task notes to the search text', () => {
    const doc = new Y.Doc();
    const notes = doc.getXmlFragment('n');
    const p = new Y.XmlElement('paragraph');
    p.insert(0, [new Y.XmlText('call the <dairy>')]);
    notes.insert(0, [p]);
    expect(deriveFromTasks([{ title: 'milk', done: false, notes }]).searchText).toBe('milk\ncall the <dairy>');
  });
});

describe('deriveFromScene', () => {
  it.each([
    [[{ type: 'rectangle' }], 'Drawing · 1 object'],
    [[{ type: 'rectangle' }, { type: 'ellipse' }, { type: 'line', isDeleted: true }], 'Drawing · 2 objects'],
    [[{ type: 'text', text: ' Hello\n\nworld ' }, { type: 'text', text: 'gone', isDeleted: true }], 'Hello world'],
    [[], ''],
  ])('preview of %j is %s', (elements, preview) => expect(deriveFromScene(elements).preview).toBe(preview));
});
