// The assistant's stored settings and its providers: which provider, model and
// key this browser uses, and the key test. The keys stay in this browser; every
// request goes from the page straight to the provider.
import { readPersisted, usePersistedState } from '../sync/persisted';
import { AI_KEYS_KEY, loadAiKeys, setAiKey, useAiKeys } from './keys';

export { AI_KEYS_KEY };

export const AI_ENABLED_KEY = 'memoquay-ai-enabled';
export const AI_PROVIDER_KEY = 'memoquay-ai-provider';
export const AI_MODELS_KEY = 'memoquay-ai-models';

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

/**
 * The chosen model of a provider, or its first when none is chosen. A model id
 * this version does not list is used as it is: providers add models faster
 * than the list is updated.
 */
export function modelOf(provider: AiProvider, chosen: Record<string, string> | undefined): AiModel {
  const id = chosen?.[provider.id];
  if (typeof id !== 'string' || !id.trim()) return provider.models[0];
  return provider.models.find((m) => m.id === id) ?? { id, note: '' };
}

/** The provider's fastest model: the first noted "fastest", else its first. */
export const fastestModel = (provider: AiProvider): AiModel =>
  provider.models.find((m) => m.note === 'fastest') ?? provider.models[0];

/** What inline completions are cached under: they differ by provider and model. */
export const completionScope = (provider: AiProvider): string => `${provider.id}:${fastestModel(provider).id}`;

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
  const { keys, ready: keysReady } = useAiKeys();
  const provider = providerOf(providerRaw);
  const chosenModels = asMap(modelsRaw);
  return {
    enabled: enabledRaw !== false,
    setEnabled: (on: boolean) => setEnabled(on),
    provider,
    setProvider: (id: ProviderId) => setProviderId(id),
    model: modelOf(provider, chosenModels),
    setModel: (modelId: string) => setModels((prev: unknown) => ({ ...asMap(prev), [provider.id]: modelId })),
    key: keys[provider.id] ?? '',
    /** False until the stored keys have been opened. */
    keysReady,
    setKey: (key: string) => setAiKey(provider.id, key),
  };
}

export interface AiConfig {
  provider: AiProvider;
  key: string;
  model: AiModel;
}

export const NOT_CONFIGURED_MESSAGE = 'Add an API key under Settings → AI assistant to use AI.';

export class AiNotConfiguredError extends Error {
  constructor() {
    super(NOT_CONFIGURED_MESSAGE);
    this.name = 'AiNotConfiguredError';
  }
}

/** The configuration the assistant would use now, or null when it is off or has no key. */
export async function readAiConfig(): Promise<AiConfig | null> {
  const keys = await loadAiKeys();
  // The other settings are read after the wait, so a change made meanwhile counts.
  if (readPersisted<unknown>(AI_ENABLED_KEY) === false) return null;
  const provider = providerOf(readPersisted<unknown>(AI_PROVIDER_KEY));
  const key = keys[provider.id];
  if (typeof key !== 'string' || !key.trim()) return null;
  return { provider, key: key.trim(), model: modelOf(provider, asMap(readPersisted<unknown>(AI_MODELS_KEY))) };
}

/** The configuration every request starts from; fails with the not-configured error when there is none. */
export async function requireAiConfig(): Promise<AiConfig> {
  const config = await readAiConfig();
  if (!config) throw new AiNotConfiguredError();
  return config;
}

/** A provider's message with the key blanked out, should a provider ever echo it. */
export function withoutKey(message: string, key: string): string {
  const k = key.trim();
  return k.length >= 4 ? message.split(k).join('…') : message;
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
  return typeof message === 'string' && message ? withoutKey(message, key) : `${provider.label} rejected the key (${res.status}).`;
}
