import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import {
  buildMentionIndex, collectTagSuggestions, displayToken, dueBucket, dueEpoch, extractMentions, extractTags,
  formatDueDate, MENTION_TRIGGER_RE, mentionHandle, normalizeTitle, PRIORITY_TRIGGER_RE, resolveMention, TAG_TRIGGER_RE,
  titleDueEpoch, titlePriority, TODO_TOKEN_SPLIT_RE, tokenKind,
} from './tokens';

const day = (y: number, m: number, d: number) => new Date(y, m - 1, d).getTime();

describe('splitting titles', () => {
  test('tokens land at odd indexes', () => {
    expect('Call @ann.lee-x about #q3-plan !H by /tmr.'.split(TODO_TOKEN_SPLIT_RE)).toEqual([
      'Call ', '@ann.lee-x', ' about ', '#q3-plan', ' ', '!H', ' by ', '/tmr', '.',
    ]);
  });

  test.each([
    ['#-x', null], ['#a_b-c', '#a_b-c'],
    ['!hi', null], ['!med.', '!med'], ['!l', '!l'], ['!urgent', null],
    ['@.x', null], ['@a.b.c', '@a.b.c'], ['@ann.', '@ann'],
    ['/2026-1-05', null], ['/05-01-2026', '/05-01-2026'], ['/2026-01-05', '/2026-01-05'],
    ['/monday', null], ['/Tomorrow', '/Tomorrow'], ['/fri', '/fri'],
  ])('%s → %s', (text, token) => {
    const parts = text.split(TODO_TOKEN_SPLIT_RE);
    expect(parts.length > 1 ? parts[1] : null).toBe(token);
  });

  test('tags and mentions count only at the start or after white space, once each', () => {
    expect(extractTags('#Work mail#skip #work #c-d x')).toEqual(['Work', 'c-d']);
    expect(extractMentions('@Ann see a@bob.com and @ann @b.c')).toEqual(['ann', 'b.c']);
  });

  test('the last priority token wins', () => {
    expect(titlePriority('!low first, then !h')).toBe('high');
    expect(titlePriority('!m')).toBe('medium');
    expect(titlePriority('no priority !x')).toBeNull();
  });

  test.each([
    [MENTION_TRIGGER_RE, 'hi @an', 'an'], [MENTION_TRIGGER_RE, '@', undefined], [MENTION_TRIGGER_RE, 'me@an', null],
    [TAG_TRIGGER_RE, 'x #wo', 'wo'], [TAG_TRIGGER_RE, 'a#wo', null],
    [PRIORITY_TRIGGER_RE, 'do !h', 'h'], [PRIORITY_TRIGGER_RE, 'wow!', null],
  ])('%s before the caret in "%s" gives the partial %s', (re, before, partial) => {
    const m = re.exec(before);
    expect(m === null ? null : m[1]).toBe(partial);
  });
});

describe('members', () => {
  test.each([
    ['Ann.Lee+news@example.com', 'ann.leenews'],
    ['.-bob_1-.@x.org', 'bob_1'],
    ['Zoë@x.org', 'zo'],
  ])('handle of %s is %s', (email, handle) => expect(mentionHandle(email)).toBe(handle));

  test('a mention resolves only when exactly one member has the handle', () => {
    const index = buildMentionIndex(['ann@a.com', 'Ann@b.com', 'bob@a.com', 'BOB@a.com']);
    expect(resolveMention(index, 'ann')).toBeNull();
    expect(resolveMention(index, '@Bob')).toBe('bob@a.com');
    expect(resolveMention(index, 'carl')).toBeNull();
  });

  test('tag suggestions: grouped case-insensitively, most used first, then by name', () => {
    expect(collectTagSuggestions(['#Work #home x#no', '#work #b', '#a #WORK'])).toEqual(['Work', 'a', 'b', 'home']);
  });
});

