// Operations on encoded updates (Yjs update format v1) that need no document.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "crdt/encoding.h"
#include "crdt/status.h"

namespace crdt {

// Client id to the next clock expected from that client.
using StateVector = std::map<uint64_t, uint64_t>;

Result<StateVector> decode_state_vector(std::span<const uint8_t> data);
// Clients in descending order, as Yjs writes them.
Bytes encode_state_vector(const StateVector& sv);

// One update holding everything the given updates hold (as Yjs mergeUpdates).
// Runs in O(n log n) over all structs, whatever the number of updates.
Result<Bytes> merge_updates(std::span<const std::span<const uint8_t>> updates);
Result<Bytes> merge_updates(const std::vector<Bytes>& updates);

// The part of an update that a peer with the given state vector lacks (as Yjs
// diffUpdate).
Result<Bytes> diff_update(std::span<const uint8_t> update, std::span<const uint8_t> state_vector);

// The state vector that applying the update to an empty document would give
// (as Yjs encodeStateVectorFromUpdate).
Result<Bytes> encode_state_vector_from_update(std::span<const uint8_t> update);

// Checks that an update decodes completely, without applying it.
Status validate_update(std::span<const uint8_t> update);

}  // namespace crdt
