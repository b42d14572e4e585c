import type { ComponentProps } from 'react';
import { cn } from './cn';

/** A pulsing placeholder bar in the shape of what will come. */
export function Skeleton({ className, ...props }: ComponentProps<'div'>) {
  return (
    <div
      data-slot="skeleton"
      aria-hidden="true"
      className={cn('animate-[mq-pulse_1.6s_ease-in-out_infinite] rounded-md bg-muted', className)}
      {...props}
    />
  );
}
