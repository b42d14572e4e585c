// The "@" list: people of the active workspace, then notes from the note
// search. Choosing one inserts a mention or a note-link chip at the caret.
import { KEYS, type SlateEditor, type TElement } from 'platejs';
import { PlateElement, useEditorRef, type PlateElementProps } from 'platejs/react';
import { useState } from 'react';
import { useNotes } from '../../sync/hooks';
import { useNoteSearch } from '../../sync/search';
import { PersonAvatar } from '../../workspace/avatars';
import { NoteKindIcon } from '../../workspace/icons';
import { usePeople } from '../elements/mention/people';
import { ForeignInput, InlineCombobox, type ComboboxEntry } from './InlineCombobox';
import { inputQuery, isOwnInput } from './inputOwner';
import {
  mentionName, noteChoices, noteLinkNode, NOTES_GROUP, PEOPLE_GROUP, REFERENCE_EMPTY_TEXT, type NoteChoice, type PersonChoice,
} from './references';

/** "@" at a block's start or after white space, an opening bracket or a quote. */
export const MENTION_PREVIOUS_CHAR = /^[\s([{"'“‘«]?$/;

/** Inserts an inline chip, puts the caret past it, and a space when it ends its block. */
export function insertChip(editor: SlateEditor, node: TElement): void {
  editor.tf.insertNodes(node);
  editor.tf.move({ unit: 'offset' });
  const block = editor.api.block()?.[1];
  if (editor.selection && block && editor.api.isEnd(editor.selection.anchor, block)) editor.tf.insertText(' ');
}

export const mentionNode = (person: { email: string; name: string | null }): TElement => ({
  type: KEYS.mention, key: person.email, value: mentionName(person), children: [{ text: '' }],
});

type ReferenceEntry = ComboboxEntry & ({ person: PersonChoice } | { choice: NoteChoice });

function ReferenceCombobox({ trigger }: { trigger: string }) {
  const editor = useEditorRef();
  const [query, setQuery] = useState('');
  const people = usePeople(query);
  const notes = useNotes();
  const hits = useNoteSearch(query);
  // The note page makes its editor under the note's id.
  const choices = noteChoices(notes, hits, query, editor.id);
  const entries: ReferenceEntry[] = [
    ...people.map((person) => ({
      id: `person:${person.email}`, group: PEOPLE_GROUP, person, disabled: person.loading,
      label: person.loading ? person.email : mentionName(person),
      detail: person.self ? 'you' : person.email,
      icon: <PersonAvatar email={person.email} name={person.name} size={18} />,
    })),
    ...choices.map((choice) => ({
      id: `note:${choice.note.id}`, group: NOTES_GROUP, choice, label: choice.title, detail: choice.detail,
      icon: <NoteKindIcon type={choice.note.type} />,
    })),
  ];
  return (
    <InlineCombobox trigger={trigger} label="Mention a person or note" emptyText={REFERENCE_EMPTY_TEXT}
      entries={() => entries} onQueryChange={setQuery}
      onChoose={(entry) => insertChip(editor, 'person' in entry ? mentionNode(entry.person) : noteLinkNode(entry.choice.note))} />
  );
}

export function MentionInputElement(props: PlateElementProps) {
  const trigger = String((props.element as { trigger?: string }).trigger ?? '@');
  return (
    <PlateElement {...props} as="span">
      {isOwnInput(props.element)
        ? <ReferenceCombobox trigger={trigger} />
        : <ForeignInput trigger={trigger} query={inputQuery(props.element)} />}
      {props.children}
    </PlateElement>
  );
}
