import { expect, test } from 'vitest';
import { accountFromUser } from './account';

const user = (displayName: string | null, email: string | null) => ({ uid: 'u1', displayName, email, photoURL: null });

test.each([
  ['two words', 'ada lovelace', 'ada@x.org', 'ada lovelace', 'AL'],
  ['three words with double spaces', '  grace  brewster  hopper ', 'g@x.org', '  grace  brewster  hopper ', 'GH'],
  ['one word', 'madonna', 'm@x.org', 'madonna', 'MA'],
  ['no display name', null, 'alan.turing@example.com', 'alan.turing', 'AL'],
  ['blank display name', '   ', 'kay@example.com', 'kay', 'KA'],
  ['neither name nor e-mail', null, null, '', ''],
  ['a name beginning with an emoji keeps the whole character', '😀 smile', 'e@x.org', '😀 smile', '😀S'],
])('%s', (_case, displayName, email, name, initials) => {
  const account = accountFromUser(user(displayName, email));
  expect(account).toEqual({ uid: 'u1', name, email: email ?? '', initials, photoURL: null });
});
