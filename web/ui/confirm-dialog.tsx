import { AlertDialog as AlertPrimitive } from 'radix-ui';
import { useState, type ReactNode } from 'react';
import { buttonVariants } from './button';
import { cn } from './cn';
import { Spinner } from './spinner';

export interface ConfirmDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  title: ReactNode;
  description?: ReactNode;
  confirmLabel: string;
  cancelLabel?: string;
  destructive?: boolean;
  /** May be async: the dialog stays open and busy until it settles, and closes only on success. */
  onConfirm(): void | Promise<void>;
  children?: ReactNode;
}

/** A question that needs an explicit answer; focus starts on the safe choice. */
export function ConfirmDialog({
  open, onOpenChange, title, description, confirmLabel, cancelLabel = 'Cancel', destructive, onConfirm, children,
}: ConfirmDialogProps) {
  const [busy, setBusy] = useState(false);

  const confirm = async (event: React.MouseEvent) => {
    event.preventDefault();
    setBusy(true);
    try {
      await onConfirm();
      onOpenChange(false);
    } catch {
      // The caller reports the failure; the dialog stays so the user can retry or cancel.
    } finally {
      setBusy(false);
    }
  };

  return (
    <AlertPrimitive.Root open={open} onOpenChange={(next) => !busy && onOpenChange(next)}>
      <AlertPrimitive.Portal>
        <AlertPrimitive.Overlay data-slot="dialog-overlay" className="fixed inset-0 z-50 bg-black/40" />
        <AlertPrimitive.Content
          data-slot="dialog-content"
          className="fixed top-1/2 left-1/2 z-50 grid w-[calc(100%-2rem)] max-w-md -translate-x-1/2 -translate-y-1/2 gap-4 rounded-lg border bg-popover p-6 text-popover-foreground shadow-(--shadow-lg) outline-none"
        >
          <div className="flex flex-col gap-1.5">
            <AlertPrimitive.Title className="font-heading text-base font-semibold">{title}</AlertPrimitive.Title>
            {description && <AlertPrimitive.Description className="text-sm text-muted-foreground">{description}</AlertPrimitive.Description>}
          </div>
          {children}
          <div className="flex flex-col-reverse gap-2 sm:flex-row sm:justify-end">
            <AlertPrimitive.Cancel className={buttonVariants({ variant: 'outline' })} disabled={busy}>{cancelLabel}</AlertPrimitive.Cancel>
            <AlertPrimitive.Action
              className={cn(buttonVariants({ variant: destructive ? 'destructive' : 'default' }))}
              disabled={busy}
              onClick={confirm}
            >
              {busy && <Spinner />}
              {confirmLabel}
            </AlertPrimitive.Action>
          </div>
        </AlertPrimitive.Content>
      </AlertPrimitive.Portal>
    </AlertPrimitive.Root>
  );
}
