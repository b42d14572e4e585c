// Which addresses the link editor (and typed or pasted links) may link to.
import { describe, expect, it } from 'vitest';
import { headlessEditor } from '../testing';
import { isAllowedLink } from './linkEditor';

describe('link sanitising', () => {
  const editor = headlessEditor();
  it.each([
    ['https://example.com/a?b=c#d', true],
    ['http://example.com', true],
    ['mailto:ann@example.com', true],
    ['/w/n/?w=abc', true],
    ['#section-2', true],
    ['//evil.example/x', false],
    ['# Heading', false],
    ['/path with spaces', false],
    ['javascript:alert(1)', false],
    ['JavaScript:alert(1)', false],
    ['data:text/html,<script>alert(1)</script>', false],
    ['vbscript:msgbox', false],
    ['file:///etc/passwd', false],
    ['ftp://example.com/file', false],
    ['not a link', false],
    ['', false],
  ])('%s → %s', (url, allowed) => expect(isAllowedLink(editor, url)).toBe(allowed));
});
