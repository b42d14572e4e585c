// The turn-into menu: the kinds the selected blocks can become, the current
// one checked and named on the trigger.
import {
  ChevronDown, ChevronRight, Code, Columns3, Heading1, Heading2, Heading3, Heading4, Heading5, Heading6, List, ListOrdered,
  ListTodo, Network, Pilcrow, Quote,
} from 'lucide-react';
import { useEditorRef, useEditorSelector } from 'platejs/react';
import type { ReactNode } from 'react';
import { DropdownMenu, DropdownMenuCheckboxItem, DropdownMenuContent, DropdownMenuTrigger } from '../../ui/dropdown-menu';
import { Tooltip, TooltipContent, TooltipTrigger } from '../../ui/tooltip';
import { selectedKind, setBlockType } from '../transforms';

export interface TurnIntoItem {
  value: string;
  label: string;
}

export const TURN_INTO_ITEMS: readonly TurnIntoItem[] = [
  { value: 'p', label: 'Text' },
  { value: 'h1', label: 'Heading 1' },
  { value: 'h2', label: 'Heading 2' },
  { value: 'h3', label: 'Heading 3' },
  { value: 'h4', label: 'Heading 4' },
  { value: 'h5', label: 'Heading 5' },
  { value: 'h6', label: 'Heading 6' },
  { value: 'disc', label: 'Bulleted list' },
  { value: 'decimal', label: 'Numbered list' },
  { value: 'todo', label: 'To-do list' },
  { value: 'toggle', label: 'Toggle list' },
  { value: 'code_block', label: 'Code' },
  { value: 'code_drawing', label: 'Code Drawing' },
  { value: 'blockquote', label: 'Quote' },
  { value: 'column_group', label: '3 columns' },
];

/** The item a block kind shows as: its own, or "Text" for a kind the menu does not offer. */
export function turnIntoItemFor(kind: string): TurnIntoItem {
  return TURN_INTO_ITEMS.find((item) => item.value === kind) ?? TURN_INTO_ITEMS[0];
}

const ICONS: Record<string, ReactNode> = {
  p: <Pilcrow />, h1: <Heading1 />, h2: <Heading2 />, h3: <Heading3 />, h4: <Heading4 />, h5: <Heading5 />, h6: <Heading6 />,
  disc: <List />, decimal: <ListOrdered />, todo: <ListTodo />, toggle: <ChevronRight />, code_block: <Code />,
  code_drawing: <Network />, blockquote: <Quote />, column_group: <Columns3 />,
};

/** The menu's trigger and list; choosing turns the selected blocks and gives the editor the keyboard back. */
export function TurnIntoMenu() {
  const editor = useEditorRef();
  const current = useEditorSelector((e) => turnIntoItemFor(selectedKind(e)), []);
  return (
    <DropdownMenu modal={false}>
      <Tooltip>
        <TooltipTrigger asChild>
          <DropdownMenuTrigger data-turn-into="" aria-label={`Turn into (${current.label})`}
            className="inline-flex h-8 items-center gap-1 rounded-md px-2 text-sm hover:bg-muted data-[state=open]:bg-muted">
            {current.label}
            <ChevronDown className="size-3.5 text-muted-foreground" aria-hidden="true" />
          </DropdownMenuTrigger>
        </TooltipTrigger>
        <TooltipContent>Turn into</TooltipContent>
      </Tooltip>
      <DropdownMenuContent align="start" className="ignore-click-outside/toolbar min-w-52"
        onCloseAutoFocus={(e) => {
          e.preventDefault();
          editor.tf.focus();
        }}>
        {TURN_INTO_ITEMS.map((item) => (
          <DropdownMenuCheckboxItem key={item.value} checked={item.value === current.value}
            onSelect={() => setBlockType(editor, item.value)}>
            <span className="flex size-4 items-center text-muted-foreground [&_svg]:size-4" aria-hidden="true">{ICONS[item.value]}</span>
            {item.label}
          </DropdownMenuCheckboxItem>
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
