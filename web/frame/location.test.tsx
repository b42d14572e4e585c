import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { createMemoryRouter, RouterProvider } from 'react-router';
import { expect, test } from 'vitest';
import { useNoteLocation, useUrlWorkspaceId } from './location';
import { notePath, workspaceSettingsPath } from './paths';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

test('the location hooks follow every navigation', async () => {
  const seen: unknown[] = [];
  function Probe() {
    seen.push([useUrlWorkspaceId(), useNoteLocation()]);
    return null;
  }
  const router = createMemoryRouter([{ path: '*', element: <Probe /> }], { initialEntries: ['/notes/'] });
  const root = createRoot(document.createElement('div'));
  await act(async () => root.render(<RouterProvider router={router} />));
  expect(seen.at(-1)).toEqual([null, null]);
  await act(async () => { await router.navigate(notePath('w&1', 'n 2')); });
  expect(seen.at(-1)).toEqual(['w&1', { workspaceId: 'w&1', noteId: 'n 2' }]);
  await act(async () => { await router.navigate(workspaceSettingsPath('w3')); });
  expect(seen.at(-1)).toEqual(['w3', null]);
  await act(async () => root.unmount());
});
