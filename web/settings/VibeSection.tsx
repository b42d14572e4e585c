// The workspace's vibe: preset tiles, accent, fonts, corners and texture.
// Writes are optimistic: the look changes at once and comes back if the
// service refuses.
import { useCallback, useState } from 'react';
import { setWorkspaceVibe, useVibe } from '../frame/theme/ThemeProvider';
import { fontStack } from '../frame/theme/applyVibe';
import { ACCENTS, TEXTURES, TUNE_FONTS, VIBES, VIBE_IDS, VIBE_TABLES, type Half, type VibeInfo } from '../frame/theme/tables';
import type { Workspace } from '../sync/records';
import { useWorkspacesRepo } from '../sync/repos';
import type { VibeRecord } from '../sync/vibe';
import { Button } from '../ui/button';
import { cn } from '../ui/cn';
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '../ui/select';
import { Swatch, segmentClass } from './PersonalSettings';
import {
  DEFAULT_HUE, cornerCaption, nextVibe, textureCaption, workspaceAccentCaption, type VibeChoice,
} from './rules';
import { SettingsRow, SettingsSection, useRadioGroupNav } from './SettingsShell';
import { accentFromHue } from '../frame/theme/applyVibe';

const byId = (ids: string[]) => ids.map((id) => TUNE_FONTS.find((f) => f.id === id)!);
const UI_FONTS = byId(['inter', 'manrope', 'space-grotesk', 'bricolage', 'jetbrains']);
const EDITOR_FONTS = byId(['inter', 'lora', 'source-serif', 'space-grotesk', 'jetbrains']);
const CODE_FONTS = byId(['ibm-plex-mono', 'jetbrains']);
const FONT_LABEL: Record<string, string> = { 'source-serif': 'Source Serif' };
const RADII = [0, 4, 8, 12, 16];
const RADIUS_IDS = ['default', ...RADII.map(String)];
const TEXTURE_IDS = ['default', ...TEXTURES];
const ACCENT_IDS = ['default', ...ACCENTS.map((a) => a.id), 'custom'];
const RAINBOW = `linear-gradient(90deg, ${Array.from({ length: 13 }, (_, i) => `hsl(${i * 30} 90% 55%)`).join(', ')})`;
const RAINBOW_SWATCH = `conic-gradient(${Array.from({ length: 13 }, (_, i) => `hsl(${i * 30} 90% 55%)`).join(', ')})`;
const capital = (s: string) => s[0].toUpperCase() + s.slice(1);

interface Pending {
  value: VibeRecord | null;
  /** The stored vibe the value was made from; the pending value shows only while it still stands. */
  basedOn: string;
}

