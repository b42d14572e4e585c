// The slash menu: "/" typed at the start of a block or after white space,
// outside code, opens the block and inline items at the caret.
import { withTriggerCombobox, type TriggerComboboxPluginOptions } from '@platejs/combobox';
import {
  AtSign, Calendar, ChevronRight, Code, Columns3, Footprints, Heading1, Heading2, Heading3, Image, List, ListOrdered,
  ListTodo, Network, Pilcrow, Quote, Radical, Sigma, Table,
} from 'lucide-react';
import { createTSlatePlugin, KEYS, type PluginConfig, type SlateEditor } from 'platejs';
import { createPlatePlugin, PlateElement, toPlatePlugin, useEditorRef, type AnyPlatePlugin, type PlateElementProps } from 'platejs/react';
import { useMemo, type ReactNode } from 'react';
import { isMediaConfigured } from '../../sync/uploads';
import { insertBlock, insertDate, insertInlineElement, isMediaKind } from '../transforms';
import { insertFootnoteHere } from './footnote';
import { ForeignInput, InlineCombobox } from './InlineCombobox';
import { INPUT_OWNER, inputQuery, isOwnInput } from './inputOwner';
import { InputStewardPlugin } from './InputSteward';
import { insertUploadSlot } from './uploadSlot';
import { filterSlashItems, SLASH_EMPTY_TEXT, slashItems, type SlashItem } from './slashItems';

const ICONS: Record<string, ReactNode> = {
  p: <Pilcrow />, h1: <Heading1 />, h2: <Heading2 />, h3: <Heading3 />, disc: <List />, decimal: <ListOrdered />,
  todo: <ListTodo />, toggle: <ChevronRight />, code_block: <Code />, table: <Table />, blockquote: <Quote />, img: <Image />,
  column_group: <Columns3 />, equation: <Sigma />, code_drawing: <Network />, date: <Calendar />, footnote: <Footprints />,
  inline_equation: <Radical />, note_link: <AtSign />,
};

/** What choosing an item does, at the caret the "/" left. */
export function runSlashItem(editor: SlateEditor, item: SlashItem): void {
  const { action } = item;
  switch (action.kind) {
    case 'block':
      if (isMediaKind(action.type)) insertUploadSlot(editor, action.type);
      else insertBlock(editor, action.type, { upsert: true });
      return;
    case 'date':
      insertDate(editor);
      return;
    case 'footnote':
      insertFootnoteHere(editor, { focusDefinition: true });
      return;
    case 'inlineEquation':
      insertInlineElement(editor, KEYS.inlineEquation);
      return;
    case 'noteLink':
      // As if "@" were typed: the mention combobox takes it from there.
      editor.tf.insertNodes({ type: KEYS.mentionInput, trigger: '@', owner: INPUT_OWNER, children: [{ text: '' }] });
      return;
  }
}

function SlashInputElement(props: PlateElementProps) {
  const editor = useEditorRef();
  const items = useMemo(() => slashItems({ uploads: isMediaConfigured() }).map((item) => ({ ...item, icon: ICONS[item.id] })), []);
  if (!isOwnInput(props.element)) {
    return (
      <PlateElement {...props} as="span">
        <ForeignInput trigger="/" query={inputQuery(props.element)} />
        {props.children}
      </PlateElement>
    );
  }
  return (
    <PlateElement {...props} as="span">
      <InlineCombobox trigger="/" label="Insert a block" emptyText={SLASH_EMPTY_TEXT}
        entries={(query) => filterSlashItems(items, query)}
        focusEditorOnChoose={(item) => item.focusEditor}
        onChoose={(item) => runSlashItem(editor, item)} />
      {props.children}
    </PlateElement>
  );
}

const SlashInputPlugin = createPlatePlugin({
  key: KEYS.slashInput,
  editOnly: true,
  node: { isElement: true, isInline: true, isVoid: true, component: SlashInputElement },
});

const slashOptions: TriggerComboboxPluginOptions = {
  trigger: '/',
  triggerPreviousCharPattern: /^\s?$/,
  triggerQuery: (editor) => !editor.api.some({ match: { type: KEYS.codeBlock } }),
  createComboboxInput: () => ({ type: KEYS.slashInput, owner: INPUT_OWNER, children: [{ text: '' }] }),
};

const SlashPlugin = toPlatePlugin(
  createTSlatePlugin<PluginConfig<'slash_command', TriggerComboboxPluginOptions>>({
    key: KEYS.slashCommand,
    editOnly: true,
    options: slashOptions,
  }).overrideEditor(withTriggerCombobox),
);

// The steward of every combobox input rides with the slash menu, which every editable kit has.
export const SlashKit: AnyPlatePlugin[] = [SlashPlugin, SlashInputPlugin, InputStewardPlugin] as AnyPlatePlugin[];
