import { describe, expect, test } from 'vitest';
import { downloadsBase, formatSize, InvalidManifestError, parseManifest } from './manifest';

const entry = (over: Record<string, unknown> = {}) => ({
  name: 'scribbix',
  version: '0.0.1',
  architecture: 'amd64',
  summary: 'scribbix desktop app',
  file: 'scribbix_0.0.1_amd64.deb',
  size: 3504642,
  sha256: 'a'.repeat(64),
  ...over,
});

describe('parseManifest', () => {
  test('reads what make package writes', () => {
    const m = parseManifest({ version: '0.0.1', packages: [entry(), entry({ name: 'scribbix-sync', file: 'scribbix-sync_0.0.1_amd64.deb' })] });
    expect(m.version).toBe('0.0.1');
    expect(m.packages.map((p) => p.file)).toEqual(['scribbix_0.0.1_amd64.deb', 'scribbix-sync_0.0.1_amd64.deb']);
  });

  test.each([
    ['no packages', { version: '1', packages: [] }],
    ['a file name that leaves the folder', { version: '1', packages: [entry({ file: '../../etc/passwd' })] }],
    ['an address instead of a file', { version: '1', packages: [entry({ file: 'https://evil.example/x_1_amd64.deb' })] }],
    ['a script address', { version: '1', packages: [entry({ file: 'javascript:alert(1)' })] }],
    ['a short sum', { version: '1', packages: [entry({ sha256: 'abc' })] }],
    ['a negative size', { version: '1', packages: [entry({ size: -1 })] }],
    ['a size as text', { version: '1', packages: [entry({ size: '12' })] }],
    ['no version', { packages: [entry()] }],
    ['not an object', 'manifest'],
  ])('refuses %s', (_, data) => {
    expect(() => parseManifest(data)).toThrow(InvalidManifestError);
  });
});

test('downloadsBase defaults to the site\'s own folder and always ends in a slash', () => {
  expect(downloadsBase(undefined)).toBe('/downloads/');
  expect(downloadsBase('  ')).toBe('/downloads/');
  expect(downloadsBase('https://dl.example.org/scribbix')).toBe('https://dl.example.org/scribbix/');
});

test.each([
  [999, '999 B'],
  [1000, '1.0 kB'],
  [3504642, '3.5 MB'],
  [48_612_000, '49 MB'],
  [2_500_000_000, '2.5 GB'],
])('formatSize(%i) is %s', (bytes, shown) => {
  expect(formatSize(bytes)).toBe(shown);
});