export function VibeSection({ ws }: { ws: Workspace }) {
  const repo = useWorkspacesRepo();
  const { vibe: seenVibe, theme } = useVibe();
  const [pending, setPending] = useState<Pending | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [slidingHue, setSlidingHue] = useState<number | null>(null);
  const storedText = JSON.stringify(ws.vibe ?? null);
  const current = pending && pending.basedOn === storedText ? pending.value : ws.vibe;
  const currentAccent = current?.tune?.accent;
  const [lastHue, setLastHue] = useState<number>(
    typeof currentAccent === 'object' && currentAccent ? currentAccent.h : DEFAULT_HUE);
  const seenPreset = VIBE_IDS.includes(seenVibe) ? seenVibe : 'draft';
  const shownPreset = current && VIBE_IDS.includes(current.preset) ? current.preset : seenPreset;

  const write = useCallback(async (next: VibeRecord | null) => {
    if (!repo) return;
    const previous = ws.vibe;
    setPending({ value: next, basedOn: JSON.stringify(previous ?? null) });
    setError(null);
    setBusy(true);
    setWorkspaceVibe(ws.id, next);
    try {
      await repo.setVibe(ws.id, next);
    } catch (failure) {
      setWorkspaceVibe(ws.id, previous);
      setError(failure instanceof Error && failure.message ? failure.message : 'Something went wrong');
    } finally {
      setPending(null);
      setBusy(false);
    }
  }, [repo, ws.id, ws.vibe]);

  const choose = (choice: VibeChoice) => void write(nextVibe(current, shownPreset, choice));
  const tune = (change: VibeChoice & { tune: object }) => choose(change);

  // Tiles.
  const tileNav = useRadioGroupNav(VIBE_IDS, current ? current.preset : '', (id) => choose({ preset: id }));

  // Accent.
  const accentId = typeof currentAccent === 'string' ? currentAccent : currentAccent ? 'custom' : 'default';
  const chooseAccent = (id: string) => {
    if (id === 'default') tune({ tune: { accent: null } });
    else if (id === 'custom') tune({ tune: { accent: { h: lastHue } } });
    else tune({ tune: { accent: id } });
  };
  const accentNav = useRadioGroupNav(ACCENT_IDS, accentId, chooseAccent);
  const presetInfo = VIBES.find((v) => v.id === shownPreset) ?? VIBES[0];
  const checkColor = theme === 'dark' ? 'rgb(20,20,20)' : 'white';
  const slide = (h: number) => {
    setSlidingHue(h);
    setLastHue(h);
    // Only a preview: nothing is stored until the pointer or key is released.
    setWorkspaceVibe(ws.id, nextVibe(current, shownPreset, { tune: { accent: { h } } }));
  };
  const release = () => {
    if (slidingHue === null) return;
    const h = slidingHue;
    setSlidingHue(null);
    tune({ tune: { accent: { h } } });
  };

  // Corners and texture.
  const radius = current?.tune?.radius;
  const radiusId = radius === undefined ? 'default' : String(radius);
  const radiusNav = useRadioGroupNav(RADIUS_IDS, radiusId, (id) => tune({ tune: { radius: id === 'default' ? null : Number(id) } }));
  const texture = current?.tune?.texture;
  const textureId = texture ?? 'default';
  const textureNav = useRadioGroupNav(TEXTURE_IDS, textureId, (id) => tune({ tune: { texture: id === 'default' ? null : id } }));

  const accentName = ACCENTS.find((a) => a.id === currentAccent)?.label;
  return (
    <SettingsSection title="Vibe"
      description={ws.vibe
        ? 'The whole workspace wears this — every member, every device. Members pick their own light or dark half.'
        : 'No vibe set — everyone sees the default look. Choosing one here makes it the workspace\'s own.'}
      footer={ws.vibe ? (
        <Button variant="link" size="xs" className="h-auto px-0" disabled={busy} onClick={() => void write(null)}>
          Clear the workspace vibe — everyone goes back to the default look
        </Button>
      ) : undefined}>
      <fieldset disabled={busy} className="flex flex-col gap-4" data-vibe-editor="" aria-busy={busy}>
        <div role="radiogroup" aria-label="Workspace vibe" className="grid grid-cols-2 gap-2 sm:grid-cols-3 md:grid-cols-4">
          {VIBES.map((v) => (
            <VibeTile key={v.id} vibe={v} half={theme} checked={!!current && current.preset === v.id}
              yourPick={!current && v.id === seenPreset} itemProps={tileNav(v.id)} />
          ))}
        </div>
        {error && <p role="alert" className="text-sm text-destructive">{error}</p>}
        <SettingsRow label="Accent" caption={workspaceAccentCaption(currentAccent, slidingHue, accentName)}>
          <div role="radiogroup" aria-label="Workspace accent" className="flex flex-wrap gap-2 p-1">
            <Swatch color={presetInfo[theme].accent} label="Vibe default" dashed on={accentId === 'default'} checkColor={checkColor} itemProps={accentNav('default')} />
            {ACCENTS.map((a) => (
              <Swatch key={a.id} color={a[theme]} label={a.label} on={accentId === a.id} checkColor={checkColor} itemProps={accentNav(a.id)} />
            ))}
            <Swatch label="Custom hue" on={accentId === 'custom'} checkColor={checkColor} itemProps={accentNav('custom')}
              color={accentId === 'custom' || slidingHue !== null ? accentFromHue(slidingHue ?? lastHue, theme) : RAINBOW_SWATCH} />
          </div>
          {accentId === 'custom' && (
            <input type="range" aria-label="Accent hue" min={0} max={359} step={1} value={slidingHue ?? lastHue}
              onChange={(e) => slide(Number(e.target.value))} onPointerUp={release} onKeyUp={release}
              className="h-3 w-full max-w-sm cursor-pointer appearance-none rounded-full" style={{ background: RAINBOW }} />
          )}
        </SettingsRow>
        <FontRow label="UI font" fonts={UI_FONTS} value={current?.tune?.fontUi} onChange={(id) => tune({ tune: { fontUi: id } })} disabled={busy} />
        <FontRow label="Editor font" fonts={EDITOR_FONTS} value={current?.tune?.fontEditor} onChange={(id) => tune({ tune: { fontEditor: id } })} disabled={busy} />
        <FontRow label="Code font" fonts={CODE_FONTS} value={current?.tune?.fontMono} onChange={(id) => tune({ tune: { fontMono: id } })} disabled={busy} />
        <SettingsRow label="Corners" caption={cornerCaption(radius)}>
          <div role="radiogroup" aria-label="Corner radius" className="inline-flex w-fit flex-wrap gap-1 rounded-lg bg-muted p-1">
            {RADIUS_IDS.map((id) => (
              <button key={id} type="button" {...radiusNav(id)} className={segmentClass(radiusId === id)}>{id === 'default' ? 'Default' : id}</button>
            ))}
          </div>
        </SettingsRow>
        <SettingsRow label="Texture" caption={textureCaption(texture)}>
          <div role="radiogroup" aria-label="Background texture" className="inline-flex w-fit flex-wrap gap-1 rounded-lg bg-muted p-1">
            {TEXTURE_IDS.map((id) => (
              <button key={id} type="button" {...textureNav(id)} className={segmentClass(textureId === id)}>{capital(id)}</button>
            ))}
          </div>
        </SettingsRow>
      </fieldset>
    </SettingsSection>
  );
}

