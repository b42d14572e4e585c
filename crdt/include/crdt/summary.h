// Note summaries computed from a note's document: the one-line preview, the
// search text, and whether the note holds anything.
#pragma once

#include <string>

#include "crdt/doc.h"

namespace crdt {

inline constexpr size_t kPreviewLength = 140;        // UTF-16 code units
inline constexpr size_t kSearchTextLength = 100000;  // UTF-16 code units

enum class NoteKind { kNote, kDraw, kTodo };

struct NoteSummary {
  std::string preview;
  std::string search_text;
  bool has_content = false;
};

// Text notes: the rich-text tree bound into the XmlText "content".
NoteSummary derive_from_value(const Doc& doc);
// To-do lists: the map "todoTasks".
NoteSummary derive_from_todo_doc(const Doc& doc);
// Drawings: the map "drawElements".
NoteSummary derive_from_scene(const Doc& doc);
NoteSummary derive_summary(const Doc& doc, NoteKind kind);

}  // namespace crdt
