// Fuzzes everything that reads outside bytes: applying updates (alone and on
// top of a document), merging, diffing, state vectors from updates, export
// and summaries. Invariant checked: an applied document's encoded state loads
// into a fresh document that knows at least as much.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "crdt/doc.h"
#include "crdt/summary.h"
#include "crdt/update.h"

namespace {

void exercise(const crdt::Doc& doc) {
  for (const auto& name : doc.root_names()) {
    (void)crdt::type_to_json(doc.root(name));
    (void)doc.root(name).delta();
  }
  (void)crdt::derive_summary(doc, crdt::NoteKind::kNote);
  (void)crdt::derive_summary(doc, crdt::NoteKind::kTodo);
  (void)crdt::derive_summary(doc, crdt::NoteKind::kDraw);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte splits the input into two updates.
  const size_t cut = size > 1 ? 1 + data[0] % (size - 1) : 1;
  std::span<const uint8_t> a(data + 1, cut - 1);
  std::span<const uint8_t> b(data + cut, size - cut);
  std::span<const uint8_t> whole(data + 1, size - 1);

  crdt::Doc doc;
  const bool ok_whole = doc.apply_update(whole).ok();
  (void)doc.apply_update(a);
  (void)doc.apply_update(b);
  (void)doc.apply_update(whole);
  exercise(doc);

  // Nothing is lost: the encoded state loads, and the copy knows at least
  // what the document knows. Byte equality of the reloaded state holds for
  // consistent histories (the unit and differential tests check it); random
  // bytes make histories where one id has two contents or origins point
  // forward, whose outcome depends on arrival order, in Yjs too.
  const crdt::Bytes state = doc.encode_state_as_update();
  crdt::Doc copy;
  if (!copy.apply_update(state).ok()) std::abort();
  const crdt::StateVector copy_sv = copy.state_vector();
  for (const auto& [client, clock] : doc.state_vector()) {
    auto it = copy_sv.find(client);
    if (it == copy_sv.end() || it->second < clock) std::abort();
  }
  (void)doc.encode_state_as_update(b);

  std::vector<std::span<const uint8_t>> parts{a, b};
  auto merged = crdt::merge_updates(std::span<const std::span<const uint8_t>>(parts));
  if (merged.ok()) {
    crdt::Doc m;
    (void)m.apply_update(merged.value());
    exercise(m);
  }
  (void)crdt::diff_update(whole, a);
  (void)crdt::encode_state_vector_from_update(whole);
  (void)ok_whole;
  return 0;
}
