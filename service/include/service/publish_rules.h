// Publishing a note and what the unauthenticated public routes may show.
// Runs on the storage thread. Nothing about a note that is not published
// (not even whether it exists) leaves through the public functions.
#pragma once

#include <optional>
#include <string>

#include "service/outcome.h"
#include "service/records.h"
#include "service/store.h"

namespace scribbix::service {

class PublishRules {
 public:
  explicit PublishRules(Store& store) : store_(store) {}

  // `public` (boolean) by an owner of the note's workspace. Strangers get 404,
  // other members 403. The workspace's sockets get the note as a delta.
  Outcome publish(const Identity& who, const std::string& note_id, const Json& body);

  // `note` with `title`, `updated_at` and `kind`, or nothing when unpublished.
  std::optional<Json> public_note(const std::string& note_id);

  // The stored document as one update (empty when nothing was ever written),
  // or nothing when unpublished.
  std::optional<std::string> public_state(const std::string& note_id);

 private:
  Store& store_;
};

}  // namespace scribbix::service
