/*
 * Builds and reads the frames exchanged with note clients: each starts with a var-uint message
 * type, sync messages add a var-uint sub-type, and then comes either a length-prefixed payload or,
 * for sequenced updates, a var-uint sequence followed by the raw rest of the frame.
 * decode_note_frame turns a frame into a NoteFrame, and the encode_ functions build frames through
 * frame(). An awareness payload is a count followed by a client id, a clock and a state string per
 * entry. presence_as rewrites the person fields of one state, color_for_uid picks a palette colour
 * for a user id, and parse_client_id reads a decimal client id.
 */
#include "service/note_protocol.h"

#include <span>

#include "crdt/encoding.h"
#include "service/records.h"

namespace scribbix::service {
namespace {

enum : uint64_t { kMsgSync = 0, kMsgAwareness = 1, kMsgUpdateSeq = 2 };
enum : uint64_t { kSyncStep1 = 0, kSyncStep2 = 1, kSyncUpdate = 2 };

std::span<const uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}
std::string string_of(std::span<const uint8_t> b) { return std::string(reinterpret_cast<const char*>(b.data()), b.size()); }
std::string string_of(const crdt::Bytes& b) { return std::string(reinterpret_cast<const char*>(b.data()), b.size()); }

// The head values are written in the order given, then the payload with its length in front; the
// extra 8 bytes reserved cover the head and the length prefix in the usual case.
std::string frame(std::initializer_list<uint64_t> head, const std::string& payload) {
  crdt::Encoder e;
  e.reserve(payload.size() + 8);
  for (auto h : head) e.write_var_uint(h);
  e.write_var_bytes(bytes_of(payload));
  return string_of(e.bytes());
}

}  // namespace

NoteFrame decode_note_frame(const std::string& data) {
  NoteFrame out;
  crdt::Decoder d(bytes_of(data));
  uint64_t type = d.read_var_uint();
  // On any read failure out is returned as default-constructed, so callers tell a bad frame from a
  // good one by its kind.
  if (!d.ok()) return out;
  if (type == kMsgSync) {
    uint64_t sub = d.read_var_uint();
    auto payload = d.read_var_bytes();
    // A sub-type above kSyncUpdate is refused, so only the three known sync kinds get through.
    if (!d.ok() || sub > kSyncUpdate) return out;
    out.kind = sub == kSyncStep1 ? NoteFrame::Kind::kSyncStep1
               : sub == kSyncStep2 ? NoteFrame::Kind::kSyncStep2
                                   : NoteFrame::Kind::kSyncUpdate;
    out.bytes = string_of(payload);
  } else if (type == kMsgAwareness) {
    auto payload = d.read_var_bytes();
    if (!d.ok()) return out;
    out.kind = NoteFrame::Kind::kAwareness;
    out.bytes = string_of(payload);
  } else if (type == kMsgUpdateSeq) {
    uint64_t seq = d.read_var_uint();
    if (!d.ok()) return out;
    out.kind = NoteFrame::Kind::kUpdateSeq;
    out.seq = seq;
    // The update of a sequenced frame carries no length prefix: everything after the sequence
    // number is the update, found by subtracting the frame's start from the decoder's position.
    out.bytes = data.substr(static_cast<size_t>(d.position() - bytes_of(data).data()));
  }
  return out;
}

std::string encode_sync_step1(const std::string& sv) { return frame({kMsgSync, kSyncStep1}, sv); }
std::string encode_sync_step2(const std::string& update) { return frame({kMsgSync, kSyncStep2}, update); }
std::string encode_sync_update(const std::string& update) { return frame({kMsgSync, kSyncUpdate}, update); }
std::string encode_awareness(const std::string& update) { return frame({kMsgAwareness}, update); }

std::optional<std::vector<AwarenessEntry>> decode_awareness_update(const std::string& update, size_t max_entries) {
  crdt::Decoder d(bytes_of(update));
  // The count is checked before any entry is read, so a count above max_entries is refused without
  // reading further.
  uint64_t n = d.read_count(3);
  if (n > max_entries) return std::nullopt;
  std::vector<AwarenessEntry> out;
  // The loop stops at the first failed read, and the check after it turns a truncated list into
  // nullopt rather than a partial one.
  for (uint64_t i = 0; i < n && d.ok(); ++i) {
    AwarenessEntry e;
    e.client_id = d.read_var_uint();
    e.clock = d.read_var_uint();
    e.state = d.read_var_string();
    out.push_back(std::move(e));
  }
  if (!d.ok()) return std::nullopt;
  return out;
}

