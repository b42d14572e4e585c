/*
 * Holds the per-kind operations on item content, each switching on a ContentRef to choose which
 * ContentData alternative it touches: splitting at an offset, merging a right neighbour into a
 * left one, writing the update encoding from an offset, and copying. String-like content lives in
 * CStr, which keeps short strings inline after a tag byte and longer ones in a heap block carrying
 * size and capacity. String offsets count UTF-16 code units, so splitting or writing inside a
 * surrogate pair puts U+FFFD in place of each half.
 */
#include <algorithm>
#include <cassert>
#include <stdexcept>

#include "store.h"

namespace crdt::internal {

namespace {
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
}

void CStr::assign(std::string_view s) {
  // The heap header stores sizes as uint32_t, so longer strings throw instead of being cut short.
  if (s.size() > UINT32_MAX) throw std::length_error("content string too long");
  if (s.size() <= kInline) {
    // The inline tag is the length shifted left with the low bit set: "hi" gives tag 5.
    b_[0] = static_cast<uint8_t>(s.size() << 1 | 1);
    if (!s.empty()) std::memcpy(b_ + 1, s.data(), s.size());
    return;
  }
  // One block holds the header followed by the bytes; capacity equals size, so the first append
  // reallocates.
  w_ = static_cast<Heap*>(::operator new(sizeof(Heap) + s.size()));
  w_->size = static_cast<uint32_t>(s.size());
  w_->cap = static_cast<uint32_t>(s.size());
  std::memcpy(w_->bytes(), s.data(), s.size());
}

void CStr::release() {
  if (!is_inline()) ::operator delete(w_);
  // Tag 1 is an empty inline string, so a released CStr stays usable.
  b_[0] = 1;
}

void CStr::append(std::string_view s) {
  const size_t n = size() + s.size();
  if (n > UINT32_MAX) throw std::length_error("content string too long");
  // A heap string with spare capacity grows in place.
  if (!is_inline() && n <= w_->cap) {
    std::memcpy(w_->bytes() + w_->size, s.data(), s.size());
    w_->size = static_cast<uint32_t>(n);
    return;
  }
  if (n <= kInline) {
    std::memcpy(b_ + 1 + size(), s.data(), s.size());
    b_[0] = static_cast<uint8_t>(n << 1 | 1);
    return;
  }
  // Appends come from merging neighbours typed one after another: grow by half.
  const size_t cap = std::min<size_t>(UINT32_MAX, std::max(n, size() + size() / 2));
  Heap* h = static_cast<Heap*>(::operator new(sizeof(Heap) + cap));
  h->size = static_cast<uint32_t>(n);
  h->cap = static_cast<uint32_t>(cap);
  const size_t old = size();
  std::memcpy(h->bytes(), data(), old);
  std::memcpy(h->bytes() + old, s.data(), s.size());
  // The old bytes are copied before release, because data() points into the block being freed.
  release();
  w_ = h;
}

void CStr::truncate(size_t n) {
  if (n >= size()) return;
  if (is_inline()) {
    b_[0] = static_cast<uint8_t>(n << 1 | 1);
  } else if (n <= kInline) {
    CStr t(view().substr(0, n));
    swap(t);
  } else {
    // A longer heap string only lowers its size and keeps its capacity.
    w_->size = static_cast<uint32_t>(n);
  }
}

ContentData content_splice(ContentRef ref, ContentData& data, uint64_t offset) {
  switch (ref) {
    case kRefString: {
      CStr& s = std::get<CStr>(data);
      const std::string_view v = s.view();
      bool split_pair = false;
      // offset is in UTF-16 code units and at is the matching byte offset.
      const size_t at = utf8_offset_of_utf16(v, offset, &split_pair);
      if (split_pair) {
        // Neither half may hold half a character: both get U+FFFD instead.
        std::string right(kReplacement);
        right.append(v.substr(at + 4));
        s.truncate(at);
        s.append(kReplacement);
        return CStr(right);
      }
      // right is built before truncate because v is a view into s, which truncate may reallocate.
      CStr right(v.substr(at));
      s.truncate(at);
      return right;
    }
    case kRefJSON: {
      // JSON and any content split by element index: the left keeps the first offset elements, the
      // right gets the rest moved out.
      auto& v = *std::get<JsonTexts>(data);
      auto right = std::make_unique<std::vector<std::string>>(
          std::make_move_iterator(v.begin() + static_cast<ptrdiff_t>(offset)), std::make_move_iterator(v.end()));
      v.resize(offset);
      return right;
    }
    case kRefAny: {
      auto& v = *std::get<AnyValues>(data);
      auto right = std::make_unique<std::vector<Any>>(std::make_move_iterator(v.begin() + static_cast<ptrdiff_t>(offset)),
                                                      std::make_move_iterator(v.end()));
      v.resize(offset);
      return right;
    }
    default:
      // Deleted content is just a length; the other kinds have length 1 and are never split.
      return std::monostate{};
  }
}

bool content_merge(ContentRef ref, ContentData& left, ContentData& right) {
  switch (ref) {
    // Deleted content holds no data, so there is nothing to join.
    case kRefDeleted: return true;
    case kRefString: std::get<CStr>(left).append(std::get<CStr>(right).view()); return true;
    case kRefJSON: {
      auto& l = *std::get<JsonTexts>(left);
      auto& r = *std::get<JsonTexts>(right);
      l.insert(l.end(), std::make_move_iterator(r.begin()), std::make_move_iterator(r.end()));
      return true;
    }
    case kRefAny: {
      auto& l = *std::get<AnyValues>(left);
      auto& r = *std::get<AnyValues>(right);
      l.insert(l.end(), std::make_move_iterator(r.begin()), std::make_move_iterator(r.end()));
      return true;
    }
    // The other kinds cannot merge, and false tells the caller to keep both items.
    default: return false;
  }
}

void content_write(Encoder& enc, ContentRef ref, const ContentData& data, uint64_t offset, uint64_t len) {
  switch (ref) {
    // Deleted content is written only as its remaining length, len - offset.
    case kRefDeleted: enc.write_var_uint(len - offset); break;
    case kRefJSON: {
      const auto& v = *std::get<JsonTexts>(data);
      enc.write_var_uint(v.size() - offset);
      for (size_t i = offset; i < v.size(); ++i) enc.write_var_string(v[i]);
      break;
    }
    case kRefBinary: {
      const auto& s = std::get<CStr>(data);
      // Binary content is written whole; offset is not used.
      enc.write_var_bytes({reinterpret_cast<const uint8_t*>(s.data()), s.size()});
      break;
    }
    case kRefString: {
      const std::string_view s = std::get<CStr>(data).view();
      if (offset == 0) {
        enc.write_var_string(s);
      } else {
        bool split_pair = false;
        const size_t at = utf8_offset_of_utf16(s, offset, &split_pair);
        // Same handling as content_splice: the dropped high half leaves the low half written as
        // U+FFFD before the rest.
        if (split_pair) {  // a lone low surrogate encodes as U+FFFD
          std::string t(kReplacement);
          t.append(s, at + 4, std::string::npos);
          enc.write_var_string(t);
        } else {
          enc.write_var_string(s.substr(at));
        }
      }
      break;
    }
    case kRefEmbed: enc.write_var_string(std::get<CStr>(data).view()); break;
    case kRefFormat: {
      const auto& f = *std::get<std::unique_ptr<FormatData>>(data);
      enc.write_var_string(f.key);
      enc.write_var_string(f.value_json);
      break;
    }
    case kRefType: {
      const Branch& b = *std::get<std::unique_ptr<Branch>>(data);
      uint8_t tref = kTypeArray;
      switch (b.kind) {
        case TypeKind::kMap: tref = kTypeMap; break;
        case TypeKind::kText: tref = kTypeText; break;
        case TypeKind::kXmlElement: tref = kTypeXmlElement; break;
        case TypeKind::kXmlFragment: tref = kTypeXmlFragment; break;
        case TypeKind::kXmlHook: tref = kTypeXmlHook; break;
        case TypeKind::kXmlText: tref = kTypeXmlText; break;
        // A kind without its own reference is written as an array.
        default: break;
      }
      enc.write_var_uint(tref);
      // Only elements and hooks carry a name in the encoding.
      if (b.kind == TypeKind::kXmlElement || b.kind == TypeKind::kXmlHook) enc.write_var_string(b.name);
      break;
    }
    case kRefAny: {
      const auto& v = *std::get<AnyValues>(data);
      enc.write_var_uint(v.size() - offset);
      for (size_t i = offset; i < v.size(); ++i) enc.write_any(v[i]);
      break;
    }
    case kRefDoc: {
      const auto& d = *std::get<std::unique_ptr<DocData>>(data);
      enc.write_var_string(d.guid);
      enc.write_any(d.opts);
      break;
    }
    default: break;
  }
}

ContentData content_clone(ContentRef ref, const ContentData& data) {
  switch (ref) {
    case kRefFormat: return std::make_unique<FormatData>(*std::get<std::unique_ptr<FormatData>>(data));
    case kRefDoc: return std::make_unique<DocData>(*std::get<std::unique_ptr<DocData>>(data));
    case kRefType: {
      const Branch& b = *std::get<std::unique_ptr<Branch>>(data);
      auto nb = std::make_unique<Branch>();
      nb->kind = b.kind;
      nb->name = b.name;
      // The copy is a new branch with the same kind and name only; no content of the original is
      // copied into it.
      return nb;
    }
    case kRefString:
    case kRefEmbed:
    // The three CStr kinds are copied by value.
    case kRefBinary: return std::get<CStr>(data);
    case kRefJSON: return std::make_unique<std::vector<std::string>>(*std::get<JsonTexts>(data));
    case kRefAny: return std::make_unique<std::vector<Any>>(*std::get<AnyValues>(data));
    default: return std::monostate{};
  }
}

}  // namespace crdt::internal
