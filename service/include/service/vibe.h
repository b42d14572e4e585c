// A workspace's look, validated before it is stored.
#pragma once

#include <optional>

#include "service/records.h"

namespace scribbix::service {

// Gives the normalised vibe record (`v`, `preset` and the surviving `tune`
// members), or nothing when the value is not a valid vibe.
std::optional<Json> validate_vibe(const Json& value);

bool is_slug(const Json& value);

}  // namespace scribbix::service
