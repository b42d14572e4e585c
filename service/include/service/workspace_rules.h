// Who may do what with workspaces, members, invitations, notifications and
// profiles. Each function runs on the storage thread inside one transaction
// and checks everything against the stored state it reads there, so a rule
// and the change it guards can never be separated by another writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "service/outcome.h"
#include "service/records.h"
#include "service/store.h"

namespace scribbix::service {

class WorkspaceRules {
 public:
  explicit WorkspaceRules(Store& store) : store_(store) {}

  // Records the caller's profile and applies domain joins.
  Outcome session(const Identity& who, int64_t now);
  Outcome list_workspaces(const Identity& who, int64_t now);
  Outcome create_workspace(const Identity& who, const Json& body, int64_t now);
  Outcome patch_workspace(const Identity& who, const std::string& ws_id, const Json& body);
  Outcome delete_workspace(const Identity& who, const std::string& ws_id);
  Outcome patch_member(const Identity& who, const std::string& ws_id, const std::string& uid, const Json& body);
  Outcome remove_member(const Identity& who, const std::string& ws_id, const std::string& uid);

  Outcome create_invite(const Identity& who, const Json& body, int64_t now);
  Outcome revoke_invite(const Identity& who, const std::string& invite_id, int64_t now);
  Outcome answer_invite(const Identity& who, const std::string& invite_id, bool accept, int64_t now);

  Outcome list_notifications(const Identity& who);
  Outcome mark_read(const Identity& who, const Json& body);

  // keys: "uid:<uid>" or "email:<address>".
  Outcome lookup_profiles(const Identity& who, const std::vector<std::string>& keys);

  // Adds the caller to every workspace that admits their verified e-mail
  // domain and that they were never removed from. Gives the workspace ids joined.
  std::vector<std::string> apply_domain_joins(const Identity& who, int64_t now);

  static constexpr int kMaxProfileKeys = 100;
  static constexpr size_t kMaxNameLength = 100;  // characters

 private:
  void record_profile(const Identity& who, int64_t now);

  Store& store_;
};

// Helpers shared with the directory rules.
std::string lower_ascii(std::string s);
std::string trim(const std::string& s);
size_t utf8_length(const std::string& s);
bool valid_utf8(const std::string& s);
bool is_email_address(const std::string& s);
bool is_domain_name(const std::string& s);
std::string email_domain(const std::string& email);
// Client-made identifiers: `length` symbols of [0-9a-zA-Z].
bool is_client_id(const std::string& s, size_t length);

}  // namespace scribbix::service
