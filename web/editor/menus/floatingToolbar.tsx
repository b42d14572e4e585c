// The floating toolbar over a selection: "Ask AI", turn into, the marks,
// "Mark as equation", the link, the "Insert" menu, then highlight, colours
// and fonts. It opens once the mouse button is up, hides while the link
// editor or the AI menu is open, and closes on a click outside (anything
// marked toolbar-safe excepted).
import { flip, offset, useFloatingToolbar, useFloatingToolbarState } from '@platejs/floating';
import { triggerFloatingLink } from '@platejs/link/react';
import {
  Bold, ChevronDown, Code, Highlighter, Italic, Link, Plus, Radical, Sparkles, Strikethrough, Underline,
} from 'lucide-react';
import { KEYS } from 'platejs';
import {
  createPlatePlugin, useComposedRef, useEditorId, useEditorRef, useEditorSelector, useEventEditorValue, usePluginOption,
  type AnyPlatePlugin,
} from 'platejs/react';
import { useSyncExternalStore, type ComponentProps, type ReactNode } from 'react';
import { aiMenuStore } from '../../ai/editor/state';
import { openAiMenu } from '../../ai/open';
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from '../../ui/dropdown-menu';
import { cn } from '../../ui/cn';
import { Tooltip, TooltipContent, TooltipProvider, TooltipTrigger } from '../../ui/tooltip';
import { KEEP_TOOLBAR_CLASS } from '../surface';
import { toggleMark } from '../transforms';
import { takeUpShownSelection } from '../keyboardSelection';
import { LinkEditorPlugin } from './linkEditor';
import { ColorMenu, FontMenu } from './markMenus';
import { applyInsertMark, hasMark, inLink, INSERT_MARKS, MARK_BUTTONS, markAsEquation, moveToLinkEnd } from './toolbarActions';
import { TurnIntoMenu } from './turnInto';

export const FLOATING_TOOLBAR_KEY = 'floating-toolbar';

const MARK_ICONS: Record<string, ReactNode> = {
  [KEYS.bold]: <Bold />, [KEYS.italic]: <Italic />, [KEYS.underline]: <Underline />,
  [KEYS.strikethrough]: <Strikethrough />, [KEYS.code]: <Code />,
};

export const toolbarButtonClass = cn(
  'inline-flex h-8 min-w-8 shrink-0 items-center justify-center gap-1 rounded-md px-1.5 text-sm outline-none',
  'hover:bg-muted focus-visible:ring-2 focus-visible:ring-ring aria-pressed:bg-accent aria-pressed:text-accent-foreground',
  'data-[state=open]:bg-muted [&_svg]:size-4 [&_svg]:shrink-0',
);

/** A toolbar button that keeps the editor's selection: it never takes focus on press. */
export function ToolbarButton({ tooltip, pressed, className, children, ...props }: ComponentProps<'button'> & {
  tooltip: string; pressed?: boolean;
}) {
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <button type="button" aria-label={tooltip} aria-pressed={pressed} className={cn(toolbarButtonClass, className)}
          onMouseDown={(e) => e.preventDefault()} {...props}>
          {children}
        </button>
      </TooltipTrigger>
      <TooltipContent>{tooltip}</TooltipContent>
    </Tooltip>
  );
}

function MarkButton({ mark, label }: { mark: string; label: string }) {
  const editor = useEditorRef();
  const pressed = useEditorSelector((e) => hasMark(e, mark), [mark]);
  return (
    <ToolbarButton tooltip={label} pressed={pressed} data-mark={mark} onClick={() => {
      toggleMark(editor, mark);
      editor.tf.focus();
    }}>
      {MARK_ICONS[mark]}
    </ToolbarButton>
  );
}

function LinkButton() {
  const editor = useEditorRef();
  const pressed = useEditorSelector((e) => inLink(e), []);
  return (
    <ToolbarButton tooltip="Link (⌘+⇧+K)" pressed={pressed} onClick={() => {
      if (moveToLinkEnd(editor)) return;
      editor.tf.focus();
      takeUpShownSelection(editor);
      triggerFloatingLink(editor, { focused: true });
    }}>
      <Link />
    </ToolbarButton>
  );
}

