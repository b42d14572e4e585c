// The month grid of the date chip's calendar, in local calendar days.
import { formatDateValue, getDateDisplayLabel, parseCanonicalDateValue } from '@platejs/date';

export const PICK_A_DATE = 'Pick a date';

/** What a chip shows: "Today", "Yesterday", "Tomorrow", the local date, the raw text, or "Pick a date". */
export function dateChipLabel({ date, rawDate }: { date?: string; rawDate?: string }, now = new Date()): string {
  return getDateDisplayLabel({ date: date || undefined, rawDate: rawDate || undefined, now }) ?? PICK_A_DATE;
}

/** A stored "YYYY-MM-DD" as a local day at noon (away from daylight-saving edges); undefined when not a real day. */
export const parseDay = (value: string | undefined): Date | undefined => (value ? parseCanonicalDateValue(value) : undefined);

export const dayValue = (day: Date): string => formatDateValue(day);

export type CalendarDay = { value: string; day: number; inMonth: boolean };

/**
 * The weeks shown for the month of `month` (any day in it): whole weeks from
 * the one holding the 1st to the one holding the last day, starting on
 * `weekStartsOn` (0 = Sunday).
 */
export function monthGrid(month: Date, weekStartsOn = 0): CalendarDay[][] {
  const first = new Date(month.getFullYear(), month.getMonth(), 1, 12);
  const start = new Date(first);
  start.setDate(1 - ((first.getDay() - weekStartsOn + 7) % 7));
  const last = new Date(month.getFullYear(), month.getMonth() + 1, 0, 12);
  const weeks: CalendarDay[][] = [];
  const cursor = new Date(start);
  while (weeks.length === 0 || cursor <= last) {
    const week: CalendarDay[] = [];
    for (let i = 0; i < 7; i++) {
      week.push({ value: dayValue(cursor), day: cursor.getDate(), inMonth: cursor.getMonth() === first.getMonth() });
      cursor.setDate(cursor.getDate() + 1);
    }
    weeks.push(week);
  }
  return weeks;
}

/** `value` moved by `days` calendar days (arrow keys: ±1, ±7). */
export function addDays(value: string, days: number): string {
  const day = parseDay(value)!;
  day.setDate(day.getDate() + days);
  return dayValue(day);
}

/** The first of the month `months` away from `month`. */
export const addMonths = (month: Date, months: number): Date => new Date(month.getFullYear(), month.getMonth() + months, 1, 12);
