// JSON export of shared types: the value Yjs's toJSON gives, serialised as
// JSON.stringify would. XML types export as their XML string, as in Yjs.
#include <algorithm>

#include "store.h"

namespace crdt {

using namespace internal;

namespace {

// The depth cap is shared by type_json and xml_string; past it err is set and the output is cut
// short.
constexpr int kMaxDepth = 256;

// A recursive walk that builds JSON text directly. A set err makes type_to_json return a failure
// instead of the text.
struct Exporter {
  std::string err;

  // Plain values go through to_json; nested types recurse with depth + 1.
  std::string value_json(const Value& v, int depth) {
    switch (v.kind) {
      case Value::Kind::kAny: return to_json(v.any);
      case Value::Kind::kDoc: return "{}";  // a subdocument that is not loaded is empty
      case Value::Kind::kType: return type_json(v.as_type(), v.as_type().kind(), depth + 1);
    }
    return "null";
  }

  std::string type_json(const TypeView& t, TypeKind kind, int depth) {
    if (depth > kMaxDepth) {
      err = "types nested too deeply";
      return "null";
    }
    // A kUnknown branch has no declared kind, so infer_root_kind guesses one from its content.
    if (kind == TypeKind::kUnknown) kind = infer_root_kind(t);
    switch (kind) {
      case TypeKind::kMap:
      case TypeKind::kXmlHook: {
        std::string out = "{";
        bool first = true;
        for (const auto& [key, v] : t.entries()) {
          // Undefined values are left out, since JSON has no undefined.
          if (v.kind == Value::Kind::kAny && v.any.is_undefined()) continue;
          if (!first) out += ',';
          first = false;
          out += to_json(Any::String(key));
          out += ':';
          out += value_json(v, depth);
        }
        return out + "}";
      }
      case TypeKind::kArray: {
        std::string out = "[";
        bool first = true;
        for (const Value& v : t.values()) {
          if (!first) out += ',';
          first = false;
          out += value_json(v, depth);
        }
        return out + "]";
      }
      case TypeKind::kText: return to_json(Any::String(t.text()));
      // Every other kind exports as a JSON string of its XML markup.
      default: return to_json(Any::String(xml_string(t, kind, depth)));
    }
  }

  // String(value) for a value inside XML.
  std::string value_string(const Value& v, int depth) {
    switch (v.kind) {
      case Value::Kind::kAny: return js_to_string(v.any);
      case Value::Kind::kDoc: return "[object Object]";
      case Value::Kind::kType: {
        TypeView t = v.as_type();
        switch (t.kind()) {
          case TypeKind::kText: return t.text();
          case TypeKind::kXmlElement:
          case TypeKind::kXmlFragment:
          case TypeKind::kXmlText: return xml_string(t, t.kind(), depth + 1);
          default: return "[object Object]";
        }
      }
    }
    return {};
  }

  // for..in over a value: (key, value) pairs as JavaScript enumerates them.
  static std::vector<std::pair<std::string, std::string>> enumerate(const Any& v) {
    std::vector<std::pair<std::string, std::string>> out;
    if (v.is_object()) {
      for (const auto& [k, e] : v.as_object()) out.emplace_back(k, js_to_string(e));
    } else if (v.is_array()) {
      size_t i = 0;
      for (const Any& e : v.as_array()) out.emplace_back(std::to_string(i++), js_to_string(e));
    } else if (v.is_string()) {
      const std::string& s = v.as_string();
      // unit counts UTF-16 units, so the keys after a four-byte character step by two.
      size_t i = 0, unit = 0;
      while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const size_t len = c < 0x80 ? 1 : (c & 0xe0) == 0xc0 ? 2 : (c & 0xf0) == 0xe0 ? 3 : 4;
        if (len == 4) {  // the two halves of a pair print as U+FFFD each
          out.emplace_back(std::to_string(unit++), "\xEF\xBF\xBD");
          out.emplace_back(std::to_string(unit++), "\xEF\xBF\xBD");
        } else {
          out.emplace_back(std::to_string(unit++), s.substr(i, len));
        }
        i += len;
      }
    }
    return out;
  }

  // For XML text, each delta op opens its formatting attributes as tags sorted by name, each with
  // its value's enumerated pairs as sorted attributes. The content follows, then the tags close in
  // reverse. Example: bold set to true on "hi" gives <bold>hi</bold>, since true enumerates to no
  // pairs.
  std::string xml_string(const TypeView& t, TypeKind kind, int depth) {
    if (depth > kMaxDepth) {
      err = "types nested too deeply";
      return {};
    }
    if (kind == TypeKind::kXmlText) {
      std::string out;
      for (const DeltaOp& op : t.delta()) {
        std::vector<const std::pair<std::string, Any>*> nodes;
        for (const auto& a : op.attributes) nodes.push_back(&a);
        std::sort(nodes.begin(), nodes.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
        for (const auto* n : nodes) {
          out += '<' + n->first;
          auto attrs = enumerate(n->second);
          std::sort(attrs.begin(), attrs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
          for (const auto& [k, v] : attrs) out += ' ' + k + "=\"" + v + '"';
          out += '>';
        }
        out += value_string(op.insert, depth);
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) out += "</" + (*it)->first + '>';
      }
      return out;
    }
    // Fragments are their children's strings joined. Elements also wrap those strings in a tag
    // with a lowercased name and attributes sorted by key.
    std::string inner;
    for (const Value& v : t.values()) inner += value_string(v, depth);
    if (kind != TypeKind::kXmlElement) return inner;
    auto entries = t.entries();
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string name = t.node_name();
    // Only ASCII letters are lowercased.
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    std::string out = '<' + name;
    for (const auto& [k, v] : entries) out += ' ' + k + "=\"" + value_string(v, depth) + '"';
    return out + '>' + inner + "</" + name + '>';
  }
};

}  // namespace

// A declared kind wins, and a null branch is a map. Otherwise any live string, embed or format
// item means text. Live children that are all XML elements or XML text make a fragment. Any other
// live content gives an array, and no live items at all gives a map.
TypeKind infer_root_kind(const TypeView& t) {
  const Branch* b = t.branch();
  if (!b) return TypeKind::kMap;
  if (b->kind != TypeKind::kUnknown) return b->kind;
  bool any_seq = false, xml = false, other = false;
  for (const Item* n = b->start; n; n = n->right) {
    if (n->deleted()) continue;
    any_seq = true;
    if (n->ref == kRefString || n->ref == kRefEmbed || n->ref == kRefFormat) return TypeKind::kText;
    if (n->ref == kRefType) {
      const TypeKind k = std::get<std::unique_ptr<Branch>>(n->data)->kind;
      if (k == TypeKind::kXmlElement || k == TypeKind::kXmlText) xml = true;
      else other = true;
    } else if (n->countable()) {
      other = true;
    }
  }
  if (!any_seq) return TypeKind::kMap;
  return xml && !other ? TypeKind::kXmlFragment : TypeKind::kArray;
}

// Returns the JSON text, or InvalidArgument when nesting went past kMaxDepth.
Result<std::string> type_to_json(const TypeView& type, TypeKind kind) {
  Exporter ex;
  std::string out = ex.type_json(type, kind, 0);
  if (!ex.err.empty()) return Status::InvalidArgument(ex.err);
  return out;
}

}  // namespace crdt
