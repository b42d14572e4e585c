// Note summaries: preview, search text and whether a note holds anything,
// computed from the note's document by the same rules as the editors' views.
// Lengths and cuts count UTF-16 code units, as the views do.
#include "crdt/summary.h"

#include <algorithm>

#include "store.h"

namespace crdt {

namespace {

// Caps the UTF-16 units gathered before the final cuts, so large documents are not read whole.
// Each walk checks the cap before a piece, so the last piece can overrun it.
constexpr int64_t kBudget = 100000;
constexpr const char* kDot = " \xC2\xB7 ";  // " · "

int64_t units(const std::string& s) { return static_cast<int64_t>(utf16_length(s)); }

// First n UTF-16 units; a surrogate pair that does not fit is left out whole.
std::string cut(const std::string& s, size_t n) {
  bool split = false;
  const size_t at = utf8_offset_of_utf16(s, n, &split);
  return s.substr(0, at);
}

// Length in bytes of the white-space character at s[i] (JavaScript's \s), or 0.
size_t space_at(const std::string& s, size_t i) {
  // One byte for space and tab through carriage return (0x09–0x0d), two for U+00A0. Three bytes
  // for U+1680, U+2000–U+200A, U+2028, U+2029, U+202F, U+205F, U+3000 and U+FEFF.
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xa0) return 2;
  if (c == 0xe1 && s.compare(i, 3, "\xE1\x9A\x80") == 0) return 3;  // U+1680
  if (c == 0xe2 && i + 2 < s.size()) {
    const unsigned char b = static_cast<unsigned char>(s[i + 1]), d = static_cast<unsigned char>(s[i + 2]);
    if (b == 0x80 && ((d >= 0x80 && d <= 0x8a) || d == 0xa8 || d == 0xa9 || d == 0xaf)) return 3;
    if (b == 0x81 && d == 0x9f) return 3;  // U+205F
  }
  if (c == 0xe3 && s.compare(i, 3, "\xE3\x80\x80") == 0) return 3;  // U+3000
  if (c == 0xef && s.compare(i, 3, "\xEF\xBB\xBF") == 0) return 3;  // U+FEFF
  return 0;
}

// UTF-8 cannot be stepped backwards byte by byte, so the end is found by a forward scan: last_end
// follows the end of the last character that is not a space. For example, "  ab" followed by
// U+00A0 gives b = 2, last_end = 4 and "ab".
std::string trim(const std::string& s) {
  size_t b = 0;
  while (b < s.size()) {
    const size_t n = space_at(s, b);
    if (!n) break;
    b += n;
  }
  size_t e = s.size();
  // Scan forward to find the last non-space end (multi-byte spaces need it).
  size_t last_end = b;
  for (size_t i = b; i < e;) {
    const size_t n = space_at(s, i);
    if (n) {
      i += n;
    } else {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      // The character length is taken from the lead byte; this assumes well-formed UTF-8.
      i += c < 0x80 ? 1 : (c & 0xe0) == 0xc0 ? 2 : (c & 0xf0) == 0xe0 ? 3 : 4;
      last_end = i;
    }
  }
  return s.substr(b, last_end - b);
}

// Each run of two or more line breaks becomes one.
std::string collapse(const std::string& s) {
  // A newline is dropped when both the previous input byte and the last output byte are newlines.
  // For example, "a\n\n\nb" becomes "a\nb". Only '\n' counts, so "\n \n" stays as it is.
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\n' && !out.empty() && out.back() == '\n' && i > 0 && s[i - 1] == '\n') continue;
    out.push_back(s[i]);
  }
  return out;
}

// Line breaks and runs of white space become one space; trimmed.
std::string flatten(const std::string& s) {
  // A space is written only before a following character, and only once output has begun, so
  // leading and trailing white space disappear. For example, "  a \n b " becomes "a b".
  std::string out;
  bool in_space = false;
  for (size_t i = 0; i < s.size();) {
    const size_t n = space_at(s, i);
    if (n) {
      in_space = true;
      i += n;
      continue;
    }
    if (in_space && !out.empty()) out.push_back(' ');
    in_space = false;
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const size_t len = c < 0x80 ? 1 : (c & 0xe0) == 0xc0 ? 2 : (c & 0xf0) == 0xe0 ? 3 : 4;
    out.append(s, i, len);
    i += len;
  }
  return out;
}

