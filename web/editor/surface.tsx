// The surfaces an editor is drawn in: the scroll container, the editable
// surface and the static one. Variants fix padding and sizing only.
import { cva, type VariantProps } from 'class-variance-authority';
import { PlateContainer, PlateContent, type PlateContentProps } from 'platejs/react';
import type { ComponentProps } from 'react';
import { cn } from '../ui/cn';

/** Clicks inside an element with this class never close the floating toolbar. */
export const KEEP_TOOLBAR_CLASS = 'ignore-click-outside/toolbar';

const containerVariants = cva('relative w-full cursor-text select-text overflow-y-auto caret-primary focus-visible:outline-none', {
  variants: {
    variant: {
      default: 'h-full',
      demo: 'h-[650px]',
      select: 'group rounded-md border border-input ring-offset-background focus-within:ring-2 focus-within:ring-ring',
      comment: 'rounded-none border-none bg-transparent text-sm',
      ai: 'w-full overflow-y-auto',
      aiChat: 'max-h-[min(70vh,320px)] w-full max-w-[700px] overflow-y-auto rounded-md',
      none: '',
    },
  },
  defaultVariants: { variant: 'default' },
});

export function EditorContainer({
  className, variant, ...props
}: ComponentProps<'div'> & VariantProps<typeof containerVariants>) {
  return (
    <PlateContainer>
      <div data-editor-container="" className={cn(KEEP_TOOLBAR_CLASS, containerVariants({ variant }), className)} {...props} />
    </PlateContainer>
  );
}

const editorVariants = cva(
  cn(
    'group/editor relative w-full cursor-text select-text overflow-x-hidden whitespace-pre-wrap break-words',
    'rounded-md ring-offset-background focus-visible:outline-none',
    '[&_strong]:font-bold [&_.slate-selectable]:relative',
    '**:data-slate-placeholder:!top-1/2 **:data-slate-placeholder:-translate-y-1/2 placeholder:text-muted-foreground/80',
  ),
  {
    variants: {
      disabled: { true: 'cursor-not-allowed opacity-50' },
      focused: { true: 'ring-2 ring-ring ring-offset-2' },
      variant: {
        default: 'size-full px-16 pb-72 pt-4 text-base sm:px-[max(64px,calc(50%-350px))]',
        fullWidth: 'size-full px-16 pb-72 pt-4 text-base sm:px-24',
        demo: 'size-full px-16 pb-72 pt-4 text-base sm:px-[max(64px,calc(50%-350px))]',
        comment: 'rounded-none border-none bg-transparent text-sm',
        select: 'px-3 py-2 text-base data-readonly:w-fit',
        ai: 'w-full px-0 text-base md:text-sm',
        aiChat: 'max-h-[min(70vh,320px)] w-full max-w-[700px] overflow-y-auto px-3 py-2 text-base md:text-sm',
        none: '',
      },
    },
    defaultVariants: { variant: 'default' },
  },
);

export type EditorProps = PlateContentProps & VariantProps<typeof editorVariants>;

/** The editable surface. `placeholder` shows while the whole document is one empty block. */
export function Editor({ className, disabled, focused, variant, ...props }: EditorProps) {
  return (
    <PlateContent
      className={cn(editorVariants({ disabled, focused, variant }), className)}
      disabled={disabled ?? undefined}
      disableDefaultStyles
      {...props}
    />
  );
}

/** The same surface for a document that is only shown. */
export function EditorView({ className, variant, ...props }: Omit<EditorProps, 'readOnly' | 'placeholder'>) {
  return (
    <PlateContent
      className={cn(editorVariants({ variant }), className)}
      readOnly
      disableDefaultStyles
      {...props}
    />
  );
}
