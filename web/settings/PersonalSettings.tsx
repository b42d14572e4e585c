// Personal settings: the account and the appearance of this browser.
import { Check, LogOut, Monitor, Moon, Sun } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { useAuth } from '../frame/auth/AuthProvider';
import { GoogleMark } from '../frame/auth/GoogleMark';
import { useGoogleSignIn } from '../frame/auth/GoogleSignInButton';
import { useVibe } from '../frame/theme/ThemeProvider';
import { ACCENTS, DEFAULT_ACCENT, MODE_OPTIONS, VIBES, type Mode } from '../frame/theme/tables';
import { cleanSignOut } from '../sync/signOut';
import { Button } from '../ui/button';
import { cn } from '../ui/cn';
import { AccountAvatar } from '../workspace/avatars';
import { useSidebarRows, type SidebarRows } from '../workspace/preferences';
import { SettingsRow, SettingsSection, SettingsShell, useRadioGroupNav } from './SettingsShell';

export const PERSONAL_DESCRIPTION =
  'Your account and how scribbix looks. These follow you into every workspace — scribbix is open source, and both are optional.';

export function PersonalSettings() {
  return (
    <SettingsShell page="personal-settings" description={PERSONAL_DESCRIPTION}>
      <AccountSection />
      <AppearanceSection />
    </SettingsShell>
  );
}

function AccountSection() {
  const { status, account } = useAuth();
  const [busy, setBusy] = useState(false);
  const googleSignIn = useGoogleSignIn();
  if (account) {
    const signOut = async () => {
      setBusy(true);
      try {
        await cleanSignOut(account.uid);
      } finally {
        // Still here: the user kept unsent changes and stayed.
        setBusy(false);
      }
    };
    return (
      <SettingsSection title="Account" description="Signed in with Google. Notes sync across machines and can be shared by email.">
        <div className="flex items-center gap-3">
          <AccountAvatar account={account} size={32} />
          <div className="flex min-w-0 flex-1 flex-col">
            <span className="truncate text-sm font-medium">{account.name}</span>
            <span className="truncate text-xs text-muted-foreground">{account.email}</span>
          </div>
          <Button variant="outline" size="sm" disabled={busy} onClick={signOut}>
            <LogOut aria-hidden="true" />
            Sign out
          </Button>
        </div>
      </SettingsSection>
    );
  }
  return (
    <SettingsSection title="Account" description="You are not signed in. Sign in to open your notes.">
      <div>
        <Button variant="outline" disabled={googleSignIn.busy || status === 'loading'} onClick={googleSignIn.start}>
          <GoogleMark className="size-4" />
          {googleSignIn.busy ? 'Opening Google…' : 'Continue with Google'}
        </Button>
      </div>
    </SettingsSection>
  );
}

const MODE_ICON = { system: Monitor, light: Sun, dark: Moon } as const;
const MODE_IDS = MODE_OPTIONS.map((m) => m.id);
const ACCENT_IDS = [DEFAULT_ACCENT, ...ACCENTS.map((a) => a.id)];
const CONTRASTS = [
  { id: 'standard', label: 'Standard', caption: 'the vibe as designed' },
  { id: 'increased', label: 'Increased', caption: 'stronger borders and secondary text, on any vibe' },
];
const CONTRAST_IDS = CONTRASTS.map((c) => c.id);
const ROWS: Array<{ id: SidebarRows; label: string; caption: string }> = [
  { id: 'preview', label: 'Name and preview', caption: 'two lines per note' },
  { id: 'name', label: 'Name only', caption: 'one line, twice the notes' },
];
const ROW_IDS = ROWS.map((r) => r.id);

export const segmentClass = (on: boolean) => cn(
  'inline-flex h-8 items-center gap-1.5 rounded-md px-3 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring/50',
  on ? 'bg-background font-medium shadow-xs' : 'text-muted-foreground hover:text-foreground',
);

