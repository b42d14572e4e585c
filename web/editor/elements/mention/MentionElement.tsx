// A person chip: avatar (or initials when it names no address) and the stored
// name. In an editable note a click opens a picker that names someone else.
import type { TElement } from 'platejs';
import { PlateElement, useEditorRef, useReadOnly, type PlateElementProps } from 'platejs/react';
import { useState } from 'react';
import { initialsOf } from '../../../frame/auth/account';
import { syncAccount } from '../../../sync/repos';
import { useStore } from '../../../sync/store';
import { cn } from '../../../ui/cn';
import { Popover, PopoverAnchor, PopoverContent } from '../../../ui/popover';
import { PersonAvatar } from '../../../workspace/avatars';
import { colorForUid } from '../../../workspace/identity';
import { mentionName, type PersonChoice } from '../../menus/references';
import { chipMarks } from '../chipMarks';
import { usePeople } from './people';

export const CHANGE_MENTION_PLACEHOLDER = 'Change to…';
export const NO_ONE_TO_MENTION = 'No one to mention';

const fields = (element: TElement) => {
  const el = element as { key?: unknown; value?: unknown };
  return { key: typeof el.key === 'string' ? el.key : '', value: typeof el.value === 'string' ? el.value : '' };
};

function NameMark({ email, name }: { email: string; name: string }) {
  if (email) return <PersonAvatar email={email} name={name} size={18} />;
  return (
    <span aria-hidden="true" className="inline-flex size-[18px] shrink-0 items-center justify-center rounded-full font-mono text-[8px] font-semibold text-white"
      style={{ background: colorForUid(name) }}>
      {initialsOf(name, '') || '?'}
    </span>
  );
}

export function MentionElement(props: PlateElementProps) {
  const editor = useEditorRef();
  const readOnly = useReadOnly();
  const { key, value } = fields(props.element);
  const selfEmail = useStore(syncAccount)?.email?.toLowerCase() ?? '';
  const self = !!key && key.toLowerCase() === selfEmail;
  const [open, setOpen] = useState(false);
  const marks = chipMarks(props.element);

  const change = (person: PersonChoice) => {
    setOpen(false);
    const path = editor.api.findPath(props.element);
    if (path) editor.tf.setNodes({ key: person.email, value: mentionName(person) } as Partial<TElement>, { at: path });
    editor.tf.focus();
  };

  const chip = (
    <span data-mention={key || value} title={key || undefined}
      className={cn('mx-px inline-flex items-baseline gap-1 rounded-md border bg-muted px-1 align-baseline font-medium',
        self ? 'border-primary' : 'border-transparent', !readOnly && 'cursor-pointer', marks.className)}
      style={marks.style}
      onMouseDown={(e) => { if (!readOnly) e.preventDefault(); }}
      onClick={() => { if (!readOnly) setOpen(true); }}>
      <span className="self-center"><NameMark email={key} name={value} /></span>
      {value || '?'}
    </span>
  );

  return (
    <PlateElement {...props} as="span" className="inline">
      <span contentEditable={false}>
        {readOnly ? chip : (
          <Popover open={open} onOpenChange={setOpen}>
            <PopoverAnchor asChild>{chip}</PopoverAnchor>
            {open && <MentionPicker onChoose={change} />}
          </Popover>
        )}
      </span>
      {props.children}
    </PlateElement>
  );
}

function MentionPicker({ onChoose }: { onChoose: (person: PersonChoice) => void }) {
  const [query, setQuery] = useState('');
  const people = usePeople(query);
  return (
    <PopoverContent align="start" className="w-64 p-1" onOpenAutoFocus={(e) => e.preventDefault()}>
      <input autoFocus value={query} onChange={(e) => setQuery(e.target.value)} placeholder={CHANGE_MENTION_PLACEHOLDER}
        aria-label={CHANGE_MENTION_PLACEHOLDER}
        onKeyDown={(e) => {
          const first = people.find((p) => !p.loading);
          if (e.key === 'Enter' && first) {
            e.preventDefault();
            onChoose(first);
          }
        }}
        className="mb-1 h-8 w-full rounded-sm bg-transparent px-2 text-sm outline-none placeholder:text-muted-foreground" />
      <div role="listbox" aria-label={CHANGE_MENTION_PLACEHOLDER}>
        {people.length === 0 && <div className="px-2 py-1.5 text-sm text-muted-foreground">{NO_ONE_TO_MENTION}</div>}
        {people.map((person) => (
          <button key={person.email} type="button" role="option" aria-selected={false} disabled={person.loading}
            onClick={() => onChoose(person)}
            className="flex w-full items-center gap-2 rounded-sm px-2 py-1.5 text-left text-sm hover:bg-accent hover:text-accent-foreground disabled:opacity-50">
            <PersonAvatar email={person.email} name={person.name} size={18} />
            <span className="flex min-w-0 flex-col">
              <span className="truncate">{person.loading ? person.email : mentionName(person)}</span>
              <span className="truncate text-xs text-muted-foreground">{person.self ? 'you' : person.email}</span>
            </span>
          </button>
        ))}
      </div>
    </PopoverContent>
  );
}
