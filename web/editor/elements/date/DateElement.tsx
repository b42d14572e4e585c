// A date chip: "Today", "Yesterday", "Tomorrow" or the date in the user's
// locale. In an editable note a click opens a one-month calendar; picking a day
// stores it as a local "YYYY-MM-DD" and drops any free-text date.
import { ChevronLeft, ChevronRight } from 'lucide-react';
import type { TElement } from 'platejs';
import { PlateElement, useEditorRef, useReadOnly, type PlateElementProps } from 'platejs/react';
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { cn } from '../../../ui/cn';
import { Popover, PopoverAnchor, PopoverContent } from '../../../ui/popover';
import { addDays, addMonths, dateChipLabel, dayValue, monthGrid, parseDay } from './calendar';

const fields = (element: TElement) => {
  const el = element as { date?: unknown; rawDate?: unknown };
  return { date: typeof el.date === 'string' ? el.date : '', rawDate: typeof el.rawDate === 'string' ? el.rawDate : '' };
};

export function DateElement(props: PlateElementProps) {
  const editor = useEditorRef();
  const readOnly = useReadOnly();
  const [open, setOpen] = useState(false);
  const { date, rawDate } = fields(props.element);

  const pick = (value: string) => {
    setOpen(false);
    const path = editor.api.findPath(props.element);
    if (!path) return;
    editor.tf.withoutNormalizing(() => {
      editor.tf.setNodes({ date: value } as Partial<TElement>, { at: path });
      editor.tf.unsetNodes('rawDate', { at: path });
    });
    const after = editor.api.after(path);
    if (after) editor.tf.select(after);
    editor.tf.focus();
  };

  const chip = (
    <span data-date-chip={date || rawDate || ''} role={readOnly ? undefined : 'button'}
      className={cn('mx-px rounded-sm bg-muted px-1 text-muted-foreground', !readOnly && 'cursor-pointer hover:bg-accent hover:text-accent-foreground')}
      onMouseDown={(e) => { if (!readOnly) e.preventDefault(); }}
      onClick={() => { if (!readOnly) setOpen(true); }}>
      {dateChipLabel({ date, rawDate })}
    </span>
  );

  return (
    <PlateElement {...props} as="span" className="inline">
      <span contentEditable={false}>
        {readOnly ? chip : (
          <Popover open={open} onOpenChange={setOpen}>
            <PopoverAnchor asChild>{chip}</PopoverAnchor>
            {open && (
              <PopoverContent align="start" className="w-auto p-2" data-date-calendar="">
                <Calendar selected={parseDay(date) ? date : undefined} onPick={pick} />
              </PopoverContent>
            )}
          </Popover>
        )}
      </span>
      {props.children}
    </PlateElement>
  );
}

const weekdayNames = (() => {
  const names: string[] = [];
  // 2023-01-01 was a Sunday.
  for (let i = 0; i < 7; i++) names.push(new Date(2023, 0, 1 + i, 12).toLocaleDateString(undefined, { weekday: 'short' }));
  return names;
})();

/** One month of days; arrows move the focused day, Page Up/Down the month, Enter or a click picks. */
export function Calendar({ selected, onPick }: { selected?: string; onPick: (value: string) => void }) {
  const today = dayValue(new Date());
  const [focusDay, setFocusDay] = useState(selected ?? today);
  const [month, setMonth] = useState(() => addMonths(parseDay(selected ?? today)!, 0));
  const grid = useMemo(() => monthGrid(month), [month]);
  const gridRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    gridRef.current?.querySelector<HTMLButtonElement>(`[data-day="${focusDay}"]`)?.focus();
  }, [focusDay, month]);

  const moveTo = (value: string) => {
    const day = parseDay(value)!;
    setFocusDay(value);
    if (day.getMonth() !== month.getMonth() || day.getFullYear() !== month.getFullYear()) setMonth(addMonths(day, 0));
  };
  const onKeyDown = (e: KeyboardEvent) => {
    const step = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -7, ArrowDown: 7 }[e.key];
    if (step) {
      e.preventDefault();
      moveTo(addDays(focusDay, step));
    } else if (e.key === 'PageUp' || e.key === 'PageDown') {
      e.preventDefault();
      const day = parseDay(focusDay)!;
      const target = addMonths(day, e.key === 'PageUp' ? -1 : 1);
      const last = new Date(target.getFullYear(), target.getMonth() + 1, 0, 12).getDate();
      moveTo(dayValue(new Date(target.getFullYear(), target.getMonth(), Math.min(day.getDate(), last), 12)));
    }
  };

  const title = month.toLocaleDateString(undefined, { month: 'long', year: 'numeric' });
  return (
    <div className="select-none text-sm">
      <div className="mb-2 flex items-center justify-between">
        <button type="button" aria-label="Previous month" onClick={() => setMonth(addMonths(month, -1))}
          className="flex size-7 items-center justify-center rounded-md hover:bg-accent"><ChevronLeft className="size-4" /></button>
        <div className="font-medium" aria-live="polite" data-calendar-month="">{title}</div>
        <button type="button" aria-label="Next month" onClick={() => setMonth(addMonths(month, 1))}
          className="flex size-7 items-center justify-center rounded-md hover:bg-accent"><ChevronRight className="size-4" /></button>
      </div>
      <div role="grid" aria-label={title} ref={gridRef} onKeyDown={onKeyDown}>
        <div role="row" className="grid grid-cols-7">
          {weekdayNames.map((name) => (
            <div key={name} role="columnheader" className="flex h-7 items-center justify-center text-xs text-muted-foreground">{name}</div>
          ))}
        </div>
        {grid.map((week) => (
          <div key={week[0].value} role="row" className="grid grid-cols-7">
            {week.map((d) => (
              <button key={d.value} type="button" role="gridcell" data-day={d.value}
                aria-selected={d.value === selected} tabIndex={d.value === focusDay ? 0 : -1}
                aria-label={parseDay(d.value)!.toLocaleDateString(undefined, { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric' })}
                onClick={() => onPick(d.value)}
                onKeyDown={(e) => { if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); onPick(d.value); } }}
                className={cn('flex size-8 items-center justify-center rounded-md outline-none hover:bg-accent focus-visible:ring-2 focus-visible:ring-ring/50',
                  !d.inMonth && 'text-muted-foreground/60', d.value === today && 'font-semibold text-primary',
                  d.value === selected && 'bg-primary text-primary-foreground hover:bg-primary/90')}>
                {d.day}
              </button>
            ))}
          </div>
        ))}
      </div>
    </div>
  );
}
