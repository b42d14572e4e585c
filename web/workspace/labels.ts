// Short time labels and counted nouns.
const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const WEEKDAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];
const MINUTE = 60000;
const HOUR = 3600000;
const DAY = 86400000;

const monthDay = (t: number) => {
  const d = new Date(t);
  return `${MONTHS[d.getMonth()]} ${d.getDate()}`;
};

/** "now", "5m", "3h", a weekday within a week, else "Mar 4". */
export function timeLabel(t: number, now = Date.now()): string {
  const d = now - t;
  if (d < MINUTE) return 'now';
  if (d < HOUR) return `${Math.floor(d / MINUTE)}m`;
  if (d < DAY) return `${Math.floor(d / HOUR)}h`;
  if (d < 7 * DAY) return WEEKDAYS[new Date(t).getDay()];
  return monthDay(t);
}

export function editedLabel(t: number, now = Date.now()): string {
  const d = now - t;
  if (d < MINUTE) return 'edited just now';
  if (d < HOUR) return `edited ${Math.floor(d / MINUTE)}m ago`;
  if (d < DAY) return `edited ${Math.floor(d / HOUR)}h ago`;
  return `edited ${monthDay(t)}`;
}

const IRREGULAR: Record<string, string> = { person: 'people' };

export function countOf(n: number, singular: string, plural?: string): string {
  if (n === 1) return `${n} ${singular}`;
  return `${n} ${plural ?? IRREGULAR[singular] ?? `${singular}s`}`;
}
