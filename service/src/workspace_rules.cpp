/*
 * Checks and applies requests about workspaces, members, invitations, notifications and profiles
 * against a Store, and answers each with an Outcome: an HTTP-style status, a JSON body and a list
 * of LiveEvent records describing what changed. The free helpers at the top trim, lowercase and
 * shape-check text before anything reaches the store. Owner and member operations go through
 * `access`, which answers 404 for a missing workspace or a caller without an active membership and
 * 403 for a member who is not an owner. Domain joining runs both on `session` and on
 * `list_workspaces`, so a person with a verified address at a joinable domain becomes an editor
 * through either call.
 */
#include "service/workspace_rules.h"

#include <algorithm>
#include <array>

#include "service/ids.h"
#include "service/vibe.h"

namespace scribbix::service {

// Only ASCII A–Z are changed. Bytes of multibyte UTF-8 characters are left alone, so "ÉCOLE"
// becomes "École".
std::string lower_ascii(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Strips the six C whitespace characters from both ends and keeps inner ones. An all-space input
// ends with b meeting e and returns "".
std::string trim(const std::string& s) {
  auto space = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  size_t b = 0, e = s.size();
  while (b < e && space(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && space(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// Counts code points by skipping continuation bytes (10xxxxxx). For example, "né" is 3 bytes but
// counts as 2. A stray continuation byte adds nothing to the count.
size_t utf8_length(const std::string& s) {
  return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

bool valid_utf8(const std::string& s) {
  size_t i = 0, n = s.size();
  while (i < n) {
    auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the sequence length: 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx gives
    // 3 and 11110xxx gives 4. A lone continuation byte or a byte from 0xF8 up gives 0 and fails.
    // For example, 0xE2 >> 4 is 0xE, so 3 bytes.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // A sequence cut short by the end of the string also fails.
    if (len == 0 || i + len > n) return false;
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

bool is_email_address(const std::string& s) {
  if (s.size() > 254) return false;
  auto at = s.find('@');
  if (at == std::string::npos || at == 0 || s.find('@', at + 1) != std::string::npos) return false;
  // c <= ' ' catches the space and every ASCII control byte. Bytes from 0x80 up pass because they
  // are read unsigned.
  if (std::any_of(s.begin(), s.end(), [](unsigned char c) { return c <= ' ' || c == 0x7f; })) return false;
  auto dot = s.find('.', at + 1);
  // Something, a dot, and something after the "@".
  return dot != std::string::npos && dot > at + 1 && dot + 1 < s.size() && s.back() != '.';
}

// Labels must be 1–63 characters of lowercase letters, digits or '-', and may not start or end
// with '-'. There must be at least two labels and at most 253 bytes in total, so "com" fails and
// "a..b" fails on its empty label.
bool is_domain_name(const std::string& s) {
  if (s.empty() || s.size() > 253) return false;
  size_t labels = 0, start = 0;
  // Each pass takes the text up to the next dot, or to the end. For "a.com." the label "com" ends
  // at 5, not at size 6, so the loop goes on and finds an empty last label, which fails.
  while (start <= s.size()) {
    size_t end = s.find('.', start);
    if (end == std::string::npos) end = s.size();
    std::string label = s.substr(start, end - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label)
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    ++labels;
    start = end + 1;
    if (end == s.size()) break;
  }
  return labels >= 2;
}

// rfind makes the last '@' decide. Without an '@', or for an empty verified address, this returns
// "", which callers read as "no domain".
std::string email_domain(const std::string& email) {
  auto at = email.rfind('@');
  return at == std::string::npos ? std::string() : email.substr(at + 1);
}

// The length must match exactly and only ASCII letters and digits are allowed. Workspace ids use a
// length of 8.
bool is_client_id(const std::string& s, size_t length) {
  return s.size() == length && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
         });
}

namespace {

// Mail providers whose addresses say nothing about an organisation: a
// workspace may not admit everyone of these by domain.
constexpr std::array<const char*, 14> kPublicMailDomains = {
    "gmail.com",   "googlemail.com", "outlook.com", "hotmail.com", "live.com", "msn.com",     "yahoo.com",
    "icloud.com",  "me.com",         "mac.com",     "aol.com",     "proton.me", "protonmail.com", "gmx.com"};

// This is an exact string comparison, so callers lowercase the domain first.
bool is_public_mail_domain(const std::string& d) {
  return std::find(kPublicMailDomains.begin(), kPublicMailDomains.end(), d) != kPublicMailDomains.end();
}

// Every input-validation refusal in this file uses status 400.
Outcome bad_request(std::string message) { return Outcome::fail(400, std::move(message)); }

// A workspace name: trimmed, 1 to kMaxNameLength characters.
std::optional<std::string> workspace_name(const Json& v, std::string& error) {
  // `error` is written only when nullopt is returned.
  if (!v.is_string()) {
    error = "name must be text";
    return std::nullopt;
  }
  std::string name = trim(v.get<std::string>());
  if (name.empty()) {
    error = "name must not be empty";
    return std::nullopt;
  }
  // The length is counted in code points, not bytes, so a multibyte name gets the same limit as an
  // ASCII one.
  if (utf8_length(name) > WorkspaceRules::kMaxNameLength) {
    error = "name must be at most " + std::to_string(WorkspaceRules::kMaxNameLength) + " characters";
    return std::nullopt;
  }
  return name;
}

// Returns the identity's name unchanged. Notifications copy it as the actor's name.
std::string display_name(const Identity& who) { return who.name; }

}  // namespace

// Upserts on every session, so the latest name and photo overwrite the stored ones and updated_at
// moves to now.
void WorkspaceRules::record_profile(const Identity& who, int64_t now) {
  Profile p;
  p.uid = who.uid;
  // Only a verified address is worth finding the person by.
  p.email = who.verified_email();
  p.name = who.name;
  p.photo_url = who.picture;
  p.updated_at = now;
  store_.upsert_profile(p);
}

// Returns the ids of the workspaces newly joined. Any existing row, active or removed, is skipped,
// so calling this again adds nothing and a removed member is not let back in. New rows are active
// editors recorded under who.email.
std::vector<std::string> WorkspaceRules::apply_domain_joins(const Identity& who, int64_t now) {
  std::vector<std::string> joined;
  std::string domain = email_domain(who.verified_email());
  // Without a verified address there is no domain and nothing is joined.
  if (domain.empty()) return joined;
  for (auto& ws : store_.workspaces_joinable_by_domain(domain)) {
    // Anyone with a row already is a member, or was removed and stays out.
    if (store_.member(ws.id, who.uid)) continue;
    store_.upsert_member(MemberRow{ws.id, who.uid, who.email, kRoleEditor, kMemberActive, now, "", ""});
    joined.push_back(ws.id);
  }
  return joined;
}

// The profile is recorded before domain joins run. The list of joined ids is dropped here and only
// the uid is returned.
Outcome WorkspaceRules::session(const Identity& who, int64_t now) {
  record_profile(who, now);
  apply_domain_joins(who, now);
  Outcome o;
  o.body = Json{{"ok", true}, {"uid", who.uid}};
  return o;
}

Outcome WorkspaceRules::list_workspaces(const Identity& who, int64_t now) {
  // Joining first lets a newly joinable workspace show up in this same response.
  apply_domain_joins(who, now);
  Json list = Json::array();
  for (auto& ws : store_.workspaces_of(who.uid)) {
    auto me = store_.member(ws.id, who.uid);
    // Falls back to the viewer role if no member row is found for a listed workspace.
    list.push_back(workspace_json(ws, me ? me->role : kRoleViewer, store_.active_members(ws.id),
                                  store_.open_invites(ws.id)));
  }
  Outcome o;
  o.body = Json{{"workspaces", std::move(list)}};
  return o;
}

// The client picks the 8-character id, which makes a create safe to retry (see the existing-id
// branch below).
Outcome WorkspaceRules::create_workspace(const Identity& who, const Json& body, int64_t now) {
  if (!body.is_object()) return bad_request("expected a JSON object");
  auto id = body.find("id");
  if (id == body.end() || !id->is_string() || !is_client_id(id->get<std::string>(), 8))
    return bad_request("id must be 8 letters or digits");
  std::string error;
  auto name_it = body.find("name");
  if (name_it == body.end()) return bad_request("name is required");
  auto name = workspace_name(*name_it, error);
  if (!name) return bad_request(error);

  std::optional<std::string> domain;
  // A missing or null "domain", or one that is empty after trimming, leaves the workspace without
  // a domain.
  if (auto d = body.find("domain"); d != body.end() && !d->is_null()) {
    if (!d->is_string()) return bad_request("domain must be text or null");
    // For example, "  @Example.COM " becomes "example.com" after trimming, lowercasing and
    // dropping the leading '@'.
    std::string text = lower_ascii(trim(d->get<std::string>()));
    if (!text.empty() && text.front() == '@') text.erase(0, 1);
    if (!text.empty()) {
      if (!is_domain_name(text)) return bad_request("That doesn't look like an email domain");
      // Admitting a domain lets its people in without an invitation, so only
      // a domain the creator holds a verified address at, and no public one.
      if (is_public_mail_domain(text)) return bad_request("A public email domain can't be used");
      if (email_domain(who.verified_email()) != text)
        return bad_request("The domain must be the one of your own email address");
      domain = text;
    }
  }

  std::string ws_id = id->get<std::string>();
  if (auto existing = store_.workspace(ws_id)) {
    // A retried create from the same person is answered as the first one was.
    if (existing->owner_uid == who.uid) return Outcome{200, Json{{"id", ws_id}}, {}};
    return Outcome::fail(409, "already exists");
  }
  WorkspaceRow ws;
  ws.id = ws_id;
  ws.name = *name;
  ws.domain = domain;
  ws.owner_uid = who.uid;
  ws.created_at = now;
  // The workspace row is written first, then the creator's active owner membership.
  store_.insert_workspace(ws);
  store_.upsert_member(MemberRow{ws_id, who.uid, who.email, kRoleOwner, kMemberActive, now, "", ""});
  return Outcome{201, Json{{"id", ws_id}}, {}};
}

namespace {

// Loads the workspace and the caller's active membership: strangers learn
// nothing ("not found"), members without the right get "forbidden".
struct Access {
  std::optional<WorkspaceRow> ws;
  std::optional<MemberRow> me;
  std::optional<Outcome> refusal;
};

// A removed or otherwise inactive member is treated as no member, so they get the same 404 as a
// stranger. The owner check is made only for active members.
Access access(Store& store, const Identity& who, const std::string& ws_id, bool need_owner) {
  Access a;
  a.ws = store.workspace(ws_id);
  if (a.ws) {
    a.me = store.member(ws_id, who.uid);
    if (a.me && a.me->status != kMemberActive) a.me.reset();
  }
  if (!a.ws || !a.me)
    a.refusal = Outcome::fail(404, kErrNotFound);
  else if (need_owner && a.me->role != kRoleOwner)
    a.refusal = Outcome::fail(403, kErrForbidden);
  return a;
}

}  // namespace

// Works on a copy of the row and checks every field before the single update_workspace. A bad
// later field therefore leaves earlier valid fields unwritten. At least one of the three fields
// must be present.
Outcome WorkspaceRules::patch_workspace(const Identity& who, const std::string& ws_id, const Json& body) {
  if (!body.is_object()) return bad_request("expected a JSON object");
  auto a = access(store_, who, ws_id, true);
  if (a.refusal) return *a.refusal;
  WorkspaceRow ws = *a.ws;
  bool any = false;
  Outcome o;
  std::string error;
  if (auto it = body.find("name"); it != body.end()) {
    auto name = workspace_name(*it, error);
    if (!name) return bad_request(error);
    ws.name = *name;
    any = true;
  }
  if (auto it = body.find("domainJoin"); it != body.end()) {
    if (!it->is_boolean()) return bad_request("domainJoin must be true or false");
    // Turning domain join on needs a domain on the workspace; turning it off is always allowed.
    if (it->get<bool>() && !ws.domain) return bad_request("This workspace has no email domain");
    ws.domain_join = it->get<bool>();
    any = true;
  }
  if (auto it = body.find("vibe"); it != body.end()) {
    if (it->is_null()) {
      ws.vibe.reset();
    } else {
      auto vibe = validate_vibe(*it);
      if (!vibe) return bad_request("That isn't a valid vibe");
      // The vibe is stored as the serialized text of the validated JSON.
      ws.vibe = vibe->dump();
    }
    // The event fires only when the stored text actually differs. Re-sending the same vibe still
    // counts as a change and the row is still written, but nothing is broadcast.
    if (ws.vibe != a.ws->vibe) {
      o.events.push_back(LiveEvent{LiveEvent::Kind::kVibe, ws.id, "", "",
                                   Json{{"t", "wsMeta"}, {"vibe", ws.vibe ? Json(*ws.vibe) : Json(nullptr)}}});
    }
    any = true;
  }
  if (!any) return bad_request("nothing to change: expected name, domainJoin or vibe");
  store_.update_workspace(ws);
  o.body = Json{{"ok", true}};
  return o;
}

Outcome WorkspaceRules::delete_workspace(const Identity& who, const std::string& ws_id) {
  auto a = access(store_, who, ws_id, true);
  if (a.refusal) return *a.refusal;
  // Only an owner reaches this point.
  store_.delete_workspace(ws_id);
  Outcome o;
  o.body = Json{{"ok", true}};
  o.events.push_back(LiveEvent{LiveEvent::Kind::kWorkspaceGone, ws_id, "", "", nullptr});
  return o;
}

// The caller must be an owner and the target an active member. Asking for the role the target
// already has answers ok with no write and no event. Owners may make others owners.
Outcome WorkspaceRules::patch_member(const Identity& who, const std::string& ws_id, const std::string& uid,
                                     const Json& body) {
  if (!body.is_object()) return bad_request("expected a JSON object");
  auto a = access(store_, who, ws_id, true);
  if (a.refusal) return *a.refusal;
  auto role_it = body.find("role");
  if (role_it == body.end() || !role_it->is_string() || !is_role(role_it->get<std::string>()))
    return bad_request("role must be owner, editor or viewer");
  std::string role = role_it->get<std::string>();
  auto target = store_.member(ws_id, uid);
  if (!target || target->status != kMemberActive) return Outcome::fail(404, kErrNotFound);
  Outcome o;
  o.body = Json{{"ok", true}};
  if (target->role == role) return o;
  // A count of 1 or less means the target is the only active owner. With two owners, demoting one
  // sees a count of 2 and is allowed.
  if (target->role == kRoleOwner && store_.count_active_owners(ws_id) <= 1) return Outcome::fail(409, kErrLastOwner);
  target->role = role;
  store_.upsert_member(*target);
  o.events.push_back(LiveEvent{LiveEvent::Kind::kRoleChanged, ws_id, uid, role, nullptr});
  return o;
}

Outcome WorkspaceRules::remove_member(const Identity& who, const std::string& ws_id, const std::string& uid) {
  // Owners remove anyone; every member may leave by removing themselves.
  auto a = access(store_, who, ws_id, uid != who.uid);
  if (a.refusal) return *a.refusal;
  auto target = store_.member(ws_id, uid);
  if (!target || target->status != kMemberActive) return Outcome::fail(404, kErrNotFound);
  // The last active owner can neither be removed nor leave.
  if (target->role == kRoleOwner && store_.count_active_owners(ws_id) <= 1) return Outcome::fail(409, kErrLastOwner);
  // The row is kept with a removed status instead of being deleted. apply_domain_joins relies on
  // that row to keep the person out.
  target->status = kMemberRemoved;
  store_.upsert_member(*target);
  Outcome o;
  o.body = Json{{"ok", true}};
  o.events.push_back(LiveEvent{LiveEvent::Kind::kMemberLeft, ws_id, uid, "", nullptr});
  return o;
}

// The body is checked before access, so a malformed body gets 400 even from a stranger. Only
// editor or viewer invitations can be made, never owner.
Outcome WorkspaceRules::create_invite(const Identity& who, const Json& body, int64_t now) {
  if (!body.is_object()) return bad_request("expected a JSON object");
  auto ws_it = body.find("wsId");
  if (ws_it == body.end() || !ws_it->is_string()) return bad_request("wsId is required");
  auto email_it = body.find("email");
  if (email_it == body.end() || !email_it->is_string()) return bad_request("email is required");
  std::string email = lower_ascii(trim(email_it->get<std::string>()));
  if (!is_email_address(email)) return bad_request("That doesn't look like an email address");
  auto role_it = body.find("role");
  std::string role = role_it != body.end() && role_it->is_string() ? role_it->get<std::string>() : "";
  if (role != kRoleEditor && role != kRoleViewer) return bad_request("role must be editor or viewer");

  auto a = access(store_, who, ws_it->get<std::string>(), true);
  if (a.refusal) return *a.refusal;
  const auto& ws = *a.ws;
  for (auto& m : store_.active_members(ws.id))
    if (lower_ascii(m.email) == email) return Outcome::fail(409, kErrAlreadyMember);
  // A workspace has at most one open invitation per address.
  if (store_.open_invite(ws.id, email)) return Outcome::fail(409, kErrAlreadyInvited);

  InviteRow inv;
  inv.id = random_id(20);
  inv.ws_id = ws.id;
  inv.email = email;
  inv.role = role;
  inv.invited_by = who.uid;
  inv.status = kInvitePending;
  inv.created_at = now;
  store_.insert_invite(inv);

  NotificationRow n;
  n.id = random_id(20);
  // The notification is addressed by email rather than uid, and subject_id ties it to the
  // invitation.
  n.recipient_email = email;
  n.kind = "invite";
  n.created_at = now;
  n.actor_uid = who.uid;
  n.actor_name = display_name(who);
  n.actor_email = who.email;
  n.ws_id = ws.id;
  n.ws_name = ws.name;
  n.subject_id = inv.id;
  store_.insert_notification(n);
  return Outcome{201, Json{{"id", inv.id}}, {}};
}

Outcome WorkspaceRules::revoke_invite(const Identity& who, const std::string& invite_id, int64_t now) {
  auto inv = store_.invite(invite_id);
  // An unknown invitation id is refused before access is checked.
  if (!inv) return Outcome::fail(404, kErrNotFound);
  auto a = access(store_, who, inv->ws_id, true);
  if (a.refusal) return *a.refusal;
  // A non-pending invitation is reported as not found only after the owner check, so only owners
  // reach this answer.
  if (inv->status != kInvitePending) return Outcome::fail(404, kErrNotFound);
  store_.set_invite_status(inv->id, "revoked", now);
  return Outcome{200, Json{{"ok", true}}, {}};
}

Outcome WorkspaceRules::answer_invite(const Identity& who, const std::string& invite_id, bool accept, int64_t now) {
  auto inv = store_.invite(invite_id);
  // Only the holder of the invited, verified address may answer; to anyone
  // else the invitation does not exist.
  if (!inv || who.verified_email().empty() || inv->email != who.verified_email())
    return Outcome::fail(404, kErrNotFound);
  // The invitation is kept even if its workspace is gone, but answering it then gives 404.
  auto ws = store_.workspace(inv->ws_id);
  if (!ws) return Outcome::fail(404, kErrNotFound);
  const std::string answered = accept ? "accepted" : "declined";
  // Repeating the same answer returns 200 again. Giving the opposite answer afterwards fails with
  // 404, because the invitation is no longer pending.
  if (inv->status == answered) return Outcome{200, Json{{"ok", true}, {"wsId", ws->id}}, {}};  // a retry
  if (inv->status != kInvitePending) return Outcome::fail(404, kErrNotFound);

  Outcome o;
  if (accept) {
    auto existing = store_.member(ws->id, who.uid);
    // Owner ranks 3, editor 2 and anything else 1. Accepting can raise a role but never lower it:
    // an editor invited as a viewer stays an editor.
    auto rank = [](const std::string& r) { return r == kRoleOwner ? 3 : r == kRoleEditor ? 2 : 1; };
    if (existing && existing->status == kMemberActive) {
      if (rank(inv->role) > rank(existing->role)) {
        existing->role = inv->role;
        store_.upsert_member(*existing);
        o.events.push_back(LiveEvent{LiveEvent::Kind::kRoleChanged, ws->id, who.uid, inv->role, nullptr});
      }
    } else {
      // With no row or a removed row, this upserts an active membership with the invited role, so
      // accepting brings back a removed member.
      store_.upsert_member(MemberRow{ws->id, who.uid, who.email, inv->role, kMemberActive, now, "", ""});
    }
  }
  // The status is set for a decline too; only an accept changes membership.
  store_.set_invite_status(inv->id, answered, now);

  NotificationRow n;
  n.id = random_id(20);
  // The inviter is notified by uid, unlike the invitee, who is notified by email.
  n.recipient_uid = inv->invited_by;
  n.kind = accept ? "invite_accepted" : "invite_declined";
  n.created_at = now;
  n.actor_uid = who.uid;
  n.actor_name = display_name(who);
  n.actor_email = who.email;
  n.ws_id = ws->id;
  n.ws_name = ws->name;
  n.subject_id = inv->id;
  store_.insert_notification(n);
  o.body = Json{{"ok", true}, {"wsId", ws->id}};
  return o;
}

Outcome WorkspaceRules::list_notifications(const Identity& who) {
  Json list = Json::array();
  // Returns at most 200 notifications, selected by both uid and verified address.
  for (auto& n : store_.notifications_for(who.uid, who.verified_email(), 200)) list.push_back(notification_json(n));
  return Outcome{200, Json{{"notifications", std::move(list)}}, {}};
}

Outcome WorkspaceRules::mark_read(const Identity& who, const Json& body) {
  if (!body.is_object()) return bad_request("expected a JSON object");
  std::vector<std::string> ids;
  // A missing or null "ids" passes an empty list to the store. More than 1000 entries, or any
  // entry that is not a string, refuses the whole request.
  if (auto it = body.find("ids"); it != body.end() && !it->is_null()) {
    if (!it->is_array() || it->size() > 1000) return bad_request("ids must be a list of at most 1000 ids");
    for (auto& id : *it) {
      if (!id.is_string()) return bad_request("ids must be a list of at most 1000 ids");
      ids.push_back(id.get<std::string>());
    }
  }
  store_.mark_notifications_read(who.uid, who.verified_email(), ids);
  return Outcome{200, Json{{"ok", true}}, {}};
}

Outcome WorkspaceRules::lookup_profiles(const Identity& who, const std::vector<std::string>& keys) {
  if (keys.size() > static_cast<size_t>(kMaxProfileKeys))
    return bad_request("at most " + std::to_string(kMaxProfileKeys) + " people per request");
  Json profiles = Json::object();
  for (auto& key : keys) {
    std::optional<Profile> p;
    // Keys must start with "uid:" or "email:". Any other key is skipped and does not appear in the
    // result.
    if (key.rfind("uid:", 0) == 0) {
      p = store_.profile_by_uid(key.substr(4));
    } else if (key.rfind("email:", 0) == 0) {
      std::string email = lower_ascii(trim(key.substr(6)));
      // An email key that is empty after trimming is looked up as nothing and answers null.
      if (!email.empty()) p = store_.profile_by_email(email);
    } else {
      continue;
    }
    // People are visible to those who share a workspace or an invitation
    // with them; to anyone else they are unknown.
    bool visible = p && (p->uid == who.uid ||
                         store_.people_related(who.uid, who.verified_email(), p->uid, p->email));
    // Not found and not visible both answer null, so a caller cannot tell whether the person
    // exists.
    profiles[key] = visible ? profile_json(*p) : Json(nullptr);
  }
  return Outcome{200, Json{{"profiles", std::move(profiles)}}, {}};
}

}  // namespace scribbix::service
