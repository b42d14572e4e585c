// What an operation gives back: an HTTP-style status with its JSON answer, and
// the changes that live connections must hear about once it is committed.
#pragma once

#include <string>
#include <vector>

#include "service/records.h"

namespace scribbix::service {

struct LiveEvent {
  enum class Kind {
    kDelta,          // payload: a "delta" message for the workspace's sockets
    kVibe,           // payload: a "wsMeta" message
    kMemberLeft,     // uid lost access: close their sockets of the workspace
    kRoleChanged,    // uid's role is now `role`
    kWorkspaceGone,  // the workspace was deleted
  };
  Kind kind;
  std::string ws_id;
  std::string uid;
  std::string role;
  Json payload;
};

struct Outcome {
  int status = 200;
  Json body = Json::object();
  std::vector<LiveEvent> events;

  bool ok() const { return status >= 200 && status < 300; }

  static Outcome fail(int status, std::string error) {
    Outcome o;
    o.status = status;
    o.body = Json{{"error", std::move(error)}};
    return o;
  }
};

// Error codes the client knows by name.
inline constexpr const char* kErrUnauthorized = "unauthorized";
inline constexpr const char* kErrForbidden = "forbidden";
inline constexpr const char* kErrNotFound = "not found";
inline constexpr const char* kErrLastOwner = "last owner";
inline constexpr const char* kErrAlreadyMember = "already a member";
inline constexpr const char* kErrAlreadyInvited = "already invited";

}  // namespace scribbix::service
