// Who else is on which task row, from the awareness states of a note's document.

export interface RowPresence { name: string; color: string; email: string; editing: boolean }

const FALLBACK_COLOR = '#8a8f98';
const MAX_NAME = 80;

// Peers' states are outside input: only plain colour notations reach a style.
const SAFE_COLOR = /^(#[0-9a-f]{3,8}|(rgb|rgba|hsl|hsla)\(\s*[-\d.%,\s/]+\))$/i;

const record = (v: unknown): Record<string, unknown> | null => (v && typeof v === 'object' ? (v as Record<string, unknown>) : null);
const text = (v: unknown): string => (typeof v === 'string' ? v.trim() : '');

/**
 * For each task id, the other people focused on it. Several clients of one
 * address (tabs, devices) count once, editing when any of them is; the
 * signed-in person's own other clients are left out.
 */
export function buildRowPresence(states: Map<number, any>, ownClientId: number): Map<string, RowPresence[]> {
  const ownEmail = text(record(record(states.get(ownClientId))?.data)?.email).toLowerCase();
  const byPerson = new Map<string, { taskId: string; presence: RowPresence }[]>();
  const clients = [...states.keys()].filter((c) => c !== ownClientId).sort((a, b) => a - b);
  const rows = new Map<string, RowPresence[]>();
  for (const clientId of clients) {
    const state = record(states.get(clientId));
    const todo = record(state?.todo);
    const focusId = text(todo?.focusId);
    if (!focusId) continue;
    const data = record(state?.data);
    const email = text(data?.email).toLowerCase();
    if (email && email === ownEmail) continue;
    const color = text(data?.color);
    const editing = todo?.editing === true;
    const personKey = email || `client:${clientId}`;
    const seen = byPerson.get(personKey) ?? [];
    const same = seen.find((s) => s.taskId === focusId);
    if (same) {
      same.presence.editing ||= editing;
      continue;
    }
    const presence: RowPresence = {
      name: (text(data?.name) || email || 'Someone').slice(0, MAX_NAME),
      color: SAFE_COLOR.test(color) ? color : FALLBACK_COLOR,
      email,
      editing,
    };
    seen.push({ taskId: focusId, presence });
    byPerson.set(personKey, seen);
    const list = rows.get(focusId);
    if (list) list.push(presence);
    else rows.set(focusId, [presence]);
  }
  return rows;
}
