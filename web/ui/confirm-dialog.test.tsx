import { act, useState } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, expect, test } from 'vitest';
import { Button } from './button';
import { ConfirmDialog } from './confirm-dialog';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
afterEach(async () => {
  await act(async () => root?.unmount());
  root = null;
  document.body.innerHTML = '';
});

function Harness({ onConfirm }: { onConfirm(): Promise<void> }) {
  const [open, setOpen] = useState(true);
  return (
    <>
      <span id="state">{open ? 'open' : 'closed'}</span>
      <ConfirmDialog open={open} onOpenChange={setOpen} title="Delete note?" confirmLabel="Delete" destructive onConfirm={onConfirm} />
    </>
  );
}

async function render(onConfirm: () => Promise<void>) {
  const host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
  await act(async () => root!.render(<Harness onConfirm={onConfirm} />));
  const button = (name: string) => [...document.querySelectorAll('button')].find((b) => b.textContent?.includes(name))!;
  const state = () => document.getElementById('state')!.textContent;
  return { button, state };
}

test('stays open and busy while the action runs, closes when it succeeds', async () => {
  let finish!: () => void;
  const { button, state } = await render(() => new Promise<void>((resolve) => { finish = resolve; }));
  await act(async () => button('Delete').click());
  expect(state()).toBe('open');
  expect(button('Delete').disabled).toBe(true);
  expect(button('Cancel').disabled).toBe(true);
  await act(async () => finish());
  expect(state()).toBe('closed');
});

test('stays open and usable when the action fails', async () => {
  const { button, state } = await render(() => Promise.reject(new Error('nope')));
  await act(async () => button('Delete').click());
  expect(state()).toBe('open');
  expect(button('Delete').disabled).toBe(false);
  await act(async () => button('Cancel').click());
  expect(state()).toBe('closed');
});

test('a button is not a submit button unless asked', async () => {
  const host = document.createElement('div');
  root = createRoot(host);
  await act(async () => root!.render(<form><Button>Plain</Button><Button type="submit">Send</Button></form>));
  const [plain, send] = host.querySelectorAll('button');
  expect(plain.type).toBe('button');
  expect(send.type).toBe('submit');
});
