#include "crdt/summary.h"

#include "store.h"

namespace crdt {

NoteSummary derive_from_value(const Doc&) { return {}; }
NoteSummary derive_from_todo_doc(const Doc&) { return {}; }
NoteSummary derive_from_scene(const Doc&) { return {}; }

NoteSummary derive_summary(const Doc& doc, NoteKind kind) {
  switch (kind) {
    case NoteKind::kNote: return derive_from_value(doc);
    case NoteKind::kDraw: return derive_from_scene(doc);
    case NoteKind::kTodo: return derive_from_todo_doc(doc);
  }
  return {};
}

}  // namespace crdt
