// One icon per note kind.
import { FileText, ListChecks, PenTool, type LucideProps } from 'lucide-react';
import type { NoteType } from '../sync/records';

export function NoteKindIcon({ type, ...props }: { type: NoteType | undefined } & LucideProps) {
  if (type === 'draw') return <PenTool aria-hidden="true" {...props} />;
  if (type === 'todo') return <ListChecks aria-hidden="true" {...props} />;
  return <FileText aria-hidden="true" {...props} />;
}

export const EMPTY_PREVIEW: Record<NoteType, string> = { text: 'Empty note', draw: 'Empty canvas', todo: 'Empty list' };