export function Swatch({ color, label, on, dashed = false, checkColor, itemProps, children }: {
  color: string; label: string; on: boolean; dashed?: boolean; checkColor: string;
  itemProps: ReturnType<ReturnType<typeof useRadioGroupNav>>; children?: ReactNode;
}) {
  return (
    <button type="button" aria-label={label} title={label} {...itemProps}
      className={cn('relative inline-flex size-7 items-center justify-center rounded-full outline-none focus-visible:ring-2 focus-visible:ring-ring/50',
        dashed && 'border border-dashed border-foreground/50', on && 'ring-2 ring-foreground ring-offset-2 ring-offset-background')}
      style={{ background: color }}>
      {children}
      {on && <Check className="size-3.5" style={{ color: checkColor }} aria-hidden="true" />}
    </button>
  );
}

function AppearanceSection() {
  const { mode, setMode, accent, setAccent, contrast, setContrast, vibe, theme } = useVibe();
  const { rows, setRows } = useSidebarRows();
  const modeNav = useRadioGroupNav(MODE_IDS, mode, (id) => setMode(id as Mode));
  const accentId = ACCENT_IDS.includes(accent) ? accent : DEFAULT_ACCENT;
  const accentNav = useRadioGroupNav(ACCENT_IDS, accentId, setAccent);
  const contrastId = contrast ? 'increased' : 'standard';
  const contrastNav = useRadioGroupNav(CONTRAST_IDS, contrastId, (id) => setContrast(id === 'increased'));
  const rowsNav = useRadioGroupNav(ROW_IDS, rows, (id) => setRows(id as SidebarRows));
  const vibeInfo = VIBES.find((v) => v.id === vibe) ?? VIBES[0];
  const checkColor = theme === 'dark' ? 'rgb(20,20,20)' : 'white';
  const accentName = ACCENTS.find((a) => a.id === accentId)?.label;
  return (
    <SettingsSection muted title="Appearance"
      description="The theme picks the workspace vibe's light or dark half, the accent can override the vibe's own, and contrast raises separation on any of them. The vibe itself lives in workspace settings.">
      <SettingsRow label="Theme" caption={MODE_OPTIONS.find((m) => m.id === mode)?.hint}>
        <div role="radiogroup" aria-label="Theme" className="inline-flex w-fit gap-1 rounded-lg bg-muted p-1">
          {MODE_OPTIONS.map((m) => {
            const Icon = MODE_ICON[m.id];
            return (
              <button key={m.id} type="button" {...modeNav(m.id)} className={segmentClass(mode === m.id)}>
                <Icon className="size-3.5" aria-hidden="true" />
                {m.label}
              </button>
            );
          })}
        </div>
      </SettingsRow>
      <SettingsRow label="Accent" caption={accentId === DEFAULT_ACCENT ? 'auto — follows the vibe' : accentName?.toLowerCase()}>
        <div role="radiogroup" aria-label="Accent colour" className="flex flex-wrap gap-2 p-1">
          <Swatch color={vibeInfo[theme].accent} label="Auto (the vibe's accent)" dashed on={accentId === DEFAULT_ACCENT}
            checkColor={checkColor} itemProps={accentNav(DEFAULT_ACCENT)} />
          {ACCENTS.map((a) => (
            <Swatch key={a.id} color={a[theme]} label={a.label} on={accentId === a.id} checkColor={checkColor} itemProps={accentNav(a.id)} />
          ))}
        </div>
      </SettingsRow>
      <SettingsRow label="Contrast" caption={CONTRASTS.find((c) => c.id === contrastId)?.caption}>
        <div role="radiogroup" aria-label="Contrast" className="inline-flex w-fit gap-1 rounded-lg bg-muted p-1">
          {CONTRASTS.map((c) => (
            <button key={c.id} type="button" {...contrastNav(c.id)} className={segmentClass(contrastId === c.id)}>{c.label}</button>
          ))}
        </div>
      </SettingsRow>
      <SettingsRow label="Sidebar" caption={ROWS.find((r) => r.id === rows)?.caption}>
        <div role="radiogroup" aria-label="Sidebar rows" className="inline-flex w-fit gap-1 rounded-lg bg-muted p-1">
          {ROWS.map((r) => (
            <button key={r.id} type="button" {...rowsNav(r.id)} className={segmentClass(rows === r.id)}>{r.label}</button>
          ))}
        </div>
      </SettingsRow>
    </SettingsSection>
  );
}
