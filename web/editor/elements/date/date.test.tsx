// Date chips: labels relative to today, the month grid, and picking a day.
import type { TElement, Value } from 'platejs';
import { Plate, createPlateEditor } from 'platejs/react';
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { describe, expect, it } from 'vitest';
import { MemoquayKit } from '../../kit';
import { Editor } from '../../surface';
import { insertDate } from '../../transforms';
import { addDays, dateChipLabel, dayValue, monthGrid } from './calendar';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe('the chip label', () => {
  const now = new Date(2026, 2, 1, 0, 30); // just after midnight, the day after 28 February
  it.each([
    [{ date: '2026-03-01' }, 'Today'],
    [{ date: '2026-02-28' }, 'Yesterday'],
    [{ date: '2026-03-02' }, 'Tomorrow'],
    [{ date: '2026-03-03' }, new Date(2026, 2, 3).toLocaleDateString(undefined, { day: 'numeric', month: 'long', year: 'numeric' })],
    [{ rawDate: 'next sprint' }, 'next sprint'],
    [{ date: '2026-02-30' }, '2026-02-30'],
    [{}, 'Pick a date'],
  ])('%j shows "%s"', (fields, label) => expect(dateChipLabel(fields, now)).toBe(label));
});

describe('the month grid', () => {
  it('covers whole weeks from the 1st to the last day, Sunday first', () => {
    const weeks = monthGrid(new Date(2026, 1, 14)); // February 2026 starts on a Sunday, 28 days
    expect(weeks).toHaveLength(4);
    expect(weeks[0][0]).toEqual({ value: '2026-02-01', day: 1, inMonth: true });
    expect(weeks[3][6]).toEqual({ value: '2026-02-28', day: 28, inMonth: true });
    const march = monthGrid(new Date(2026, 2, 1)); // starts on a Sunday too, 31 days: five weeks, April days after
    expect(march.at(-1)!.map((d) => d.value)).toEqual(['2026-03-29', '2026-03-30', '2026-03-31', '2026-04-01', '2026-04-02', '2026-04-03', '2026-04-04']);
    expect(march.at(-1)!.filter((d) => !d.inMonth)).toHaveLength(4);
  });

  it('moves by days across months and years, and across a daylight-saving change', () => {
    expect(addDays('2026-12-31', 1)).toBe('2027-01-01');
    expect(addDays('2026-03-01', -7)).toBe('2026-02-22');
    expect(addDays('2026-03-28', 1)).toBe('2026-03-29');
    expect(addDays('2026-03-29', 1)).toBe('2026-03-30');
  });
});

describe('inserting a date from text', { timeout: 30_000 }, () => {
  const inserted = (text?: string) => {
    const editor = createPlateEditor({ plugins: MemoquayKit, value: [{ type: 'p', children: [{ text: '' }] }] });
    editor.tf.select(editor.api.end([0])!);
    insertDate(editor, text);
    const { date, rawDate } = (editor.children[0] as TElement).children[1] as { date?: string; rawDate?: string };
    return { date, rawDate };
  };
  it.each([
    ['2026-05-04', { date: '2026-05-04', rawDate: undefined }],
    ['Mon May 04 2026', { date: '2026-05-04', rawDate: undefined }],
    ['2026-02-30', { date: undefined, rawDate: '2026-02-30' }],
    ['after lunch', { date: undefined, rawDate: 'after lunch' }],
  ])('%s is stored as %j', (text, stored) => expect(inserted(text)).toEqual(stored));

  it('with no text, today', () => expect(inserted()).toEqual({ date: dayValue(new Date()), rawDate: undefined }));
});

// A drawn editor is slow to start on a loaded machine.
describe('the calendar', { timeout: 30_000 }, () => {
  async function drawn(value: Value, readOnly = false) {
    const editor = createPlateEditor({ plugins: MemoquayKit, value });
    const root = createRoot(document.body.appendChild(document.createElement('div')));
    await act(async () => root.render(<Plate editor={editor} readOnly={readOnly}><Editor /></Plate>));
    return { editor, root };
  }
  const chip = () => document.querySelector<HTMLElement>('[data-date-chip]')!;

  it('opens on the stored month; a picked day is stored as "YYYY-MM-DD" and the free text goes', async () => {
    const { editor, root } = await drawn([{ type: 'p', children: [{ text: 'due ' }, { type: 'date', date: '2025-01-15', rawDate: 'x', children: [{ text: '' }] }, { text: '' }] }]);
    await act(async () => chip().click());
    expect(document.querySelector('[data-calendar-month]')!.textContent)
      .toBe(new Date(2025, 0, 1).toLocaleDateString(undefined, { month: 'long', year: 'numeric' }));
    expect(document.querySelector('[aria-selected="true"]')!.getAttribute('data-day')).toBe('2025-01-15');
    await act(async () => document.querySelector<HTMLButtonElement>('[aria-label="Next month"]')!.click());
    await act(async () => document.querySelector<HTMLButtonElement>('[data-day="2025-02-03"]')!.click());
    const node = (editor.children[0] as TElement).children[1];
    expect(node).toMatchObject({ type: 'date', date: '2025-02-03' });
    expect(node).not.toHaveProperty('rawDate');
    expect(document.querySelector('[data-date-calendar]')).toBeNull();
    await act(async () => root.unmount());
  });

  it('the arrow keys move the focused day and Enter picks it', async () => {
    const { editor, root } = await drawn([{ type: 'p', children: [{ text: '' }, { type: 'date', date: '2025-01-31', children: [{ text: '' }] }, { text: '' }] }]);
    await act(async () => chip().click());
    const grid = document.querySelector<HTMLElement>('[role="grid"]')!;
    await act(async () => grid.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true })));
    expect(document.activeElement?.getAttribute('data-day')).toBe('2025-02-01');
    await act(async () => (document.activeElement as HTMLElement).dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));
    expect((editor.children[0] as TElement).children[1]).toMatchObject({ date: '2025-02-01' });
    await act(async () => root.unmount());
  });

  it('a reader\'s chip opens nothing', async () => {
    const { root } = await drawn([{ type: 'p', children: [{ text: '' }, { type: 'date', date: '2025-01-31', children: [{ text: '' }] }, { text: '' }] }], true);
    await act(async () => chip().click());
    expect(document.querySelector('[data-date-calendar]')).toBeNull();
    await act(async () => root.unmount());
  });
});