std::string replace_all(const std::string& s, char from, const std::string& to) {
  std::string out;
  for (char c : s) {
    if (c == from) out += to;
    else out.push_back(c);
  }
  return out;
}

// A node of the rich-text tree, read from the document or from a plain value.
struct Node {
  // has_caption and has_children tell an absent array from an empty one; the walker adds a line
  // break for each one present.
  bool is_text = false;
  std::string text;
  std::string type;
  std::optional<std::string> value, title;
  bool has_caption = false, has_children = false;
  std::vector<Node> caption, children;
};

std::string string_or_empty(const Any* a) { return a && a->is_string() ? a->as_string() : std::string(); }

Node node_from_any(const Any& v, int depth);

// Lists nested deeper than 64, and values that are not arrays, yield no nodes.
std::vector<Node> nodes_from_any(const Any& list, int depth) {
  std::vector<Node> out;
  if (depth > 64 || !list.is_array()) return out;
  for (const Any& e : list.as_array()) out.push_back(node_from_any(e, depth + 1));
  return out;
}

// An object with a string "text" is a leaf whatever else it holds. A non-object gives a node with
// no type, caption or children, which the walker skips silently.
Node node_from_any(const Any& v, int depth) {
  Node n;
  if (!v.is_object()) return n;
  if (const Any* t = v.get("text"); t && t->is_string()) {
    n.is_text = true;
    n.text = t->as_string();
    return n;
  }
  n.type = string_or_empty(v.get("type"));
  if (const Any* a = v.get("value")) n.value = js_to_string(*a);
  if (const Any* a = v.get("title")) n.title = js_to_string(*a);
  if (const Any* c = v.get("caption"); c && c->is_array()) {
    n.has_caption = true;
    n.caption = nodes_from_any(*c, depth);
  }
  if (const Any* c = v.get("children"); c && c->is_array()) {
    n.has_children = true;
    n.children = nodes_from_any(*c, depth);
  }
  return n;
}

// Children of an XmlText as the rich-text binding reads them: text runs are
// leaves, embedded XmlTexts are elements whose attributes are their fields.
std::vector<Node> nodes_from_xml_text(const TypeView& t, int depth) {
  // An attribute is read only when it holds a plain value; insert values that are neither types
  // nor strings are skipped. An embed with no children gets one empty text leaf, so its children
  // list is never empty.
  std::vector<Node> out;
  if (depth > 256) return out;
  for (const DeltaOp& op : t.delta()) {
    if (op.insert.kind == Value::Kind::kType) {
      const TypeView child = op.insert.as_type();
      Node n;
      for (const auto& [key, val] : child.entries()) {
        if (val.kind != Value::Kind::kAny) continue;
        if (key == "type") n.type = val.any.is_string() ? val.any.as_string() : "";
        else if (key == "value") n.value = js_to_string(val.any);
        else if (key == "title") n.title = js_to_string(val.any);
        else if (key == "caption" && val.any.is_array()) {
          n.has_caption = true;
          n.caption = nodes_from_any(val.any, 0);
        }
      }
      n.has_children = true;
      n.children = nodes_from_xml_text(child, depth + 1);
      if (n.children.empty()) n.children.push_back(Node{true, ""});
      out.push_back(std::move(n));
    } else if (op.insert.any.is_string()) {
      Node n;
      n.is_text = true;
      n.text = op.insert.any.as_string();
      out.push_back(std::move(n));
    }
  }
  return out;
}

struct Walker {
  int64_t budget = kBudget;
  std::string out;

