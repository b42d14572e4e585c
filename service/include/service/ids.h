// Service-made identifiers (invitations, notifications): random symbols over
// [0-9a-zA-Z] from the system's cryptographic random source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace scribbix::service {

std::string random_id(size_t length);
int64_t now_ms();

}  // namespace scribbix::service
