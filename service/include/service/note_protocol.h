// The binary frames of the note socket (the Yjs sync and awareness messages
// plus numbered updates), the parts of awareness updates the service reads,
// and the colour a person is shown in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace scribbix::service {

struct NoteFrame {
  enum class Kind { kSyncStep1, kSyncStep2, kSyncUpdate, kAwareness, kUpdateSeq, kUnknown };
  Kind kind = Kind::kUnknown;
  std::string bytes;  // state vector, update or awareness update
  uint64_t seq = 0;   // kUpdateSeq only
};

// Anything that cannot be decoded is kUnknown (and ignored by the caller).
NoteFrame decode_note_frame(const std::string& frame);

std::string encode_sync_step1(const std::string& state_vector);
std::string encode_sync_step2(const std::string& update);
std::string encode_sync_update(const std::string& update);
std::string encode_awareness(const std::string& awareness_update);

// One client's entry of an awareness update; `state` is JSON text ("null"
// when the client's presence is removed).
struct AwarenessEntry {
  uint64_t client_id = 0;
  uint64_t clock = 0;
  std::string state;
};

// Nothing when it does not decode, or holds more than `max_entries` entries.
std::optional<std::vector<AwarenessEntry>> decode_awareness_update(const std::string& update,
                                                                   size_t max_entries = SIZE_MAX);
std::string encode_awareness_update(const std::vector<AwarenessEntry>& entries);

// The presence state a socket may announce for its own client id: `state`
// (JSON text) with the `data` fields that name a person (`name`, `color`,
// `photoURL`, `email`) set from `person`, as the service knows them. "null"
// (presence removed) stays; nothing for text that is not a JSON object.
std::optional<std::string> presence_as(const std::string& state, const std::string& person_json);

// The identity colour of a uid, the same palette and hash as the client's.
std::string color_for_uid(const std::string& uid);

// A CRDT client id as a socket address carries it: decimal, below 2^53.
std::optional<uint64_t> parse_client_id(const std::string& text);

}  // namespace scribbix::service
