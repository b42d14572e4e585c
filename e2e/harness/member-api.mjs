// The service's HTTP interface called as the person signed in on a page, for
// browser tests that set up workspaces and members outside the interface.
import assert from 'node:assert/strict';
import { idTokenInPage } from './users.mjs';

/** `siteUrl()` gives the site's origin, known once the test's stack is up. */
export function memberApi(siteUrl) {
  async function api(page, method, path, body) {
    const res = await fetch(`${siteUrl()}${path}`, {
      method,
      headers: { authorization: `Bearer ${await idTokenInPage(page)}`, 'content-type': 'application/json' },
      ...(body ? { body: JSON.stringify(body) } : {}),
    });
    assert.ok(res.ok, `${method} ${path}: HTTP ${res.status}`);
    return res.status === 204 ? null : res.json().catch(() => null);
  }

  /** `member` joins `owner`'s workspace with `role` through an invitation. */
  async function join(owner, member, wsId, role) {
    await api(owner.page, 'POST', '/v1/invites', { wsId, email: member.email, role });
    const { notifications } = await api(member.page, 'GET', '/v1/notifications');
    const invite = notifications.find((n) => n.kind === 'invite' && n.wsId === wsId);
    await api(member.page, 'POST', `/v1/invites/${invite.subjectId}/accept`);
  }

  return { api, join };
}
