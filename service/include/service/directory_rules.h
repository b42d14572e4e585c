// The live note directory of a workspace: the snapshot a workspace socket
// starts with, and the operations it sends. Runs on the storage thread.
#pragma once

#include <cstdint>
#include <string>

#include "service/outcome.h"
#include "service/records.h"
#include "service/store.h"

namespace scribbix::service {

// Close codes of the sockets.
inline constexpr uint16_t kCloseToken = 4001;
inline constexpr uint16_t kCloseRevoked = 4003;
inline constexpr uint16_t kCloseNotFound = 4004;
inline constexpr uint16_t kCloseDead = 4008;
inline constexpr uint16_t kCloseRecycle = 4010;
inline constexpr uint16_t kCloseGone = 4410;
inline constexpr uint16_t kCloseFull = 4429;

struct DirectoryOpen {
  uint16_t close_code = 0;  // non-zero: refuse the socket with this code
  std::string role;
  Json snapshot;  // the "snapshot" message
};

struct OpResult {
  bool applied = false;    // "ack" when true, "err" otherwise
  bool repeated = false;   // the op id was answered before; nothing was done now
  std::string reason;      // why it was refused (logged, and sent as `code`)
  std::vector<LiveEvent> events;
};

class DirectoryRules {
 public:
  explicit DirectoryRules(Store& store) : store_(store) {}

  DirectoryOpen open(const Identity& who, const std::string& ws_id, int64_t now);
  OpResult apply(const Identity& who, const std::string& ws_id, const std::string& op_id, const Json& op,
                 int64_t now);

  static constexpr size_t kMaxTitleLength = 500;  // characters
  static constexpr size_t kMaxFolderNameLength = 200;

 private:
  OpResult apply_new(const std::string& uid, const std::string& role, const std::string& ws_id, const Json& op,
                     int64_t now);

  Store& store_;
};

}  // namespace scribbix::service
