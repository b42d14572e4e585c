// What an update costs in memory once a document holds it, estimated from
// its encoding without decoding it into values: a few bytes of the wire
// format (one byte per `undefined` in a list, say) can become a hundred in
// memory each. Lets a room refuse an update before it is applied.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace scribbix::service {

// Bytes the structs and values of a Yjs (v1) update take once applied, as an
// estimate; nothing when the update does not decode (the document refuses it
// anyway). Values nested deeper than the engine reads count as unaffordable.
std::optional<uint64_t> update_memory_cost(std::span<const uint8_t> update);

}  // namespace scribbix::service
