// The two per-browser tool sections every member sees: the AI assistant's key
// and provider, and the GitHub backup that is still to come.
import { ChevronDown, Eye, EyeOff, KeyRound, Lock } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { AI_PROVIDERS, logoUrl, testAiKey, useAiSettings, type AiProvider, type ProviderId } from '../ai/settings';
import { Button } from '../ui/button';
import { cn } from '../ui/cn';
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '../ui/select';
import { Switch } from '../ui/switch';
import { SettingsRow, SettingsSection } from './SettingsShell';

const env = import.meta.env as Record<string, string | undefined>;
/** The repository the backup will write to; a deployment setting. */
export const GITHUB_BACKUP_REPO = env.SITE_PUBLIC_GITHUB_BACKUP_REPO?.trim() || 'scribbix/notes-backup';
const SOURCE_URL = env.SITE_PUBLIC_SOURCE_URL?.trim().replace(/\/+$/, '') || '';

function ProviderIcon({ provider }: { provider: AiProvider }) {
  const src = logoUrl(provider);
  if (src) {
    return <img src={src} alt="" className={cn('size-4', provider.id === 'openai' && 'invert dark:invert-0')} />;
  }
  return (
    <span aria-hidden="true" className="inline-flex size-4 items-center justify-center rounded-sm bg-muted font-mono text-[10px] font-semibold">
      {provider.label[0]}
    </span>
  );
}

type TestState = { provider: ProviderId; key: string; status: 'running' | 'ok' | 'failed'; message: string | null } | null;

export function AiSection() {
  const ai = useAiSettings();
  const [shown, setShown] = useState(false);
  const [test, setTest] = useState<TestState>(null);
  const live = useRef(true);
  useEffect(() => () => {
    live.current = false;
  }, []);
  // A result belongs to the provider and key it was made with.
  const result = test && test.provider === ai.provider.id && test.key === ai.key ? test : null;
  const runTest = async () => {
    const provider = ai.provider;
    const key = ai.key;
    setTest({ provider: provider.id, key, status: 'running', message: null });
    const message = await testAiKey(provider, key);
    if (!live.current) return;
    setTest((t) => (t && t.provider === provider.id && t.key === key
      ? { ...t, status: message === null ? 'ok' : 'failed', message } : t));
  };
  const label = result?.status === 'running' ? 'Testing…' : result?.status === 'ok' ? 'Connected' : result?.status === 'failed' ? 'Retry' : 'Test key';
  return (
    <SettingsSection title="AI assistant" badge={{ label: 'optional' }}
      description="Bring your own key to summarise a note, rewrite a paragraph or explain a code block from the slash menu. Requests go from your browser straight to the provider — no proxy in between, and scribbix never sees the key."
      trailing={<Switch aria-label="Enable AI assistant" checked={ai.enabled} onCheckedChange={ai.setEnabled} />}>
      <div className={cn('flex flex-col gap-4', !ai.enabled && 'pointer-events-none opacity-50')} inert={!ai.enabled} data-ai-settings="">
        <div className="flex flex-wrap gap-4">
          <SettingsRow label="Provider">
            <Select value={ai.provider.id} onValueChange={(id) => ai.setProvider(id as ProviderId)}>
              <SelectTrigger aria-label="Provider" className="w-44"><SelectValue /></SelectTrigger>
              <SelectContent>
                {AI_PROVIDERS.map((p) => (
                  <SelectItem key={p.id} value={p.id}><ProviderIcon provider={p} />{p.label}</SelectItem>
                ))}
              </SelectContent>
            </Select>
          </SettingsRow>
          <SettingsRow label="Model">
            <Select value={ai.model.id} onValueChange={ai.setModel}>
              <SelectTrigger aria-label="Model" className="w-64"><SelectValue /></SelectTrigger>
              <SelectContent>
                {ai.provider.models.map((m) => (
                  <SelectItem key={m.id} value={m.id}>
                    <span className="font-mono text-xs">{m.id}</span>
                    <span className="text-xs text-muted-foreground">{m.note}</span>
                  </SelectItem>
                ))}
              </SelectContent>
            </Select>
          </SettingsRow>
        </div>
        <div className="flex flex-col gap-1.5">
          <label htmlFor="ai-key" className="text-xs font-medium text-muted-foreground">
            API key <span className="font-mono">· starts with {ai.provider.keyPrefix.slice(0, 7)}</span>
          </label>
          <div className="flex items-center gap-2">
            <div className="relative flex flex-1 items-center">
              <KeyRound className="pointer-events-none absolute left-2.5 size-4 text-mq-icon" aria-hidden="true" />
              <input id="ai-key" type={shown ? 'text' : 'password'} value={ai.key} onChange={(e) => ai.setKey(e.target.value)} disabled={!ai.keysReady}
                autoComplete="off" spellCheck={false} placeholder={`${ai.provider.keyPrefix}…`}
                className="h-9 w-full rounded-md border border-input bg-transparent pr-9 pl-8 font-mono text-sm shadow-xs outline-none focus-visible:border-ring focus-visible:ring-[3px] focus-visible:ring-ring/50" />
              <button type="button" aria-label={shown ? 'Hide API key' : 'Show API key'} onClick={() => setShown((s) => !s)}
                className="absolute right-1.5 inline-flex size-6 items-center justify-center rounded-sm text-mq-icon outline-none focus-visible:ring-2 focus-visible:ring-ring/50">
                {shown ? <EyeOff className="size-4" aria-hidden="true" /> : <Eye className="size-4" aria-hidden="true" />}
              </button>
            </div>
            <Button variant="outline" disabled={result?.status === 'running' || !ai.key.trim()} onClick={() => void runTest()}>{label}</Button>
          </div>
          {result?.message && <p role="alert" className="text-sm text-destructive">{result.message}</p>}
        </div>
        <p className="flex items-center gap-1.5 text-xs text-muted-foreground">
          <Lock className="size-3.5" aria-hidden="true" />
          <span>
            Stored in this browser's localStorage — per browser, not per workspace, and never synced to Firestore.{' '}
            <a href={ai.provider.keysPage} target="_blank" rel="noreferrer noopener" className="text-mq-accent underline-offset-4 hover:underline">Where to get a key</a>
          </span>
        </p>
      </div>
    </SettingsSection>
  );
}

