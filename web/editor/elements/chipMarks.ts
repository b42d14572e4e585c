// Inline chips are markable voids: bold, italic and the other marks sit on
// their one text child and are drawn on the chip's label.
import type { TElement } from 'platejs';
import type { CSSProperties } from 'react';
import { cn } from '../../ui/cn';

export function chipMarks(element: TElement): { className: string; style: CSSProperties } {
  const leaf = (element.children?.[0] ?? {}) as Record<string, unknown>;
  const str = (v: unknown) => (typeof v === 'string' && v ? v : undefined);
  return {
    className: cn(
      leaf.bold === true && 'font-bold',
      leaf.italic === true && 'italic',
      leaf.underline === true && 'underline',
      leaf.strikethrough === true && 'line-through',
      leaf.code === true && 'font-mono',
    ),
    style: {
      color: str(leaf.color), backgroundColor: str(leaf.backgroundColor),
      fontSize: str(leaf.fontSize), fontFamily: str(leaf.fontFamily),
    },
  };
}
