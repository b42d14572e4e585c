// The read API over shared types.
#include <algorithm>

#include "store.h"

namespace crdt {

using namespace internal;

namespace {

// type_kind_name looks names up here by the kind's integer value. Index 0 is "unknown", which
// type_kind_from_name never returns.
const char* const kKindNames[] = {"unknown", "array", "map", "text", "xmlelement", "xmlfragment", "xmlhook", "xmltext"};

// The i-th value of an item's content.
Value content_value(const Item& item, uint64_t i) {
  // Refs not handled below, JSON entries equal to "undefined" and content that fails to parse all
  // return this Value as it was constructed.
  Value v;
  switch (item.ref) {
    case kRefJSON: {
      const std::string& text = (*std::get<JsonTexts>(item.data))[i];
      // read_content stores "undefined" without parsing it, so it is skipped here instead of being
      // parsed.
      if (text != "undefined") {
        auto parsed = parse_json(text);
        if (parsed.ok()) v.any = std::move(parsed.value());
      }
      break;
    }
    case kRefAny: v.any = (*std::get<AnyValues>(item.data))[i]; break;
    // Binary content has length 1, so i is ignored and the whole byte string is the value.
    case kRefBinary: v.any = Any::Bytes(std::string(std::get<CStr>(item.data).view())); break;
    case kRefString: {
      // One UTF-16 unit per value: a surrogate pair gives its character, then "".
      const std::string_view s = std::get<CStr>(item.data).view();
      bool split = false;
      // i counts UTF-16 units and is mapped to a byte offset. split marks the second unit of a
      // surrogate pair. For "a😀", i = 1 gives the four-byte emoji and i = 2 gives "".
      const size_t at = utf8_offset_of_utf16(s, i, &split);
      if (split || at >= s.size()) {
        v.any = Any::String("");
        break;
      }
      const unsigned char c = static_cast<unsigned char>(s[at]);
      // UTF-8 sequence length from the lead byte: below 0x80 it is one byte, 110xxxxx is two,
      // 1110xxxx is three, anything else is four.
      const size_t len = c < 0x80 ? 1 : (c & 0xe0) == 0xc0 ? 2 : (c & 0xf0) == 0xe0 ? 3 : 4;
      v.any = Any::String(std::string(s.substr(at, len)));
      break;
    }
    case kRefEmbed: {
      auto parsed = parse_json(std::get<CStr>(item.data).view());
      if (parsed.ok()) v.any = std::move(parsed.value());
      break;
    }
    case kRefType:
      v.kind = Value::Kind::kType;
      // The Value only borrows the Branch, which the item still owns through its unique_ptr.
      v.type = std::get<std::unique_ptr<Branch>>(item.data).get();
      break;
    case kRefDoc: {
      const DocData& d = *std::get<std::unique_ptr<DocData>>(item.data);
      v.kind = Value::Kind::kDoc;
      v.doc_guid = d.guid;
      // opts holds the options as normalize_doc_opts reduced them when the item was read.
      v.any = d.opts;
      break;
    }
    default: break;
  }
  return v;
}

}  // namespace

// There is no bounds check, so kind must have an integer value from 0 to 7.
const char* type_kind_name(TypeKind kind) { return kKindNames[static_cast<int>(kind)]; }

std::optional<TypeKind> type_kind_from_name(std::string_view name) {
  for (int i = 1; i < 8; ++i)
    if (name == kKindNames[i]) return static_cast<TypeKind>(i);
  return std::nullopt;
}

// A non-type value gives a view with a null branch, for which every accessor returns an empty or
// zero result.
TypeView Value::as_type() const { return TypeView(kind == Kind::kType ? type : nullptr); }

TypeKind TypeView::kind() const { return b_ ? b_->kind : TypeKind::kUnknown; }

const std::string& TypeView::node_name() const {
  static const std::string kEmpty;
  return b_ ? b_->name : kEmpty;
}

uint64_t TypeView::length() const { return b_ ? b_->length : 0; }

std::vector<std::pair<std::string, Value>> TypeView::entries() const {
  std::vector<std::pair<std::string, Value>> out;
  if (!b_) return out;
  // Walks map_order, not map, so entries come out in map_order's sequence. Keys whose current item
  // is deleted are left out.
  for (const std::string* key : b_->map_order) {
    const Item* item = b_->map.at(key);
    if (item->deleted()) continue;
    // One item can hold several values, for example an Any item of length 3. The last one, at
    // index length - 1, is the key's value.
    out.emplace_back(*key, content_value(*item, item->length - 1));
  }
  return out;
}

std::optional<Value> TypeView::get(std::string_view key) const {
  if (!b_) return std::nullopt;
  // map is keyed by string pointers, so the pointed-to text is compared in a linear scan. A
  // deleted current item reads as absent.
  for (const auto& [k, item] : b_->map) {
    if (*k == key) {
      if (item->deleted()) return std::nullopt;
      return content_value(*item, item->length - 1);
    }
  }
  return std::nullopt;
}

bool TypeView::has_entries() const {
  if (!b_) return false;
  for (const auto& [k, item] : b_->map)
    if (!item->deleted()) return true;
  return false;
}

std::vector<Value> TypeView::values() const {
  std::vector<Value> out;
  if (!b_) return out;
  // Items are walked from start through right links. Each countable item adds one Value per unit
  // of length, so a three-unit string item adds three one-unit strings.
  for (const Item* n = b_->start; n; n = n->right) {
    if (n->deleted() || !n->countable()) continue;
    for (uint64_t i = 0; i < n->length; ++i) out.push_back(content_value(*n, i));
  }
  return out;
}

std::string TypeView::text() const {
  std::string out;
  if (!b_) return out;
  for (const Item* n = b_->start; n; n = n->right)
    if (!n->deleted() && n->ref == kRefString) out += std::get<CStr>(n->data).view();
  return out;
}

// Consecutive string items merge into one insert op. Each embed or type gets its own op. Format
// items change the active attributes, and pending text is flushed first, so text keeps the
// attributes in force where it sits.
std::vector<DeltaOp> TypeView::delta() const {
  std::vector<DeltaOp> ops;
  if (!b_) return ops;
  AnyObject current;  // attributes in the order they were set
  std::string str;
  // Returns a copy, so each op keeps the attributes as they were when it was emitted.
  auto attrs = [&]() { return current; };
  auto pack = [&]() {
    // An empty run emits nothing, so adjacent format items create no empty ops.
    if (str.empty()) return;
    DeltaOp op;
    op.insert.any = Any::String(std::move(str));
    op.attributes = attrs();
    ops.push_back(std::move(op));
    str.clear();
  };
  for (const Item* n = b_->start; n; n = n->right) {
    if (n->deleted()) continue;
    switch (n->ref) {
      case kRefString: str += std::get<CStr>(n->data).view(); break;
      case kRefType:
      case kRefEmbed: {
        pack();
        DeltaOp op;
        // Embed and type items have length 1, so value 0 is the whole content.
        op.insert = content_value(*n, 0);
        op.attributes = attrs();
        ops.push_back(std::move(op));
        break;
      }
      case kRefFormat: {
        pack();
        const FormatData& f = *std::get<std::unique_ptr<FormatData>>(n->data);
        auto it = std::find_if(current.begin(), current.end(), [&](const auto& e) { return e.first == f.key; });
        auto value = parse_json(f.value_json);
        // A null or unparseable value ends the attribute. For example, bold:true then bold:null
        // removes "bold" from text that follows.
        const bool is_null = !value.ok() || value->is_null();
        if (is_null) {
          if (it != current.end()) current.erase(it);
        } else if (it != current.end()) {
          it->second = std::move(value.value());
        } else {
          // New keys are appended, so attributes keep the order in which they were first set.
          current.emplace_back(f.key, std::move(value.value()));
        }
        break;
      }
      default: break;
    }
  }
  // Flushes the trailing text run.
  pack();
  return ops;
}

std::vector<TypeView> TypeView::children() const {
  std::vector<TypeView> out;
  if (!b_) return out;
  for (const Item* n = b_->start; n; n = n->right)
    if (!n->deleted() && n->ref == kRefType) out.emplace_back(std::get<std::unique_ptr<Branch>>(n->data).get());
  return out;
}

bool TypeView::has_text_content() const {
  if (!b_) return false;
  for (const Item* n = b_->start; n; n = n->right)
    if (!n->deleted() && (n->ref == kRefString || n->ref == kRefEmbed || n->ref == kRefFormat)) return true;
  return false;
}

}  // namespace crdt
