/*
 * Implements Any's constructors, member lookup and equality, plus JavaScript-style text output.
 * Object() removes duplicate keys and moves integer-like keys to the front in ascending order, so
 * every stored object already has JavaScript's key order and get() and operator== can scan it as
 * stored. Arrays and objects sit behind shared pointers to const vectors, so copies of an Any
 * share them. to_json walks values recursively through write_json, and both it and js_to_string
 * format numbers with js_number_to_string.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

#include "crdt/any.h"

namespace crdt {

namespace {

// JavaScript orders integer-like keys ("array indices") first, ascending.
bool array_index(const std::string& k, uint64_t* out) {
  // More than ten digits cannot fit the index range, so such keys are rejected before the digits
  // are summed; ten digits cannot overflow uint64_t.
  if (k.empty() || k.size() > 10) return false;
  // "0" is an index but "01" is a plain key, as in JavaScript.
  if (k.size() > 1 && k[0] == '0') return false;
  uint64_t v = 0;
  for (char c : k) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  // 4294967294 is 2^32 - 2, the largest JavaScript array index; "4294967295" stays a plain key.
  if (v > 4294967294ULL) return false;
  *out = v;
  return true;
}

const AnyArray& empty_array() {
  static const AnyArray kEmpty;
  return kEmpty;
}
const AnyObject& empty_object() {
  static const AnyObject kEmpty;
  return kEmpty;
}

void append_json_string(std::string& out, std::string_view s) {
  out.push_back('"');
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          static const char* kHex = "0123456789abcdef";
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

void write_json(std::string& out, const Any& v, bool in_array) {
  switch (v.type()) {
    case Any::Type::kUndefined:
    case Any::Type::kNull: out += "null"; (void)in_array; break;
    case Any::Type::kBool: out += v.as_bool() ? "true" : "false"; break;
    case Any::Type::kNumber:
      // NaN and the infinities become null, as JSON.stringify writes them.
      out += std::isfinite(v.as_number()) ? js_number_to_string(v.as_number()) : "null";
      break;
    case Any::Type::kBigInt: out += std::to_string(v.as_bigint()); break;
    case Any::Type::kString: append_json_string(out, v.as_string()); break;
    case Any::Type::kBytes: {
      out.push_back('{');
      const std::string& b = v.as_string();
      for (size_t i = 0; i < b.size(); ++i) {
        if (i) out.push_back(',');
        // Bytes 0x01 0xFF come out as {"0":1,"1":255}, the shape JSON.stringify gives a
        // Uint8Array.
        out += '"' + std::to_string(i) + "\":" + std::to_string(static_cast<unsigned char>(b[i]));
      }
      out.push_back('}');
      break;
    }
    case Any::Type::kArray: {
      out.push_back('[');
      bool first = true;
      for (const Any& e : v.as_array()) {
        if (!first) out.push_back(',');
        first = false;
        write_json(out, e, true);
      }
      out.push_back(']');
      break;
    }
    case Any::Type::kObject: {
      out.push_back('{');
      bool first = true;
      for (const auto& [k, e] : v.as_object()) {
        // Undefined members are skipped before the comma logic runs, so no stray comma is left.
        if (e.is_undefined()) continue;
        if (!first) out.push_back(',');
        first = false;
        append_json_string(out, k);
        out.push_back(':');
        write_json(out, e, false);
      }
      out.push_back('}');
      break;
    }
  }
}

}  // namespace

Any Any::Array(AnyArray items) {
  Any a;
  a.type_ = Type::kArray;
  a.arr_ = std::make_shared<const AnyArray>(std::move(items));
  return a;
}

Any Any::Object(AnyObject entries) {
  // Same key twice: the last value wins, at the first key's place.
  AnyObject dedup;
  dedup.reserve(entries.size());
  std::unordered_map<std::string_view, size_t> pos;
  for (auto& e : entries) {
    auto it = pos.find(e.first);
    if (it != pos.end()) {
      dedup[it->second].second = std::move(e.second);
    } else {
      pos.emplace(e.first, dedup.size());  // views into `entries`, which outlive the loop
      // The key is copied rather than moved, so the view stored in pos stays valid.
      dedup.push_back({e.first, std::move(e.second)});
    }
  }
  // Index keys move to the front while the other keys keep insertion order; mid then marks the
  // boundary.
  std::stable_partition(dedup.begin(), dedup.end(), [](const auto& e) {
    uint64_t v;
    return array_index(e.first, &v);
  });
  auto mid = std::find_if(dedup.begin(), dedup.end(), [](const auto& e) {
    uint64_t v;
    return !array_index(e.first, &v);
  });
  // Index keys sort numerically, so "b","10","a","2" ends as "2","10","b","a".
  std::stable_sort(dedup.begin(), mid, [](const auto& a, const auto& b) {
    uint64_t x = 0, y = 0;
    array_index(a.first, &x);
    array_index(b.first, &y);
    return x < y;
  });
  Any a;
  a.type_ = Type::kObject;
  a.obj_ = std::make_shared<const AnyObject>(std::move(dedup));
  return a;
}

const AnyArray& Any::as_array() const { return arr_ ? *arr_ : empty_array(); }
const AnyObject& Any::as_object() const { return obj_ ? *obj_ : empty_object(); }

const Any* Any::get(std::string_view key) const {
  if (type_ != Type::kObject) return nullptr;
  // Linear scan; keys are unique because Object() deduplicated them.
  for (const auto& [k, v] : *obj_)
    if (k == key) return &v;
  return nullptr;
}

bool Any::operator==(const Any& o) const {
  if (type_ != o.type_) return false;
  switch (type_) {
    case Type::kUndefined:
    case Type::kNull: return true;
    case Type::kBool: return b_ == o.b_;
    // Numbers compare as doubles, so NaN never equals itself and 0 equals -0.
    case Type::kNumber: return num_ == o.num_;
    case Type::kBigInt: return big_ == o.big_;
    case Type::kString:
    case Type::kBytes: return str_ == o.str_;
    case Type::kArray: return as_array() == o.as_array();
    // Objects compare entry by entry in stored order, nested values through this operator.
    case Type::kObject: return as_object() == o.as_object();
  }
  return false;
}

std::string to_json(const Any& value) {
  std::string out;
  write_json(out, value, false);
  return out;
}

std::string js_number_to_string(double d) {
  if (std::isnan(d)) return "NaN";
  if (d == 0) return "0";
  if (std::isinf(d)) return d < 0 ? "-Infinity" : "Infinity";
  if (d < 0) return "-" + js_number_to_string(-d);
  char buf[64];
  // to_chars in scientific form with no precision gives the shortest digits that round-trip, e.g.
  // 123.456 gives "1.23456e+02".
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  const size_t epos = sci.find('e');
  std::string digits;
  for (size_t i = 0; i < epos; ++i)
    if (sci[i] != '.') digits.push_back(sci[i]);
  const int exp = std::atoi(sci.c_str() + epos + 1);
  const int k = static_cast<int>(digits.size());
  // n is the decimal point's position: for 123.456, digits "123456", k = 6 and n = 3, so the
  // second branch yields "123.456".
  const int n = exp + 1;
  std::string out;
  // Integers up to 21 digits are padded with zeros: 1.5e20 gives "150000000000000000000".
  if (k <= n && n <= 21) {
    out = digits + std::string(static_cast<size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out = digits.substr(0, static_cast<size_t>(n)) + "." + digits.substr(static_cast<size_t>(n));
  } else if (-6 < n && n <= 0) {
    out = "0." + std::string(static_cast<size_t>(-n), '0') + digits;
  } else {
    // Large or tiny values use one leading digit and a signed exponent: 1e21 gives "1e+21".
    const int e = n - 1;
    out = digits.substr(0, 1);
    if (k > 1) out += "." + digits.substr(1);
    out += e < 0 ? "e-" : "e+";
    out += std::to_string(std::abs(e));
  }
  return out;
}

std::string js_to_string(const Any& v) {
  switch (v.type()) {
    case Any::Type::kUndefined: return "undefined";
    case Any::Type::kNull: return "null";
    case Any::Type::kBool: return v.as_bool() ? "true" : "false";
    case Any::Type::kNumber: return js_number_to_string(v.as_number());
    case Any::Type::kBigInt: return std::to_string(v.as_bigint());
    case Any::Type::kString: return v.as_string();
    case Any::Type::kBytes: {
      std::string out;
      const std::string& b = v.as_string();
      for (size_t i = 0; i < b.size(); ++i) {
        if (i) out.push_back(',');
        out += std::to_string(static_cast<unsigned char>(b[i]));
      }
      return out;
    }
    case Any::Type::kArray: {
      std::string out;
      bool first = true;
      for (const Any& e : v.as_array()) {
        if (!first) out.push_back(',');
        first = false;
        // Null and undefined elements become empty text between commas, as Array.prototype.join
        // does: [1,null,2] gives "1,,2".
        if (!e.is_null() && !e.is_undefined()) out += js_to_string(e);
      }
      return out;
    }
    // Every object gives the same text, whatever its members.
    case Any::Type::kObject: return "[object Object]";
  }
  return {};
}

}  // namespace crdt
