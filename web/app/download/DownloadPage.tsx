import { Check, Copy, Download } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';
import { Link } from 'react-router';
import { Button, buttonVariants } from '../../ui/button';
import { Spinner } from '../../ui/spinner';
import { downloadsBase, formatSize, parseManifest, type PackageEntry, type PackagesManifest } from './manifest';

const BASE = downloadsBase(import.meta.env.SITE_PUBLIC_DOWNLOADS_URL);

type State =
  | { kind: 'loading' }
  | { kind: 'ready'; manifest: PackagesManifest }
  | { kind: 'none' }
  | { kind: 'failed'; message: string };

async function loadManifest(signal: AbortSignal): Promise<State> {
  let res: Response;
  try {
    res = await fetch(new URL('manifest.json', new URL(BASE, location.href)), { cache: 'no-cache', signal });
  } catch (error) {
    if (signal.aborted) throw error;
    return { kind: 'failed', message: 'The list of packages could not be reached. Check your connection and try again.' };
  }
  if (res.status === 404) return { kind: 'none' };
  if (!res.ok) return { kind: 'failed', message: `The list of packages could not be read (HTTP ${res.status}).` };
  try {
    return { kind: 'ready', manifest: parseManifest(await res.json()) };
  } catch (error) {
    return { kind: 'failed', message: error instanceof SyntaxError ? 'The list of packages is not valid JSON.' : (error as Error).message };
  }
}

function CopyButton({ text, label }: { text: string; label: string }) {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 1500);
    return () => clearTimeout(timer);
  }, [copied]);
  return (
    <Button
      variant="ghost"
      size="icon-xs"
      aria-label={copied ? 'Copied' : label}
      onClick={() => navigator.clipboard?.writeText(text).then(() => setCopied(true), () => {})}
    >
      {copied ? <Check /> : <Copy />}
    </Button>
  );
}

function Command({ text }: { text: string }) {
  return (
    <div className="flex items-center gap-2 rounded-md border bg-muted/40 px-3 py-2 font-mono text-xs">
      <code className="min-w-0 flex-1 overflow-x-auto whitespace-pre">{text}</code>
      <CopyButton text={text} label="Copy command" />
    </div>
  );
}

function PackageRow({ pkg }: { pkg: PackageEntry }) {
  const href = new URL(pkg.file, new URL(BASE, location.href)).href;
  return (
    <li data-package={pkg.name} className="flex flex-col gap-3 rounded-lg border bg-card p-5 text-card-foreground shadow-(--shadow-md)">
      <div className="flex flex-wrap items-center justify-between gap-3">
        <div className="flex min-w-0 flex-col">
          <h2 className="font-medium">{pkg.name}</h2>
          {pkg.summary && <p className="text-sm text-muted-foreground">{pkg.summary}</p>}
        </div>
        <a className={buttonVariants({ size: 'sm' })} href={href} download={pkg.file}>
          <Download />
          Download
        </a>
      </div>
      <dl className="grid grid-cols-[auto_1fr] gap-x-4 gap-y-1 text-sm">
        <dt className="text-muted-foreground">File</dt>
        <dd className="font-mono text-xs leading-5" data-field="file">{pkg.file}</dd>
        <dt className="text-muted-foreground">Size</dt>
        <dd data-field="size">{formatSize(pkg.size)}</dd>
        <dt className="text-muted-foreground">SHA-256</dt>
        <dd className="flex min-w-0 items-center gap-1">
          <code className="min-w-0 break-all font-mono text-xs" data-field="sha256">{pkg.sha256}</code>
          <CopyButton text={pkg.sha256} label="Copy SHA-256" />
        </dd>
      </dl>
    </li>
  );
}

/** "/download": the Debian packages of the current version and how to install them. */
export function DownloadPage() {
  const [state, setState] = useState<State>({ kind: 'loading' });
  const [attempt, setAttempt] = useState(0);
  const retry = useCallback(() => {
    setState({ kind: 'loading' });
    setAttempt((n) => n + 1);
  }, []);

  useEffect(() => {
    const controller = new AbortController();
    loadManifest(controller.signal).then(setState, () => {});
    return () => controller.abort();
  }, [attempt]);

  useEffect(() => {
    document.title = 'Download — scribbix';
  }, []);

  const app = state.kind === 'ready' ? state.manifest.packages.find((p) => p.name === 'scribbix') : undefined;
  const service = state.kind === 'ready' ? state.manifest.packages.find((p) => p.name === 'scribbix-sync') : undefined;

  return (
    <div data-velvo-drag-region="true" className="flex min-h-dvh justify-center p-8">
      <main className="flex w-full max-w-[640px] flex-col gap-6 py-8">
        <header className="flex flex-col gap-2">
          <Link to="/" className="font-heading text-2xl font-semibold tracking-tight">scribbix</Link>
          <h1 className="text-lg font-medium">
            Download for Linux{state.kind === 'ready' && <span className="text-muted-foreground"> · version {state.manifest.version}</span>}
          </h1>
          <p className="text-muted-foreground">
            Packages for Debian 12 and the systems built on it. The app opens scribbix links from your browser and keeps
            working offline.
          </p>
        </header>

        {state.kind === 'loading' && (
          <p className="flex items-center gap-2 text-muted-foreground"><Spinner label="Loading the packages" /> Loading the packages…</p>
        )}
        {state.kind === 'none' && (
          <p className="text-muted-foreground" data-download-state="none">No packages are published here yet.</p>
        )}
        {state.kind === 'failed' && (
          <div className="flex flex-col items-start gap-3" data-download-state="failed">
            <p role="alert" className="text-destructive">{state.message}</p>
            <Button variant="outline" size="sm" onClick={retry}>Try again</Button>
          </div>
        )}
        {state.kind === 'ready' && (
          <>
            <ul className="flex flex-col gap-4">
              {state.manifest.packages.map((pkg) => <PackageRow key={pkg.file} pkg={pkg} />)}
            </ul>
            <section className="flex flex-col gap-3">
              <h2 className="font-medium">Install</h2>
              <p className="text-sm text-muted-foreground">
                Check the download against its SHA-256 above, then install it with apt, which also brings the libraries it
                needs:
              </p>
              {app && <Command text={`sha256sum ${app.file}\nsudo apt install ./${app.file}`} />}
              {service && (
                <>
                  <p className="text-sm text-muted-foreground">
                    To run your own sync service, install <code className="font-mono">{service.name}</code>, name your
                    Firebase project in <code className="font-mono">/etc/default/scribbix-sync</code>, and start it:
                  </p>
                  <Command text={`sudo apt install ./${service.file}\nsudoedit /etc/default/scribbix-sync\nsudo systemctl restart scribbix-sync`} />
                </>
              )}
              <p className="text-sm text-muted-foreground">
                To remove the app: <code className="font-mono">sudo apt purge scribbix</code>. Your notes stay in your
                workspaces.
              </p>
            </section>
          </>
        )}
      </main>
    </div>
  );
}

export default DownloadPage;