  // A mention writes "@" and its value and costs the value's units plus 1. A note link writes its
  // title. Any other element writes its caption and then its children, each followed by a line
  // break. For example, an element with one text child "hi" writes "hi\n".
  void walk(const std::vector<Node>& nodes) {
    for (const Node& n : nodes) {
      if (budget <= 0) return;
      if (n.is_text) {
        out += n.text;
        budget -= units(n.text);
      } else if (n.type == "mention") {
        const std::string v = n.value.value_or("");
        out += "@" + v;
        budget -= units(v) + 1;
      } else if (n.type == "note_link") {
        const std::string t = n.title.value_or("");
        out += t;
        budget -= units(t);
      } else {
        if (n.has_caption) {
          walk(n.caption);
          out += '\n';
        }
        if (n.has_children) {
          walk(n.children);
          out += '\n';
        }
      }
    }
  }
};

// The text of a task's notes fragment: text, with a line break after each element.
void walk_fragment(const TypeView& t, Walker& w, int depth) {
  // Shares the walker's budget. Text kinds are written whole; elements and fragments recurse and
  // end with a line break; other kinds and plain values are ignored.
  if (depth > 256) return;
  for (const Value& v : t.values()) {
    if (w.budget <= 0) return;
    if (v.kind != Value::Kind::kType) continue;
    const TypeView c = v.as_type();
    if (c.kind() == TypeKind::kXmlText || c.kind() == TypeKind::kText) {
      const std::string s = c.text();
      w.out += s;
      w.budget -= units(s);
    } else if (c.kind() == TypeKind::kXmlElement || c.kind() == TypeKind::kXmlFragment) {
      walk_fragment(c, w, depth + 1);
      w.out += '\n';
    }
  }
}

bool is_done(const std::string& status) { return status == "complete" || status == "released"; }

}  // namespace

// has_content follows the root's length, even when no text comes out of it. The search text is
// collapsed, trimmed and cut; the preview is that search text flattened and cut again.
NoteSummary derive_from_value(const Doc& doc) {
  NoteSummary s;
  const TypeView content = doc.root("content");
  s.has_content = content.length() > 0;
  Walker w;
  w.walk(nodes_from_xml_text(content, 0));
  s.search_text = cut(trim(collapse(w.out)), kSearchTextLength);
  s.preview = cut(flatten(s.search_text), kPreviewLength);
  return s;
}

NoteSummary derive_from_todo_doc(const Doc& doc) {
  NoteSummary s;
  const TypeView tasks_map = doc.root("todoTasks");
  struct Task {
    std::string id, title, status, pos;
    TypeView notes;
  };
  std::vector<Task> tasks;
  static const char* kStatuses[] = {"draft", "todo", "in_progress", "complete", "released"};
  for (const auto& [id, v] : tasks_map.entries()) {
    if (v.kind != Value::Kind::kType || v.as_type().kind() != TypeKind::kMap) continue;
    const TypeView m = v.as_type();
    Task t;
    t.id = id;
    auto str = [&](const char* key) {
      auto e = m.get(key);
      return e && e->kind == Value::Kind::kAny && e->any.is_string() ? e->any.as_string() : std::string();
    };
    t.title = str("title");
    t.status = str("status");
    if (std::find_if(std::begin(kStatuses), std::end(kStatuses), [&](const char* k) { return t.status == k; }) ==
        std::end(kStatuses))
      t.status = "todo";
    t.pos = str("pos");
    if (auto n = m.get("notes"); n && n->kind == Value::Kind::kType) t.notes = n->as_type();
    tasks.push_back(std::move(t));
  }
  // True for any entry, even when no entry is a map.
  s.has_content = tasks_map.has_entries();
  std::sort(tasks.begin(), tasks.end(),
            [](const Task& a, const Task& b) { return a.pos != b.pos ? a.pos < b.pos : a.id < b.id; });

  // Tasks with empty titles still count toward done and the total; only their titles are left out.
  int64_t budget = kBudget;
  std::string joined;
  size_t done = 0;
  bool first = true;
  for (const Task& t : tasks) {
    if (is_done(t.status)) ++done;
    const std::string title = trim(t.title);
    if (title.empty() || budget <= 0) continue;
    if (!first) joined += '\n';
    first = false;
    joined += title;
    budget -= units(title) + 1;
  }
  const std::string S = cut(trim(joined), kSearchTextLength);
  const std::string counter = std::to_string(done) + "/" + std::to_string(tasks.size());
  // For example, a done task "A" and an open task "B" give "1/2 · A · B". With tasks but no
  // titles, the preview is "To-dos · 0/3 done".
  if (!S.empty()) s.preview = cut(counter + kDot + flatten(replace_all(S, '\n', kDot)), kPreviewLength);
  else if (!tasks.empty()) s.preview = "To-dos" + std::string(kDot) + counter + " done";

  // Each task's notes are appended on a new line, each cut to the units still left. A note's line
  // break is counted against the budget even for the first note.
  std::string search = S;
  int64_t left = kBudget - units(S);
  for (const Task& t : tasks) {
    if (!t.notes.valid() || left <= 0) continue;
    Walker w;
    w.budget = left;
    walk_fragment(t.notes, w, 0);
    const std::string text = cut(trim(collapse(w.out)), static_cast<size_t>(left));
    if (text.empty()) continue;
    left -= units(text) + 1;
    if (!search.empty()) search += '\n';
    search += text;
  }
  s.search_text = cut(search, kSearchTextLength);
  return s;
}