function InsertMenu() {
  const editor = useEditorRef();
  return (
    <DropdownMenu modal={false}>
      <Tooltip>
        <TooltipTrigger asChild>
          <DropdownMenuTrigger className={toolbarButtonClass} aria-label="Insert">
            <Plus aria-hidden="true" />
            <ChevronDown className="size-3.5 text-muted-foreground" aria-hidden="true" />
          </DropdownMenuTrigger>
        </TooltipTrigger>
        <TooltipContent>Insert</TooltipContent>
      </Tooltip>
      <DropdownMenuContent align="start" className={KEEP_TOOLBAR_CLASS}
        onCloseAutoFocus={(e) => {
          e.preventDefault();
          editor.tf.focus();
        }}>
        {INSERT_MARKS.map(({ mark, label }) => (
          <DropdownMenuItem key={mark} onSelect={() => applyInsertMark(editor, mark)}>{label}</DropdownMenuItem>
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

export function ToolbarControls() {
  const editor = useEditorRef();
  const highlighted = useEditorSelector((e) => hasMark(e, KEYS.highlight), []);
  return (
    <>
      <ToolbarButton tooltip="AI commands (⌘+J)" onClick={() => openAiMenu(editor)} className="text-primary">
        <Sparkles aria-hidden="true" />
        Ask AI
      </ToolbarButton>
      <Separator />
      <TurnIntoMenu />
      <Separator />
      {MARK_BUTTONS.map((b) => <MarkButton key={b.mark} {...b} />)}
      <ToolbarButton tooltip="Mark as equation" onClick={() => markAsEquation(editor)}>
        <Radical aria-hidden="true" />
      </ToolbarButton>
      <LinkButton />
      <InsertMenu />
      <Separator />
      <ToolbarButton tooltip="Highlight (⌘+⇧+H)" pressed={highlighted} onClick={() => {
        toggleMark(editor, KEYS.highlight);
        editor.tf.focus();
      }}>
        <Highlighter aria-hidden="true" />
      </ToolbarButton>
      <ColorMenu />
      <FontMenu />
    </>
  );
}

const Separator = () => <div role="separator" aria-orientation="vertical" className="mx-0.5 h-5 w-px shrink-0 bg-border" />;

function useAiMenuOpen(): boolean {
  const store = aiMenuStore(useEditorRef());
  return useSyncExternalStore(store.subscribe, () => store.getSnapshot().open);
}

const floatingOptions = {
  placement: 'top' as const,
  middleware: [offset(12), flip({ fallbackPlacements: ['top-start', 'top-end', 'bottom-start', 'bottom-end'], padding: 12 })],
};

export function FloatingToolbar() {
  const editorId = useEditorId();
  const focusedEditorId = useEventEditorValue('focus');
  const linkEditorOpen = !!usePluginOption({ key: KEYS.link }, 'mode');
  const aiMenuOpen = useAiMenuOpen();
  const state = useFloatingToolbarState({
    editorId, focusedEditorId, hideToolbar: linkEditorOpen || aiMenuOpen, floatingOptions,
  });
  const { clickOutsideRef, hidden, props, ref } = useFloatingToolbar(state);
  const composed = useComposedRef<HTMLDivElement>(ref);
  if (hidden) return null;
  return (
    <div ref={clickOutsideRef}>
      <TooltipProvider>
        <div ref={composed} role="toolbar" aria-label="Formatting" data-floating-toolbar="" {...props}
          className={cn(KEEP_TOOLBAR_CLASS,
            'z-50 flex max-w-[80vw] items-center gap-0.5 overflow-x-auto whitespace-nowrap rounded-md border bg-popover p-1',
            'text-popover-foreground shadow-(--shadow-md) [scrollbar-width:none] print:hidden')}>
          <ToolbarControls />
        </div>
      </TooltipProvider>
    </div>
  );
}

const FloatingToolbarPlugin = createPlatePlugin({
  key: FLOATING_TOOLBAR_KEY,
  editOnly: true,
  render: { afterEditable: () => <FloatingToolbar /> },
});

/** The floating toolbar and the link editor it opens. */
export const FloatingToolbarKit: AnyPlatePlugin[] = [FloatingToolbarPlugin, LinkEditorPlugin] as AnyPlatePlugin[];
