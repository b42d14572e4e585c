// The style marks' menus on the floating toolbar: text and background colour,
// font size and font family. Choosing "Default" removes the mark.
import { ChevronDown, Palette, Type } from 'lucide-react';
import { KEYS } from 'platejs';
import { useEditorRef, useEditorSelector } from 'platejs/react';
import {
  DropdownMenu, DropdownMenuContent, DropdownMenuLabel, DropdownMenuRadioGroup, DropdownMenuRadioItem,
  DropdownMenuSeparator, DropdownMenuTrigger,
} from '../../ui/dropdown-menu';
import { Tooltip, TooltipContent, TooltipTrigger } from '../../ui/tooltip';
import { KEEP_TOOLBAR_CLASS } from '../surface';
import {
  BACKGROUND_COLORS, FONT_FAMILIES, FONT_SIZES, setStyle, styleOf, TEXT_COLORS, type StyleChoice, type StyleMark,
} from './toolbarActions';

const triggerClass = 'inline-flex h-8 shrink-0 items-center gap-0.5 rounded-md px-1.5 text-sm outline-none hover:bg-muted '
  + 'focus-visible:ring-2 focus-visible:ring-ring data-[state=open]:bg-muted [&_svg]:size-4';

function StyleGroup({ mark, label, choices, swatch }: {
  mark: StyleMark; label: string; choices: readonly StyleChoice[]; swatch?: 'text' | 'background';
}) {
  const editor = useEditorRef();
  const current = useEditorSelector((e) => styleOf(e, mark), [mark]);
  return (
    <>
      <DropdownMenuLabel>{label}</DropdownMenuLabel>
      <DropdownMenuRadioGroup value={current} aria-label={label} onValueChange={(value) => setStyle(editor, mark, value)}>
        {choices.map((choice) => (
          <DropdownMenuRadioItem key={choice.label} value={choice.value}>
            {swatch && (
              <span aria-hidden="true" className="flex size-5 items-center justify-center rounded border text-xs font-semibold"
                style={swatch === 'text' ? { color: choice.value || undefined } : { background: choice.value || undefined }}>
                A
              </span>
            )}
            <span style={mark === KEYS.fontFamily ? { fontFamily: choice.value || undefined } : undefined}>{choice.label}</span>
          </DropdownMenuRadioItem>
        ))}
      </DropdownMenuRadioGroup>
    </>
  );
}

function StyleMenu({ tooltip, icon, children }: { tooltip: string; icon: React.ReactNode; children: React.ReactNode }) {
  const editor = useEditorRef();
  return (
    <DropdownMenu modal={false}>
      <Tooltip>
        <TooltipTrigger asChild>
          <DropdownMenuTrigger className={triggerClass} aria-label={tooltip}>
            {icon}
            <ChevronDown className="size-3.5 text-muted-foreground" aria-hidden="true" />
          </DropdownMenuTrigger>
        </TooltipTrigger>
        <TooltipContent>{tooltip}</TooltipContent>
      </Tooltip>
      <DropdownMenuContent align="start" className={`${KEEP_TOOLBAR_CLASS} min-w-48`}
        onCloseAutoFocus={(e) => {
          e.preventDefault();
          editor.tf.focus();
        }}>
        {children}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

export function ColorMenu() {
  return (
    <StyleMenu tooltip="Color" icon={<Palette aria-hidden="true" />}>
      <StyleGroup mark={KEYS.color} label="Text color" choices={TEXT_COLORS} swatch="text" />
      <DropdownMenuSeparator />
      <StyleGroup mark={KEYS.backgroundColor} label="Background color" choices={BACKGROUND_COLORS} swatch="background" />
    </StyleMenu>
  );
}

export function FontMenu() {
  return (
    <StyleMenu tooltip="Font" icon={<Type aria-hidden="true" />}>
      <StyleGroup mark={KEYS.fontSize} label="Font size" choices={FONT_SIZES} />
      <DropdownMenuSeparator />
      <StyleGroup mark={KEYS.fontFamily} label="Font family" choices={FONT_FAMILIES} />
    </StyleMenu>
  );
}
