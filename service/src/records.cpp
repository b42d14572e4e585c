/*
 * Turns store rows into the JSON objects sent to clients. Note and notification objects use
 * camelCase keys, while workspace, member and invite objects use snake_case keys. Absent optionals
 * and empty names or photo URLs become JSON null rather than empty strings. workspace_json nests
 * every member and invite and adds the role passed in by the caller. notification_json works out,
 * from the notification kind, its invite row and whether the workspace still exists, whether an
 * invitation can still be answered and which status to show.
 */
#include "service/records.h"

namespace scribbix::service {

// Only these three role strings are accepted, compared exactly.
bool is_role(const std::string& role) { return role == kRoleOwner || role == kRoleEditor || role == kRoleViewer; }

Json to_json(const NoteRow& n) {
  Json j;
  j["id"] = n.id;
  // A note outside any folder gets "folderId": null.
  j["folderId"] = n.folder_id ? Json(*n.folder_id) : Json(nullptr);
  j["title"] = n.title;
  j["kind"] = n.kind;
  j["ord"] = n.ord;
  j["status"] = n.status;
  j["preview"] = n.preview;
  j["hasContent"] = n.has_content;
  j["createdBy"] = n.created_by;
  j["createdAt"] = n.created_at;
  j["updatedAt"] = n.updated_at;
  j["public"] = n.is_public;
  return j;
}

Json to_json(const FolderRow& f) {
  // Folders are sent as flat, so "parentId" is always null.
  return Json{{"id", f.id}, {"parentId", nullptr}, {"name", f.name}, {"ord", f.ord}};
}

Json member_json(const MemberRow& m) {
  return Json{{"uid", m.uid},
              {"email", m.email},
              {"role", m.role},
              {"added_at", m.added_at},
              {"display_name", m.display_name.empty() ? Json(nullptr) : Json(m.display_name)},
              {"photo_url", m.photo_url.empty() ? Json(nullptr) : Json(m.photo_url)}};
}

Json invite_json(const InviteRow& i) {
  return Json{{"id", i.id}, {"email", i.email}, {"role", i.role}, {"created_at", i.created_at},
              {"invited_by", i.invited_by}};
}

Json workspace_json(const WorkspaceRow& ws, const std::string& role, const std::vector<MemberRow>& members,
                    const std::vector<InviteRow>& invites) {
  Json j;
  j["id"] = ws.id;
  j["name"] = ws.name;
  j["domain"] = ws.domain ? Json(*ws.domain) : Json(nullptr);
  // domain_join is sent as the number 1 or 0, not as a boolean.
  j["domain_join"] = ws.domain_join ? 1 : 0;
  j["owner_uid"] = ws.owner_uid;
  j["created_at"] = ws.created_at;
  j["vibe"] = ws.vibe ? Json(*ws.vibe) : Json(nullptr);
  // role is whatever the caller passes, not read from members.
  j["role"] = role;
  Json ms = Json::array();
  for (auto& m : members) ms.push_back(member_json(m));
  j["members"] = std::move(ms);
  Json is = Json::array();
  for (auto& i : invites) is.push_back(invite_json(i));
  j["invites"] = std::move(is);
  return j;
}

Json notification_json(const NotificationRow& n) {
  Json j;
  j["id"] = n.id;
  j["kind"] = n.kind;
  j["read"] = n.read;
  j["createdAt"] = n.created_at;
  j["actorName"] = n.actor_name;
  j["actorEmail"] = n.actor_email;
  j["wsId"] = n.ws_id;
  j["wsName"] = n.ws_name;
  j["subjectId"] = n.subject_id;
  // A notification whose invite row is missing counts as expired.
  std::string status = n.invite ? n.invite->status : "expired";
  // An invitation can be answered while it is pending and its workspace exists.
  j["actionable"] = n.kind == "invite" && n.invite && status == kInvitePending && n.ws_exists;
  // inviteRole is an empty string, not null, when there is no invite row.
  j["inviteRole"] = n.invite ? n.invite->role : "";
  // The kinds invite_accepted and invite_declined report their outcome whatever the row says. For
  // example, kind "invite" with a pending invite in a deleted workspace gives actionable false and
  // status "expired".
  if (n.kind == "invite_accepted") status = "accepted";
  if (n.kind == "invite_declined") status = "declined";
  if (status == kInvitePending && !n.ws_exists) status = "expired";
  j["inviteStatus"] = status;
  return j;
}

Json profile_json(const Profile& p) {
  return Json{{"email", p.email},
              {"name", p.name.empty() ? Json(nullptr) : Json(p.name)},
              {"photoUrl", p.photo_url.empty() ? Json(nullptr) : Json(p.photo_url)},
              {"uid", p.uid.empty() ? Json(nullptr) : Json(p.uid)}};
}

}  // namespace scribbix::service
