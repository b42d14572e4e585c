import type { ComponentProps } from 'react';
import { cn } from './cn';

/** One keyboard key, as in "⌘ K". */
export function Kbd({ className, ...props }: ComponentProps<'kbd'>) {
  return (
    <kbd
      data-slot="kbd"
      className={cn(
        'inline-flex h-5 min-w-5 items-center justify-center rounded-sm border bg-muted px-1 font-mono text-[11px] font-medium text-muted-foreground select-none',
        className,
      )}
      {...props}
    />
  );
}

export const KbdGroup = ({ className, ...props }: ComponentProps<'span'>) => (
  <span data-slot="kbd-group" className={cn('inline-flex items-center gap-1', className)} {...props} />
);