describe('due dates on the local calendar', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  // Saturday 31 January 2026 and Thursday 31 December 2026, in the afternoon.
  test.each([
    [day(2026, 1, 31), '/today', day(2026, 1, 31)],
    [day(2026, 1, 31), '/tmr', day(2026, 2, 1)],
    [day(2026, 1, 31), '/tomorrow', day(2026, 2, 1)],
    [day(2026, 2, 1), '/yesterday', day(2026, 1, 31)],
    [day(2026, 1, 31), '/mon', day(2026, 2, 2)],
    [day(2026, 1, 31), '/sat', day(2026, 2, 7)],
    [day(2026, 12, 31), '/tmr', day(2027, 1, 1)],
    [day(2026, 12, 31), '/fri', day(2027, 1, 1)],
    [day(2026, 12, 31), '/thu', day(2027, 1, 7)],
    [day(2027, 1, 1), '/yesterday', day(2026, 12, 31)],
    [day(2026, 12, 31), '/29-02-2028', day(2028, 2, 29)],
    [day(2026, 12, 31), '/2027-01-01', day(2027, 1, 1)],
    [day(2026, 12, 31), '/29-02-2027', null],
    [day(2026, 12, 31), '/2027-13-01', null],
    [day(2026, 12, 31), '/00-01-2027', null],
  ])('on %s, %s is %s', (today, token, expected) => {
    vi.setSystemTime(today + 15 * 3600000);
    expect(dueEpoch(token)).toBe(expected);
  });

  test('the last resolvable due token of a title counts, bucketed by day', () => {
    vi.setSystemTime(day(2026, 12, 31) + 23 * 3600000);
    expect(titleDueEpoch('ship /yesterday then /tmr /31-02-2027')).toBe(day(2027, 1, 1));
    expect(titleDueEpoch('no date')).toBeNull();
    expect(dueBucket(day(2026, 12, 30))).toBe('overdue');
    expect(dueBucket(day(2026, 12, 31))).toBe('today');
    expect(dueBucket(day(2027, 1, 1))).toBe('later');
  });

  test.each([
    ['/30-01-2026', false, '/yesterday', 'due-overdue'],
    ['/29-01-2026', false, '/overdue', 'due-overdue'],
    ['/2026-01-29', true, '/29-01-2026', 'due'],
    ['/30-01-2026', true, '/yesterday', 'due'],
    ['/today', false, '/today', 'due-today'],
    ['/tmr', false, '/tomorrow', 'due'],
    ['/02-02-2026', false, '/monday', 'due'],
    ['/fri', false, '/friday', 'due'],
    ['/07-02-2026', false, '/07-02-2026', 'due'],
    ['/31-02-2026', false, '/31-02-2026', 'due'],
    ['#Tag', false, '#Tag', 'tag'],
    ['!med', false, '!med', 'priority-med'],
    ['!HIGH', false, '!HIGH', 'priority-high'],
    ['@ann', true, '@ann', 'mention'],
  ])('on Saturday 31-01-2026, %s (done: %s) shows as %s with kind %s', (token, done, shown, kind) => {
    vi.setSystemTime(day(2026, 1, 31) + 9 * 3600000);
    expect(displayToken(token, done)).toBe(shown);
    expect(tokenKind(token, done)).toBe(kind);
  });

  test.each([
    ['Pay rent /tmr !h', 'Pay rent /01-02-2026 !high'],
    ['/TODAY !Med and !l', '/31-01-2026 !medium and !low'],
    ['keep /2026-03-05 and /05-03-2026 !high', 'keep /2026-03-05 and /05-03-2026 !high'],
    ['see example.com/today wow!h', 'see example.com/today wow!h'],
    ['Plan /sun', 'Plan /01-02-2026'],
    ['plain text', 'plain text'],
  ])('normalizeTitle(%s) = %s', (title, expected) => {
    vi.setSystemTime(day(2026, 1, 31) + 22 * 3600000);
    expect(normalizeTitle(title)).toBe(expected);
  });
});

test('tomorrow is the next calendar day when the clocks go back', () => {
  const zone = process.env.TZ;
  process.env.TZ = 'Europe/Berlin';
  try {
    // 25 October 2026 has 25 hours in Berlin.
    const now = new Date(2026, 9, 25, 10).getTime();
    expect(new Date(now).getTimezoneOffset()).toBe(-60);
    expect(formatDueDate(dueEpoch('/tmr', now)!)).toBe('26-10-2026');
    expect(displayToken('/26-10-2026', false, now)).toBe('/tomorrow');
    expect(dueBucket(new Date(2026, 9, 25, 23, 30).getTime(), now)).toBe('today');
  } finally {
    if (zone === undefined) delete process.env.TZ;
    else process.env.TZ = zone;
  }
});
