// The packages manifest that `make package` writes beside the packages, as the
// download page reads it. Nothing here trusts the file: a name that is not a
// plain package file, or a sum that is not SHA-256, makes the manifest invalid
// rather than a strange link.

export interface PackageEntry {
  name: string;
  version: string;
  architecture: string;
  summary: string;
  file: string;
  size: number;
  sha256: string;
}

export interface PackagesManifest {
  version: string;
  packages: PackageEntry[];
}

export class InvalidManifestError extends Error {
  constructor(detail: string) {
    super(`The packages list is not valid: ${detail}`);
    this.name = 'InvalidManifestError';
  }
}

const PACKAGE_FILE = /^[a-z0-9][a-z0-9.+~-]*_[A-Za-z0-9.+~:-]+_[a-z0-9-]+\.deb$/;
const SHA256 = /^[0-9a-f]{64}$/;

const text = (value: unknown, what: string): string => {
  if (typeof value !== 'string' || !value.trim()) throw new InvalidManifestError(`${what} is missing`);
  return value;
};

export function parseManifest(data: unknown): PackagesManifest {
  if (!data || typeof data !== 'object') throw new InvalidManifestError('not an object');
  const raw = data as { version?: unknown; packages?: unknown };
  const version = text(raw.version, 'the version');
  if (!Array.isArray(raw.packages) || raw.packages.length === 0) throw new InvalidManifestError('no packages');
  const packages = raw.packages.map((entry: unknown, i): PackageEntry => {
    const p = (entry ?? {}) as Record<string, unknown>;
    const file = text(p.file, `package ${i + 1}'s file`);
    if (!PACKAGE_FILE.test(file)) throw new InvalidManifestError(`"${file}" is not a package file name`);
    const sha256 = text(p.sha256, `${file}'s SHA-256`).toLowerCase();
    if (!SHA256.test(sha256)) throw new InvalidManifestError(`${file}'s SHA-256 is malformed`);
    if (typeof p.size !== 'number' || !Number.isSafeInteger(p.size) || p.size <= 0) {
      throw new InvalidManifestError(`${file}'s size is malformed`);
    }
    return {
      name: text(p.name, `${file}'s name`),
      version: text(p.version, `${file}'s version`),
      architecture: text(p.architecture, `${file}'s architecture`),
      summary: typeof p.summary === 'string' ? p.summary : '',
      file,
      size: p.size,
      sha256,
    };
  });
  return { version, packages };
}

/** The folder the packages and manifest.json are published in, ending in "/". */
export function downloadsBase(setting: string | undefined): string {
  const base = setting?.trim() || '/downloads/';
  return base.endsWith('/') ? base : `${base}/`;
}

/** "3.4 MB": sizes as a download page shows them (decimal units). */
export function formatSize(bytes: number): string {
  if (bytes < 1000) return `${bytes} B`;
  const units = ['kB', 'MB', 'GB'];
  let value = bytes;
  let unit = -1;
  while (value >= 1000 && unit < units.length - 1) {
    value /= 1000;
    unit += 1;
  }
  return `${value < 10 ? value.toFixed(1) : Math.round(value)} ${units[unit]}`;
}
