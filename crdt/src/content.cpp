#include <cassert>

#include "store.h"

namespace crdt::internal {

namespace {
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
}

ContentData content_splice(ContentRef ref, ContentData& data, uint64_t offset) {
  switch (ref) {
    case kRefString: {
      std::string& s = std::get<std::string>(data);
      bool split_pair = false;
      const size_t at = utf8_offset_of_utf16(s, offset, &split_pair);
      if (split_pair) {
        // Neither half may hold half a character: both get U+FFFD instead.
        std::string right(kReplacement);
        right.append(s, at + 4, std::string::npos);
        s.resize(at);
        s.append(kReplacement);
        return right;
      }
      std::string right = s.substr(at);
      s.resize(at);
      return right;
    }
    case kRefJSON: {
      auto& v = std::get<std::vector<std::string>>(data);
      std::vector<std::string> right(std::make_move_iterator(v.begin() + static_cast<ptrdiff_t>(offset)),
                                     std::make_move_iterator(v.end()));
      v.resize(offset);
      return right;
    }
    case kRefAny: {
      auto& v = std::get<std::vector<Any>>(data);
      std::vector<Any> right(std::make_move_iterator(v.begin() + static_cast<ptrdiff_t>(offset)),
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
    case kRefDeleted: return true;
    case kRefString: std::get<std::string>(left) += std::get<std::string>(right); return true;
    case kRefJSON: {
      auto& l = std::get<std::vector<std::string>>(left);
      auto& r = std::get<std::vector<std::string>>(right);
      l.insert(l.end(), std::make_move_iterator(r.begin()), std::make_move_iterator(r.end()));
      return true;
    }
    case kRefAny: {
      auto& l = std::get<std::vector<Any>>(left);
      auto& r = std::get<std::vector<Any>>(right);
      l.insert(l.end(), std::make_move_iterator(r.begin()), std::make_move_iterator(r.end()));
      return true;
    }
    default: return false;
  }
}

void content_write(Encoder& enc, ContentRef ref, const ContentData& data, uint64_t offset, uint64_t len) {
  switch (ref) {
    case kRefDeleted: enc.write_var_uint(len - offset); break;
    case kRefJSON: {
      const auto& v = std::get<std::vector<std::string>>(data);
      enc.write_var_uint(v.size() - offset);
      for (size_t i = offset; i < v.size(); ++i) enc.write_var_string(v[i]);
      break;
    }
    case kRefBinary: {
      const auto& s = std::get<std::string>(data);
      enc.write_var_bytes({reinterpret_cast<const uint8_t*>(s.data()), s.size()});
      break;
    }
    case kRefString: {
      const auto& s = std::get<std::string>(data);
      if (offset == 0) {
        enc.write_var_string(s);
      } else {
        bool split_pair = false;
        const size_t at = utf8_offset_of_utf16(s, offset, &split_pair);
        if (split_pair) {  // a lone low surrogate encodes as U+FFFD
          std::string t(kReplacement);
          t.append(s, at + 4, std::string::npos);
          enc.write_var_string(t);
        } else {
          enc.write_var_string(std::string_view(s).substr(at));
        }
      }
      break;
    }
    case kRefEmbed: enc.write_var_string(std::get<std::string>(data)); break;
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
        default: break;
      }
      enc.write_var_uint(tref);
      if (b.kind == TypeKind::kXmlElement || b.kind == TypeKind::kXmlHook) enc.write_var_string(b.name);
      break;
    }
    case kRefAny: {
      const auto& v = std::get<std::vector<Any>>(data);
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
      return nb;
    }
    case kRefString:
    case kRefEmbed:
    case kRefBinary: return std::get<std::string>(data);
    case kRefJSON: return std::get<std::vector<std::string>>(data);
    case kRefAny: return std::get<std::vector<Any>>(data);
    default: return std::monostate{};
  }
}

}  // namespace crdt::internal
