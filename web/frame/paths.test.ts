import { describe, expect, test } from 'vitest';
import {
  legacyRedirectTarget, notePath, parseNoteLocation, publicNotePath, workspaceIdFromLocation, workspacePath,
  workspaceSettingsPath,
} from './paths';

describe('path builders', () => {
  test('encode identifiers into the query', () => {
    expect(workspacePath('a b')).toBe('/w/?w=a%20b');
    expect(notePath('w&1', 'n=2')).toBe('/w/n/?w=w%261&n=n%3D2');
    expect(workspaceSettingsPath('x/y')).toBe('/w/settings/?w=x%2Fy');
    expect(publicNotePath('u', 'n?')).toBe('/p/?u=u&n=n%3F');
  });

  test.each([
    ['plain', 'ws1', 'note1'],
    ['ampersand and equals', 'a&b=c', 'n&=x'],
    ['percent and plus', '100%+', 'a+b%20c'],
    ['unicode', 'Ü/ß', 'нота'],
  ])('notePath round-trips through parseNoteLocation (%s)', (_name, ws, note) => {
    const [path, query] = notePath(ws, note).split('?');
    expect(parseNoteLocation(path, query)).toEqual({ workspaceId: ws, noteId: note });
  });
});

describe('parseNoteLocation', () => {
  test.each([
    ['/w/n/', 'w=a', null],
    ['/w/n', 'n=b', null],
    ['/w/n/', 'w=a&n=b', { workspaceId: 'a', noteId: 'b' }],
    ['/w/n', 'w=a&n=b', { workspaceId: 'a', noteId: 'b' }],
    ['/w/n/', 'w=a%25b&n=c', { workspaceId: 'a%b', noteId: 'c' }],
    ['/w/abc/n/def', '', { workspaceId: 'abc', noteId: 'def' }],
    ['/w/abc/n/def/', '', { workspaceId: 'abc', noteId: 'def' }],
    ['/w/a%2Fb/n/c%20d', '', { workspaceId: 'a/b', noteId: 'c d' }],
    ['/w/a%E0%A4/n/d', '', { workspaceId: 'a%E0%A4', noteId: 'd' }],
    ['/w/abc/n/', '', null],
    ['/w/abc', '', null],
    ['/notes/', 'w=a&n=b', null],
  ])('%s ? %s', (path, query, expected) => {
    expect(parseNoteLocation(path, query)).toEqual(expected);
  });
});

describe('workspaceIdFromLocation', () => {
  test.each([
    ['/w/settings/', '', null],
    ['/w/n/', '', null],
    ['/w/settings/', 'w=x', 'x'],
    ['/w/', 'w=a%26b', 'a&b'],
    ['/w', '', null],
    ['/w/abc/', '', 'abc'],
    ['/w/abc/n/def', '', 'abc'],
    ['/w/a%20b', '', 'a b'],
    ['/w/%E0%A4', '', '%E0%A4'],
    ['/notes/', 'w=x', null],
    ['/wx/', 'w=x', null],
  ])('%s ? %s', (path, query, expected) => {
    expect(workspaceIdFromLocation(path, query)).toBe(expected);
  });
});

describe('legacyRedirectTarget', () => {
  test.each([
    ['/w/abc/n/def/', '/w/n/?w=abc&n=def'],
    ['/w/abc/n/def', '/w/n/?w=abc&n=def'],
    ['/w/abc/', '/w/?w=abc'],
    ['/w/abc', '/w/?w=abc'],
    ['/w/abc/settings', '/w/settings/?w=abc'],
    ['/w/abc/settings/', '/w/settings/?w=abc'],
    ['/p/x/y', '/p/?u=x&n=y'],
    ['/p/x/y/', '/p/?u=x&n=y'],
    ['/w/a%2Fb/n/c%20d', '/w/n/?w=a%2Fb&n=c%20d'],
    ['/w/a%26b', '/w/?w=a%26b'],
    ['/w/50%/', '/w/?w=50%25'],
    ['/w/n/', null],
    ['/w/n', null],
    ['/w/settings/', null],
    ['/w/n/settings', null],
    ['/w/', null],
    ['/p/x', null],
    ['/notes/', null],
    ['/w/a/b/c', null],
  ])('%s', (path, expected) => {
    expect(legacyRedirectTarget(path)).toBe(expected);
  });
});
