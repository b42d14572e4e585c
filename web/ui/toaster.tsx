import { Toaster as Sonner } from 'sonner';
import { useTheme } from '../frame/theme/ThemeProvider';

/** Toasts in the resolved light or dark look, painted with the theme tokens. */
export function Toaster() {
  const { theme } = useTheme();
  return (
    <Sonner
      theme={theme}
      className="toaster group"
      style={{
        '--normal-bg': 'var(--popover)',
        '--normal-text': 'var(--popover-foreground)',
        '--normal-border': 'var(--border)',
        '--border-radius': 'var(--radius)',
      } as React.CSSProperties}
      toastOptions={{
        style: {
          fontFamily: 'var(--mq-font-ui), ui-sans-serif, system-ui, sans-serif',
          boxShadow: 'var(--shadow-lg)',
          border: '1px solid var(--border)',
        },
      }}
    />
  );
}

export { toast } from 'sonner';
