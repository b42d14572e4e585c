// Fuzzes the binary frames of the note socket as the service reads them:
// the frame itself, then its payload as the room would take it (a state
// vector answered with a diff, an update costed and applied). Invariants: a
// decoded frame's payload, encoded again, decodes to the same frame; an
// update the document takes has a cost.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "crdt/doc.h"
#include "service/note_protocol.h"
#include "service/update_cost.h"

namespace {

void same_again(const std::string& encoded, const scribbix::service::NoteFrame& f) {
  auto again = scribbix::service::decode_note_frame(encoded);
  if (again.kind != f.kind || again.bytes != f.bytes) std::abort();
}

std::span<const uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using scribbix::service::NoteFrame;
  std::string frame(reinterpret_cast<const char*>(data), size);
  NoteFrame f = scribbix::service::decode_note_frame(frame);
  switch (f.kind) {
    case NoteFrame::Kind::kSyncStep1: {
      same_again(scribbix::service::encode_sync_step1(f.bytes), f);
      crdt::Doc doc;
      (void)doc.encode_state_as_update(bytes_of(f.bytes));
      break;
    }
    case NoteFrame::Kind::kAwareness:
      same_again(scribbix::service::encode_awareness(f.bytes), f);
      (void)scribbix::service::decode_awareness_update(f.bytes);
      break;
    case NoteFrame::Kind::kUpdateSeq: {
      auto cost = scribbix::service::update_memory_cost(bytes_of(f.bytes));
      // Costly updates are refused before they are applied, as the room does.
      if (cost && *cost > (64u << 20)) break;
      crdt::Doc doc;
      if (doc.apply_update(bytes_of(f.bytes)).ok()) {
        if (!cost) std::abort();
        (void)doc.encode_state_as_update();
      }
      break;
    }
    default:
      break;
  }
  return 0;
}