// Plain-object entries are kept unless they are live and degenerate. A line or arrow is degenerate
// with fewer than two points; any other element is degenerate when neither width nor height is a
// nonzero number. Deleted elements survive this filter but are skipped when counting and reading
// text below.
NoteSummary derive_from_scene(const Doc& doc) {
  NoteSummary s;
  const TypeView elements = doc.root("drawElements");
  s.has_content = elements.has_entries();
  struct El {
    std::string id, index;
    Any value;
  };
  std::vector<El> kept;
  for (const auto& [key, v] : elements.entries()) {
    if (v.kind != Value::Kind::kAny || !v.any.is_object()) continue;
    const Any& e = v.any;
    const Any* deleted = e.get("isDeleted");
    const bool is_deleted = deleted && deleted->is_bool() && deleted->as_bool();
    if (!is_deleted) {
      const std::string type = string_or_empty(e.get("type"));
      bool degenerate;
      if (type == "line" || type == "arrow") {
        const Any* pts = e.get("points");
        degenerate = !pts || !pts->is_array() || pts->as_array().size() < 2;
      } else {
        auto nonzero = [&](const char* k) {
          const Any* a = e.get(k);
          return a && a->is_number() && a->as_number() != 0;
        };
        degenerate = !nonzero("width") && !nonzero("height");
      }
      if (degenerate) continue;
    }
    kept.push_back({string_or_empty(e.get("id")), string_or_empty(e.get("index")), e});
  }
  // Ordered by the index string, with ties broken by id.
  std::sort(kept.begin(), kept.end(),
            [](const El& a, const El& b) { return a.index != b.index ? a.index < b.index : a.id < b.id; });
  int64_t budget = kBudget;
  std::string joined;
  size_t count = 0;
  // Counts every live kept element, with text or without. Only non-empty trimmed texts are joined
  // by line breaks.
  for (const El& e : kept) {
    const Any* deleted = e.value.get("isDeleted");
    if (deleted && deleted->is_bool() && deleted->as_bool()) continue;
    ++count;
    const std::string text = trim(string_or_empty(e.value.get("text")));
    if (text.empty() || budget <= 0) continue;
    if (!joined.empty()) joined += '\n';
    joined += text;
    budget -= units(text) + 1;
  }
  s.search_text = cut(trim(collapse(joined)), kSearchTextLength);
  if (!s.search_text.empty()) s.preview = cut(flatten(s.search_text), kPreviewLength);
  else if (count > 0) s.preview = "Drawing" + std::string(kDot) + std::to_string(count) + (count == 1 ? " object" : " objects");
  return s;
}

NoteSummary derive_summary(const Doc& doc, NoteKind kind) {
  switch (kind) {
    case NoteKind::kNote: return derive_from_value(doc);
    case NoteKind::kDraw: return derive_from_scene(doc);
    case NoteKind::kTodo: return derive_from_todo_doc(doc);
  }
  // A kind not handled above yields an empty summary.
  return {};
}

}  // namespace crdt
