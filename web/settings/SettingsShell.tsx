// The frame both settings pages share: the page header, the column of
// sections, and the keyboard of their radio groups.
import { useCallback, useRef, type KeyboardEvent, type ReactNode } from 'react';
import { Badge } from '../ui/badge';
import { cn } from '../ui/cn';
import { Topbar } from '../workspace/Topbar';

export function SettingsShell({ description, children, page }: { description: ReactNode; children: ReactNode; page: string }) {
  return (
    <div className="flex min-h-0 flex-1 flex-col" data-page={page}>
      <Topbar title="Settings" editableTitle={false} />
      <div className="min-h-0 flex-1 overflow-y-auto">
        <div className="mx-auto flex w-full max-w-[640px] flex-col gap-4 px-8 pt-8 pb-[120px]">
          <div className="flex flex-col gap-1">
            <h1 className="text-xl font-semibold">Settings</h1>
            <p className="text-sm text-muted-foreground">{description}</p>
          </div>
          {children}
        </div>
      </div>
    </div>
  );
}

export interface SettingsSectionProps {
  title: string;
  badge?: { label: string; variant?: 'secondary' | 'accent' | 'outline' };
  description?: ReactNode;
  trailing?: ReactNode;
  footer?: ReactNode;
  muted?: boolean;
  children?: ReactNode;
}

export function SettingsSection({ title, badge, description, trailing, footer, muted = false, children }: SettingsSectionProps) {
  return (
    <section aria-label={title} className={cn('rounded-lg border', !muted && 'bg-card')} data-settings-section={title}>
      <div className="flex flex-col gap-3 p-4">
        <div className="flex items-start gap-3">
          <div className="flex min-w-0 flex-1 flex-col gap-1">
            <h2 className="flex items-center gap-2 text-sm font-semibold">
              {title}
              {badge && <Badge variant={badge.variant ?? 'secondary'}>{badge.label}</Badge>}
            </h2>
            {description && <p className="text-[13px] text-muted-foreground">{description}</p>}
          </div>
          {trailing && <div className="shrink-0">{trailing}</div>}
        </div>
        {children}
      </div>
      {footer && <div className="border-t px-4 py-3">{footer}</div>}
    </section>
  );
}

/**
 * Roving focus for a group of radio buttons: only the chosen one is tabbable;
 * arrows choose and focus the neighbour, wrapping at both ends.
 */
export function useRadioGroupNav(ids: readonly string[], current: string, choose: (id: string) => void) {
  const nodes = useRef(new Map<string, HTMLElement>());
  const onKeyDown = useCallback((event: KeyboardEvent) => {
    const step = event.key === 'ArrowRight' || event.key === 'ArrowDown' ? 1
      : event.key === 'ArrowLeft' || event.key === 'ArrowUp' ? -1 : 0;
    if (step === 0 || ids.length === 0) return;
    event.preventDefault();
    const at = Math.max(0, ids.indexOf(current));
    const next = ids[(at + step + ids.length) % ids.length];
    choose(next);
    nodes.current.get(next)?.focus();
  }, [ids, current, choose]);
  const itemProps = useCallback((id: string) => ({
    role: 'radio' as const,
    'aria-checked': id === current,
    tabIndex: id === current || (!ids.includes(current) && id === ids[0]) ? 0 : -1,
    ref: (node: HTMLElement | null) => {
      if (node) nodes.current.set(id, node);
      else nodes.current.delete(id);
    },
    onKeyDown,
    onClick: () => choose(id),
  }), [current, ids, choose, onKeyDown]);
  return itemProps;
}

/** A labelled row of the settings: the label, the control and its caption. */
export function SettingsRow({ label, caption, children }: { label: string; caption?: ReactNode; children: ReactNode }) {
  return (
    <div className="flex flex-col gap-1.5">
      <span className="text-xs font-medium text-muted-foreground">{label}</span>
      {children}
      {caption !== undefined && <span className="font-mono text-[11px] text-muted-foreground" data-caption={label}>{caption}</span>}
    </div>
  );
}
