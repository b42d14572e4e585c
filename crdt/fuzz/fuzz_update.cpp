// Fuzzes everything that reads outside bytes: applying updates (alone and on
// top of a document), merging, diffing, state vectors from updates, export
// and summaries. Invariant checked: an applied document's encoded state loads.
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

  // What the engine encodes always decodes. (Whether a reload knows as much
  // as the document is checked on real histories by the other tests: random
  // bytes make histories where one id has two contents, whose outcome depends
  // on arrival order.)
  const crdt::Bytes state = doc.encode_state_as_update();
  crdt::Doc copy;
  if (!copy.apply_update(state).ok()) std::abort();
  exercise(copy);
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