function FontRow({ label, fonts, value, onChange, disabled }: {
  label: string; fonts: typeof TUNE_FONTS; value: string | undefined; onChange(id: string | null): void; disabled: boolean;
}) {
  const known = value && fonts.some((f) => f.id === value) ? value : 'default';
  return (
    <SettingsRow label={label}>
      <Select value={known} onValueChange={(id) => onChange(id === 'default' ? null : id)} disabled={disabled}>
        <SelectTrigger aria-label={label} className="w-64">
          <SelectValue />
        </SelectTrigger>
        <SelectContent>
          <SelectItem value="default">Vibe default</SelectItem>
          {fonts.map((f) => (
            <SelectItem key={f.id} value={f.id}>
              <span style={{ fontFamily: fontStack(f.id, VIBE_TABLES) ?? undefined }}>{FONT_LABEL[f.id] ?? f.label}</span>
            </SelectItem>
          ))}
        </SelectContent>
      </Select>
    </SettingsRow>
  );
}

const INK: Record<Half, string> = { light: 'rgb(30,30,34)', dark: 'rgb(236,236,240)' };

/** A small preview painted in one vibe's own colours for the current half. */
function VibeTile({ vibe, half, checked, yourPick, itemProps }: {
  vibe: VibeInfo; half: Half; checked: boolean; yourPick: boolean; itemProps: ReturnType<ReturnType<typeof useRadioGroupNav>>;
}) {
  const colours = vibe[half];
  const ink = INK[half];
  const heading = vibe.id === 'cyber' ? 'var(--font-jetbrains), monospace' : vibe.id === 'paper' || vibe.id === 'suit' ? 'var(--font-lora), Georgia, serif' : undefined;
  return (
    <button type="button" {...itemProps} aria-label={vibe.label} data-vibe-tile={vibe.id}
      className={cn('flex flex-col gap-1.5 rounded-lg p-1 text-left outline-none focus-visible:ring-2 focus-visible:ring-ring/50',
        checked && 'ring-2 ring-mq-accent')}>
      <span data-vibe={vibe.id} data-theme={half} aria-hidden="true"
        className="flex h-16 w-full overflow-hidden rounded-md border" style={{ background: colours.surface, color: ink }}>
        <span className="flex w-5 flex-col gap-1 p-1" style={{ background: `color-mix(in srgb, ${ink} 8%, ${colours.surface})` }}>
          {[0, 1, 2].map((i) => <span key={i} className="h-1 rounded-full" style={{ background: ink, opacity: 0.3 }} />)}
        </span>
        <span className="flex min-w-0 flex-1 flex-col gap-1 p-1.5">
          <span className="truncate text-[10px] font-semibold" style={{ fontFamily: heading }}>Aa — a note</span>
          <span className="h-1 w-full rounded-full" style={{ background: ink, opacity: 0.25 }} />
          <span className="h-1 w-2/3 rounded-full" style={{ background: ink, opacity: 0.25 }} />
          <span className="mt-auto flex gap-1">
            <span className="h-1.5 w-5 rounded-full" style={{ background: colours.accent }} />
            <span className="h-1.5 w-4 rounded-full" style={{ background: ink, opacity: 0.2 }} />
          </span>
        </span>
      </span>
      <span className="flex items-center gap-1 px-0.5 text-xs">
        {vibe.label}
        {yourPick && <span className="font-mono text-[10px] text-muted-foreground">your pick</span>}
      </span>
    </button>
  );
}
