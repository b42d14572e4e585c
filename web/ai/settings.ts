// The assistant's stored settings and its providers: which provider, model and
// key this browser uses, and the key test. The keys stay in this browser; every
// request goes from the page straight to the provider.
import { readPersisted, usePersistedState } from '../sync/persisted';

export const AI_ENABLED_KEY = 'memoquay-ai-enabled';
export const AI_PROVIDER_KEY = 'memoquay-ai-provider';
export const AI_MODELS_KEY = 'memoquay-ai-models';
export const AI_KEYS_KEY = 'memoquay-ai-keys';

export type ProviderId = 'anthropic' | 'openai' | 'google';

export interface AiModel {
  id: string;
  note: string;
}

export interface AiProvider {
  id: ProviderId;
  label: string;
  models: readonly AiModel[];
  /** The documented beginning of the provider's API keys; a hint only. */
  keyPrefix: string;
  /** Where a user makes a key. */
  keysPage: string;
  logo: 'claude' | 'openai' | 'gemini';
  /** The key test: a path under the provider's API address and its headers. */
  test(key: string): { path: string; headers: Record<string, string> };
}

const env = import.meta.env as Record<string, string | undefined>;
const address = (name: string, fallback: string) => (env[name]?.trim() || fallback).replace(/\/+$/, '');

/** The providers' public API addresses; a deployment (or a test) may point them elsewhere. */
export const PROVIDER_API_BASE: Record<ProviderId, string> = {
  anthropic: address('SITE_PUBLIC_ANTHROPIC_API_BASE', 'https://api.anthropic.com'),
  openai: address('SITE_PUBLIC_OPENAI_API_BASE', 'https://api.openai.com'),
  google: address('SITE_PUBLIC_GEMINI_API_BASE', 'https://generativelanguage.googleapis.com'),
};

const models = (list: Array<[string, string]>): AiModel[] => list.map(([id, note]) => ({ id, note }));

export const AI_PROVIDERS: readonly AiProvider[] = [
  {
    id: 'anthropic', label: 'Claude', logo: 'claude', keyPrefix: 'sk-ant-api03-',
    keysPage: 'https://console.anthropic.com/settings/keys',
    models: models([['claude-sonnet-5', 'newest'], ['claude-sonnet-4-6', 'balanced'], ['claude-sonnet-4-5', 'balanced'],
      ['claude-haiku-4-5', 'fastest']]),
    test: (key) => ({
      path: '/v1/models?limit=1',
      headers: { 'x-api-key': key, 'anthropic-version': '2023-06-01', 'anthropic-dangerous-direct-browser-access': 'true' },
    }),
  },
  {
    id: 'openai', label: 'OpenAI', logo: 'openai', keyPrefix: 'sk-proj-',
    keysPage: 'https://platform.openai.com/api-keys',
    models: models([['gpt-5.4-mini', 'fastest'], ['gpt-5.6-terra', 'newest'], ['gpt-5.6-luna', 'balanced'],
      ['gpt-5-mini', 'fast'], ['gpt-5', 'balanced']]),
    test: (key) => ({ path: '/v1/models', headers: { Authorization: `Bearer ${key}` } }),
  },
  {
    id: 'google', label: 'Gemini', logo: 'gemini', keyPrefix: 'AIzaSy',
    keysPage: 'https://aistudio.google.com/app/apikey',
    models: models([['gemini-3.7-flash', 'fastest'], ['gemini-3.6-flash', 'fast'], ['gemini-3.5-flash-lite', 'lightest'],
      ['gemini-3.5-flash', 'fast'], ['gemini-3.1-pro-preview', 'deepest'], ['gemini-3-flash-preview', 'fast'],
      ['gemini-2.5-flash', 'fast'], ['gemini-2.5-pro', 'deep']]),
    test: (key) => ({ path: '/v1beta/models?pageSize=1', headers: { 'x-goog-api-key': key } }),
  },
];

/** The provider of an id; the first for anything unknown. */
export const providerOf = (id: unknown): AiProvider => AI_PROVIDERS.find((p) => p.id === id) ?? AI_PROVIDERS[0];

/** The chosen model of a provider, or its first when none (or an unknown one) is chosen. */
export function modelOf(provider: AiProvider, chosen: Record<string, string> | undefined): AiModel {
  const id = chosen?.[provider.id];
  return provider.models.find((m) => m.id === id) ?? provider.models[0];
}

const LOGO_BASE = address('SITE_PUBLIC_LOGO_SERVICE_BASE', '');

/** The provider's logo on the deployment's logo image service; null without one (the views draw a letter). */
export const logoUrl = (provider: AiProvider): string | null =>
  LOGO_BASE ? `${LOGO_BASE}/logos/${provider.logo}/original.svg` : null;

type StringMap = Record<string, string>;
const asMap = (value: unknown): StringMap =>
  value && typeof value === 'object' && !Array.isArray(value) ? (value as StringMap) : {};

/** The four stored settings, read and written by the views. */
export function useAiSettings() {
  const [enabledRaw, setEnabled] = usePersistedState<unknown>(AI_ENABLED_KEY, true);
  const [providerRaw, setProviderId] = usePersistedState<unknown>(AI_PROVIDER_KEY, 'anthropic');
  const [modelsRaw, setModels] = usePersistedState<unknown>(AI_MODELS_KEY, {});
  const [keysRaw, setKeys] = usePersistedState<unknown>(AI_KEYS_KEY, {});
  const provider = providerOf(providerRaw);
  const chosenModels = asMap(modelsRaw);
  const keys = asMap(keysRaw);
  return {
    enabled: enabledRaw !== false,
    setEnabled: (on: boolean) => setEnabled(on),
    provider,
    setProvider: (id: ProviderId) => setProviderId(id),
    model: modelOf(provider, chosenModels),
    setModel: (modelId: string) => setModels((prev: unknown) => ({ ...asMap(prev), [provider.id]: modelId })),
    key: typeof keys[provider.id] === 'string' ? keys[provider.id] : '',
    setKey: (key: string) => setKeys((prev: unknown) => ({ ...asMap(prev), [provider.id]: key })),
  };
}

/** The configuration the assistant would use now, or null when it is off or has no key. */
export function readAiConfig(): { provider: AiProvider; key: string; model: AiModel } | null {
  if (readPersisted<unknown>(AI_ENABLED_KEY) === false) return null;
  const provider = providerOf(readPersisted<unknown>(AI_PROVIDER_KEY));
  const key = asMap(readPersisted<unknown>(AI_KEYS_KEY))[provider.id];
  if (typeof key !== 'string' || !key.trim()) return null;
  return { provider, key: key.trim(), model: modelOf(provider, asMap(readPersisted<unknown>(AI_MODELS_KEY))) };
}

/** Tries a key against the provider: null when it was accepted, else the message to show. */
export async function testAiKey(provider: AiProvider, key: string, fetchImpl: typeof fetch = fetch): Promise<string | null> {
  const { path, headers } = provider.test(key.trim());
  let res: Response;
  try {
    res = await fetchImpl(`${PROVIDER_API_BASE[provider.id]}${path}`, { method: 'GET', headers });
  } catch {
    return `Could not reach ${provider.label}. Check your connection.`;
  }
  if (res.ok) return null;
  let message: unknown = null;
  try {
    message = (await res.json())?.error?.message;
  } catch {
    message = null;
  }
  return typeof message === 'string' && message ? message : `${provider.label} rejected the key (${res.status}).`;
}
