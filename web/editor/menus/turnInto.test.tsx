// The turn-into menu: its items, the trigger's label, and choosing an item.
import type { TElement, Value } from 'platejs';
import { Plate, createPlateEditor } from 'platejs/react';
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import { TooltipProvider } from '../../ui/tooltip';
import { MemoquayKit } from '../kit';
import { Editor } from '../surface';
import { TURN_INTO_ITEMS, turnIntoItemFor, TurnIntoMenu } from './turnInto';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const p = (text: string, extra: object = {}): TElement => ({ type: 'p', children: [{ text }], ...extra });
let root: Root | null = null;

afterEach(async () => {
  await act(async () => root?.unmount());
  root = null;
  document.body.innerHTML = '';
});

describe('turn-into items', () => {
  it('are listed in order', () => {
    expect(TURN_INTO_ITEMS.map((i) => i.label)).toEqual([
      'Text', 'Heading 1', 'Heading 2', 'Heading 3', 'Heading 4', 'Heading 5', 'Heading 6', 'Bulleted list',
      'Numbered list', 'To-do list', 'Toggle list', 'Code', 'Code Drawing', 'Quote', '3 columns',
    ]);
  });

  it.each([['h4', 'Heading 4'], ['decimal', 'Numbered list'], ['code_block', 'Code'], ['table', 'Text'], ['img', 'Text']])(
    'a %s shows as "%s"', (kind, label) => expect(turnIntoItemFor(kind).label).toBe(label),
  );
});

describe('the turn-into menu', () => {
  async function drawn(value: Value) {
    const editor = createPlateEditor({ plugins: MemoquayKit, value });
    editor.tf.select({ anchor: editor.api.start([0])!, focus: editor.api.end([value.length - 1])! });
    root = createRoot(document.body.appendChild(document.createElement('div')));
    await act(async () => root!.render(
      <TooltipProvider><Plate editor={editor}><TurnIntoMenu /><Editor /></Plate></TooltipProvider>,
    ));
    return editor;
  }
  const trigger = () => document.querySelector<HTMLButtonElement>('[data-turn-into]')!;

  it('names the selected kind, checks it, and turns the selection into the chosen one', async () => {
    const editor = await drawn([p('a', { indent: 1, listStyleType: 'decimal' }), p('b', { indent: 1, listStyleType: 'decimal' })]);
    expect(trigger().textContent).toBe('Numbered list');
    await act(async () => {
      trigger().dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
    });
    const items = [...document.querySelectorAll('[role="menuitemcheckbox"]')];
    expect(items.map((i) => i.textContent)).toEqual(TURN_INTO_ITEMS.map((i) => i.label));
    expect(items.filter((i) => i.getAttribute('aria-checked') === 'true').map((i) => i.textContent)).toEqual(['Numbered list']);
    await act(async () => (items.find((i) => i.textContent === 'Heading 2') as HTMLElement).click());
    expect(editor.children.slice(0, 2)).toEqual([{ type: 'h2', children: [{ text: 'a' }] }, { type: 'h2', children: [{ text: 'b' }] }]);
    expect(trigger().textContent).toBe('Heading 2');
  });
});
