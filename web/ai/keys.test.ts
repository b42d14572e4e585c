import 'fake-indexeddb/auto';
import { openDB } from 'idb';
import { beforeEach, describe, expect, it } from 'vitest';
import { AI_KEYS_KEY, aiKeysStored, loadAiKeys, resetAiKeysForTests, setAiKey } from './keys';
import { resetVaultCache, VAULT_DB } from './keyVault';
import {
  AI_ENABLED_KEY, AI_MODELS_KEY, AI_PROVIDER_KEY, AiNotConfiguredError, readAiConfig, requireAiConfig,
} from './settings';

const SECRET = 'sk-ant-api03-SECRET-123';

/** What a reload of the page keeps: storage, not memory. */
const reload = () => {
  resetAiKeysForTests();
  resetVaultCache();
};

const deleteVault = () => new Promise<void>((resolve) => {
  const req = indexedDB.deleteDatabase(VAULT_DB);
  req.onsuccess = req.onerror = req.onblocked = () => resolve();
});

beforeEach(async () => {
  localStorage.clear();
  reload();
  await deleteVault();
});

describe('provider keys at rest', () => {
  it('are stored sealed and read back after a reload', async () => {
    await loadAiKeys();
    setAiKey('anthropic', SECRET);
    setAiKey('openai', 'sk-proj-other');
    await aiKeysStored();
    const stored = localStorage.getItem(AI_KEYS_KEY)!;
    expect(stored).not.toContain('SECRET');
    expect(stored).not.toContain('sk-');
    reload();
    expect(await loadAiKeys()).toEqual({ anthropic: SECRET, openai: 'sk-proj-other' });
  });

  it('seals a list found in clear on first read, leaving no clear copy', async () => {
    localStorage.setItem(AI_KEYS_KEY, JSON.stringify({ anthropic: SECRET, google: 7 }));
    expect(await loadAiKeys()).toEqual({ anthropic: SECRET });
    expect(localStorage.getItem(AI_KEYS_KEY)).not.toContain('SECRET');
    reload();
    expect(await loadAiKeys()).toEqual({ anthropic: SECRET });
  });

  it('uses a key that cannot be taken out of the browser', async () => {
    setAiKey('anthropic', SECRET);
    await aiKeysStored();
    const db = await openDB(VAULT_DB);
    const key = (await db.getAll(db.objectStoreNames[0]))[0] as CryptoKey;
    db.close();
    expect(key.extractable).toBe(false);
    await expect(crypto.subtle.exportKey('raw', key)).rejects.toThrow();
  });

  it('reads a list sealed by a lost key as empty, and a new key replaces it', async () => {
    setAiKey('anthropic', SECRET);
    await aiKeysStored();
    reload();
    await deleteVault();
    expect(await loadAiKeys()).toEqual({});
    setAiKey('anthropic', 'sk-ant-new');
    await aiKeysStored();
    reload();
    expect(await loadAiKeys()).toEqual({ anthropic: 'sk-ant-new' });
  });

  it('a key typed before the first read finished is kept alongside the stored ones', async () => {
    localStorage.setItem(AI_KEYS_KEY, JSON.stringify({ openai: 'sk-proj-old' }));
    setAiKey('anthropic', SECRET);
    await loadAiKeys();
    await aiKeysStored();
    reload();
    expect(await loadAiKeys()).toEqual({ openai: 'sk-proj-old', anthropic: SECRET });
  });
});

describe('effective configuration', () => {
  const configure = async (settings: Record<string, unknown>, keys: Record<string, string>) => {
    for (const [k, v] of Object.entries(settings)) localStorage.setItem(k, JSON.stringify(v));
    localStorage.setItem(AI_KEYS_KEY, JSON.stringify(keys));
    const config = await readAiConfig();
    return config && { provider: config.provider.id, key: config.key, model: config.model.id };
  };

  it.each([
    ['defaults', {}, { anthropic: ' k ' }, { provider: 'anthropic', key: 'k', model: 'claude-sonnet-5' }],
    ['switched off, with a key', { [AI_ENABLED_KEY]: false }, { anthropic: 'k' }, null],
    ['a key of spaces', {}, { anthropic: '   ' }, null],
    ['a key of another provider only', { [AI_PROVIDER_KEY]: 'openai' }, { anthropic: 'k' }, null],
    ['an unknown provider', { [AI_PROVIDER_KEY]: 'nope' }, { anthropic: 'k' }, { provider: 'anthropic', key: 'k', model: 'claude-sonnet-5' }],
    ['a listed model', { [AI_PROVIDER_KEY]: 'google', [AI_MODELS_KEY]: { google: 'gemini-2.5-pro' } }, { google: 'g' },
      { provider: 'google', key: 'g', model: 'gemini-2.5-pro' }],
    ['an unknown model, kept', { [AI_PROVIDER_KEY]: 'openai', [AI_MODELS_KEY]: { openai: 'gpt-9-new' } }, { openai: 'o' },
      { provider: 'openai', key: 'o', model: 'gpt-9-new' }],
  ])('%s', async (_name, settings, keys, expected) => {
    expect(await configure(settings, keys)).toEqual(expected);
  });

  it('fails every request with the not-configured error when there is none', async () => {
    localStorage.setItem(AI_ENABLED_KEY, 'false');
    const error = await requireAiConfig().catch((e: unknown) => e);
    expect(error).toBeInstanceOf(AiNotConfiguredError);
    expect(error).toMatchObject({ name: 'AiNotConfiguredError', message: 'Add an API key under Settings → AI assistant to use AI.' });
  });
});