function GitHubMark() {
  return (
    <svg viewBox="0 0 16 16" className="size-5 shrink-0" fill="currentColor" aria-hidden="true">
      <path d="M8 0C3.58 0 0 3.58 0 8c0 3.54 2.29 6.53 5.47 7.59.4.07.55-.17.55-.38 0-.19-.01-.82-.01-1.49-2.01.37-2.53-.49-2.69-.94-.09-.23-.48-.94-.82-1.13-.28-.15-.68-.52-.01-.53.63-.01 1.08.58 1.23.82.72 1.21 1.87.87 2.33.66.07-.52.28-.87.51-1.07-1.78-.2-3.64-.89-3.64-3.95 0-.87.31-1.59.82-2.15-.08-.2-.36-1.02.08-2.12 0 0 .67-.21 2.2.82.64-.18 1.32-.27 2-.27.68 0 1.36.09 2 .27 1.53-1.04 2.2-.82 2.2-.82.44 1.1.16 1.92.08 2.12.51.56.82 1.27.82 2.15 0 3.07-1.87 3.75-3.65 3.95.29.25.54.73.54 1.48 0 1.07-.01 1.93-.01 2.2 0 .21.15.46.55.38A8.013 8.013 0 0016 8c0-4.42-3.58-8-8-8z" />
    </svg>
  );
}

export function BackupSection() {
  return (
    <SettingsSection title="GitHub backup" badge={{ label: 'coming soon', variant: 'outline' }}
      description="Commit every note as a markdown file to a repository you control. One commit per note per day, authored by the scribbix app.">
      <div className="flex items-center gap-3 opacity-50" aria-disabled="true">
        <GitHubMark />
        <div className="flex h-9 flex-1 items-center justify-between rounded-md border border-input px-3 font-mono text-sm">
          {GITHUB_BACKUP_REPO}
          <ChevronDown className="size-4 text-mq-icon" aria-hidden="true" />
        </div>
        <Switch aria-label="Enable GitHub backup" checked={false} disabled />
      </div>
      <p className="flex items-center gap-1.5 text-xs text-muted-foreground">
        <Lock className="size-3.5" aria-hidden="true" />
        <span>
          Needs the GitHub App, which is waiting on review. Watch{' '}
          {SOURCE_URL
            ? <a href={`${SOURCE_URL}/issues/64`} target="_blank" rel="noreferrer noopener" className="text-mq-accent underline-offset-4 hover:underline">issue #64</a>
            : <span>issue #64</span>}
          {' '}for the ship date.
        </span>
      </p>
    </SettingsSection>
  );
}
