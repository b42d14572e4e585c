import 'fake-indexeddb/auto';
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, expect, test } from 'vitest';
import { aiKeysStored, AI_KEYS_KEY, loadAiKeys, resetAiKeysForTests } from '../ai/keys';
import { AiSection } from './ToolSections';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;

afterEach(async () => {
  await act(async () => root?.unmount());
  root = null;
  document.body.innerHTML = '';
});

const settle = () => act(async () => {
  await loadAiKeys();
  await aiKeysStored();
  await new Promise((r) => setTimeout(r, 20));
});

test('the key field shows a key stored in clear, which is then sealed, and a typed key is stored sealed', async () => {
  localStorage.clear();
  resetAiKeysForTests();
  localStorage.setItem(AI_KEYS_KEY, JSON.stringify({ anthropic: 'sk-ant-api03-OLDKEY' }));
  const host = document.body.appendChild(document.createElement('div'));
  await act(async () => {
    root = createRoot(host);
    root.render(<AiSection />);
  });
  await settle();
  const field = document.getElementById('ai-key') as HTMLInputElement;
  expect(field.value).toBe('sk-ant-api03-OLDKEY');
  expect(localStorage.getItem(AI_KEYS_KEY)).not.toContain('OLDKEY');

  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(field, 'sk-ant-api03-NEWKEY');
    field.dispatchEvent(new Event('input', { bubbles: true }));
  });
  await settle();
  expect(field.value).toBe('sk-ant-api03-NEWKEY');
  const stored = localStorage.getItem(AI_KEYS_KEY)!;
  expect(stored).not.toContain('NEWKEY');
  expect(stored).not.toContain('OLDKEY');
  resetAiKeysForTests();
  expect(await loadAiKeys()).toEqual({ anthropic: 'sk-ant-api03-NEWKEY' });
});