std::string encode_awareness_update(const std::vector<AwarenessEntry>& entries) {
  crdt::Encoder e;
  e.write_var_uint(entries.size());
  for (auto& entry : entries) {
    e.write_var_uint(entry.client_id);
    e.write_var_uint(entry.clock);
    e.write_var_string(entry.state);
  }
  return string_of(e.bytes());
}

std::optional<std::string> presence_as(const std::string& state, const std::string& person_json) {
  // The literal "null" passes through unchanged; any other text must parse as a JSON object.
  if (state == "null") return state;
  Json parsed = Json::parse(state, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  auto data = parsed.find("data");
  // Only a state that already has a "data" key is changed. Each of the four person fields is
  // overwritten with the person's value, or with null when person_json does not parse as an object
  // or lacks the field, so a client's own claims for those fields never survive.
  if (data != parsed.end()) {
    Json person = Json::parse(person_json, nullptr, false);
    if (!data->is_object()) *data = Json::object();
    for (const char* field : {"name", "color", "photoURL", "email"})
      (*data)[field] = person.is_object() && person.contains(field) ? person[field] : Json(nullptr);
  }
  return json_text(parsed);
}

std::string color_for_uid(const std::string& uid) {
  static const char* const kPalette[] = {"#009664", "#7c40e8", "#be8200", "#2563eb",
                                         "#d4457e", "#0f8f96", "#e0542c", "#5f6ac4"};
  // The client hashes UTF-16 code units with 32-bit wrap-around.
  uint32_t h = 0;
  // Hash step h = h*31 + unit, wrapping at 32 bits. For "a", h = 97 and 97 % 8 = 1, which gives
  // kPalette[1].
  auto add = [&h](uint32_t unit) { h = h * 31u + unit; };
  for (size_t i = 0; i < uid.size();) {
    auto c = static_cast<uint8_t>(uid[i]);
    uint32_t cp = c;
    size_t len = 1;
    // Lead bytes are decoded only when enough bytes follow. A truncated sequence, or a stray
    // continuation byte, is hashed as a single unit of its own byte value.
    if (c >= 0xF0 && i + 3 < uid.size()) {
      cp = ((c & 0x07u) << 18) | ((uid[i + 1] & 0x3Fu) << 12) | ((uid[i + 2] & 0x3Fu) << 6) | (uid[i + 3] & 0x3Fu);
      len = 4;
    } else if (c >= 0xE0 && i + 2 < uid.size()) {
      cp = ((c & 0x0Fu) << 12) | ((uid[i + 1] & 0x3Fu) << 6) | (uid[i + 2] & 0x3Fu);
      len = 3;
    } else if (c >= 0xC0 && i + 1 < uid.size()) {
      cp = ((c & 0x1Fu) << 6) | (uid[i + 1] & 0x3Fu);
      len = 2;
    }
    // Code points above the 16-bit range count as a UTF-16 surrogate pair. U+1F600 becomes 0xF600
    // after the subtraction, so it is hashed as the units 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      add(0xD800 + (cp >> 10));
      add(0xDC00 + (cp & 0x3FF));
    } else {
      add(cp);
    }
    i += len;
  }
  // The hash is read as a signed 32-bit value and its absolute value is taken in 64 bits, so even
  // INT32_MIN gives a non-negative index from 0 to 7.
  int64_t signed_h = static_cast<int32_t>(h);
  int64_t abs_h = signed_h < 0 ? -signed_h : signed_h;
  return kPalette[abs_h % 8];
}

std::optional<uint64_t> parse_client_id(const std::string& text) {
  // At most 16 digits are taken, and 16 nines still fit in uint64_t, so the accumulation cannot
  // wrap. The kMaxSafeInteger check then sets the upper limit. Leading zeros are accepted.
  if (text.empty() || text.size() > 16) return std::nullopt;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > crdt::kMaxSafeInteger) return std::nullopt;
  return v;
}

}  // namespace scribbix::service
