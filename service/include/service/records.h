// Rows the service stores and the directory forms it answers with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace scribbix::service {

using Json = nlohmann::ordered_json;

// JSON text of a value. Text that is not UTF-8 (a document's preview cut
// mid-character, say) becomes U+FFFD instead of throwing: an answer never
// takes the process down.
inline std::string json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

inline constexpr const char* kRoleOwner = "owner";
inline constexpr const char* kRoleEditor = "editor";
inline constexpr const char* kRoleViewer = "viewer";

bool is_role(const std::string& role);

// A signed-in caller, as its verified ID token describes it.
struct Identity {
  std::string uid;
  std::string email;  // lower-cased; may be empty
  bool email_verified = false;
  std::string name;
  std::string picture;
  std::string sign_in_provider;
  int64_t expires_at = 0;  // seconds since the epoch

  // The e-mail address that invitations and domain joins may rely on.
  std::string verified_email() const { return email_verified ? email : std::string(); }
};

struct Profile {
  std::string uid;
  std::string email;
  std::string name;
  std::string photo_url;
  int64_t updated_at = 0;
};

struct WorkspaceRow {
  std::string id;
  std::string name;
  std::optional<std::string> domain;
  bool domain_join = false;
  std::string owner_uid;  // the creator
  int64_t created_at = 0;
  std::optional<std::string> vibe;  // JSON text of a validated vibe record
};

inline constexpr const char* kMemberActive = "active";
inline constexpr const char* kMemberRemoved = "removed";

struct MemberRow {
  std::string ws_id;
  std::string uid;
  std::string email;
  std::string role;
  std::string status;  // "active" or "removed" (a removal keeps domain joins from re-adding)
  int64_t added_at = 0;
  // Filled from the profile when listed.
  std::string display_name;
  std::string photo_url;
};

inline constexpr const char* kInvitePending = "pending";

struct InviteRow {
  std::string id;
  std::string ws_id;
  std::string email;
  std::string role;
  std::string invited_by;  // uid
  std::string status;      // "pending", "accepted", "declined", "revoked"
  int64_t created_at = 0;
  int64_t answered_at = 0;
};

struct NotificationRow {
  std::string id;
  std::string recipient_uid;    // empty when addressed by e-mail only
  std::string recipient_email;  // empty when addressed by uid only
  std::string kind;
  bool read = false;
  int64_t created_at = 0;
  std::string actor_uid;
  std::string actor_name;
  std::string actor_email;
  std::string ws_id;
  std::string ws_name;
  std::string subject_id;
  // Joined from the invitation and its workspace when listed.
  std::optional<InviteRow> invite;
  bool ws_exists = false;
};

struct NoteRow {
  std::string id;
  std::string ws_id;
  std::optional<std::string> folder_id;
  std::string title;
  std::string kind;  // "note", "draw", "todo"
  double ord = 0;
  std::string status = "active";
  std::string preview;
  bool has_content = false;
  bool is_public = false;
  std::string created_by;
  int64_t created_at = 0;
  int64_t updated_at = 0;
};

struct FolderRow {
  std::string id;
  std::string ws_id;
  std::string name;
  double ord = 0;
};

// Directory forms.
Json to_json(const NoteRow& note);
Json to_json(const FolderRow& folder);
Json member_json(const MemberRow& member);
Json invite_json(const InviteRow& invite);
Json workspace_json(const WorkspaceRow& ws, const std::string& role, const std::vector<MemberRow>& members,
                    const std::vector<InviteRow>& invites);
Json notification_json(const NotificationRow& n);
Json profile_json(const Profile& p);

}  // namespace scribbix::service
