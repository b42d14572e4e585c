// A chip that opens another note: its kind's icon and live title. A note this
// device does not know (deleted, or not readable here) gives a muted, inert
// chip with the title stored when the link was made.
import type { TElement } from 'platejs';
import { PlateElement, type PlateElementProps } from 'platejs/react';
import { useInRouterContext, useNavigate } from 'react-router';
import { notePath } from '../../../frame/paths';
import { useNote } from '../../../sync/hooks';
import type { NoteMeta, NoteType } from '../../../sync/records';
import { cn } from '../../../ui/cn';
import { Tooltip, TooltipContent, TooltipProvider, TooltipTrigger } from '../../../ui/tooltip';
import { NoteKindIcon } from '../../../workspace/icons';
import { UNTITLED } from '../../menus/references';
import { chipMarks } from '../chipMarks';

export const NOTE_UNAVAILABLE_TEXT = "This note isn't available — it may be deleted, or you don't have access.";

const CHIP = 'mx-px inline-flex items-baseline gap-1 rounded-md bg-muted px-1 align-baseline font-medium';

function stored(element: TElement) {
  const el = element as { noteId?: unknown; title?: unknown; noteType?: unknown };
  const noteType: NoteType = el.noteType === 'draw' || el.noteType === 'todo' ? el.noteType : 'text';
  return { noteId: typeof el.noteId === 'string' ? el.noteId : '', title: typeof el.title === 'string' ? el.title : '', noteType };
}

export function NoteLinkElement(props: PlateElementProps) {
  const { noteId, title, noteType } = stored(props.element);
  const note = useNote(noteId);
  const marks = chipMarks(props.element);
  const inRouter = useInRouterContext();
  return (
    <PlateElement {...props} as="span" className="inline">
      <span contentEditable={false}>
        {note && inRouter ? <OpenChip note={note} className={marks.className} style={marks.style} />
          : note === null ? (
            // The note list is still loading: the stored title, not yet a verdict.
            <span data-note-link={noteId} className={cn(CHIP, marks.className)} style={marks.style}>
              <NoteKindIcon type={noteType} className="size-3.5 self-center" />
              {title || UNTITLED}
            </span>
          ) : (
            <TooltipProvider>
              <Tooltip>
                <TooltipTrigger asChild>
                  <span data-note-link={noteId} data-unavailable="" aria-disabled="true" tabIndex={0}
                    className={cn(CHIP, 'cursor-default text-muted-foreground opacity-70', marks.className)} style={marks.style}>
                    <NoteKindIcon type={noteType} className="size-3.5 self-center" />
                    {title || UNTITLED}
                  </span>
                </TooltipTrigger>
                <TooltipContent>{NOTE_UNAVAILABLE_TEXT}</TooltipContent>
              </Tooltip>
            </TooltipProvider>
          )}
      </span>
      {props.children}
    </PlateElement>
  );
}

function OpenChip({ note, className, style }: { note: NoteMeta; className: string; style: React.CSSProperties }) {
  const navigate = useNavigate();
  const href = notePath(note.workspaceId, note.id);
  return (
    <a href={href} data-note-link={note.id} className={cn(CHIP, 'cursor-pointer text-foreground no-underline hover:bg-accent', className)} style={style}
      onMouseDown={(e) => e.preventDefault()}
      onClick={(e) => {
        if (e.button !== 0 || e.metaKey || e.ctrlKey || e.shiftKey || e.altKey) return;
        e.preventDefault();
        navigate(href);
      }}>
      <NoteKindIcon type={note.type} className="size-3.5 self-center" />
      {note.title.trim() || UNTITLED}
    </a>
  );
}
