/*
 * Implements the primitives of the binary update format. These are variable-length unsigned and
 * signed integers in 7-bit groups, big-endian floats and 64-bit integers, length-prefixed bytes
 * and strings, and tagged values. Decoder is the inverse, and it never throws: the first failure
 * records its message and moves the read position to the end. Every later read then fails at once,
 * so callers can check ok() once after a sequence. The UTF helpers validate UTF-8 and convert
 * between UTF-8 byte offsets and UTF-16 unit counts.
 */
#include "crdt/encoding.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace crdt {

namespace {
// Nesting of "any" values beyond this is refused rather than risking the stack.
constexpr int kMaxAnyDepth = 512;
}  // namespace

// Writes the low 7 bits first, with the high bit set on every byte but the last. Example: 300
// becomes 0xAC 0x02.
void Encoder::write_var_uint(uint64_t v) {
  while (v > 0x7f) {
    buf_.push_back(static_cast<uint8_t>(0x80 | (v & 0x7f)));
    v >>= 7;
  }
  buf_.push_back(static_cast<uint8_t>(v));
}

// The first byte holds a continuation bit, a sign bit and six value bits; later bytes hold seven.
// signbit keeps the sign of -0. Example: -100 becomes 0xE4 0x01.
void Encoder::write_var_int(double num) {
  const bool negative = num != 0 ? num < 0 : std::signbit(num);
  if (negative) num = -num;
  uint64_t v = static_cast<uint64_t>(num);
  buf_.push_back(static_cast<uint8_t>((v > 0x3f ? 0x80 : 0) | (negative ? 0x40 : 0) | (v & 0x3f)));
  v >>= 6;
  while (v > 0) {
    buf_.push_back(static_cast<uint8_t>((v > 0x7f ? 0x80 : 0) | (v & 0x7f)));
    v >>= 7;
  }
}

void Encoder::write_var_bytes(std::span<const uint8_t> bytes) {
  write_var_uint(bytes.size());
  write_bytes_raw(bytes);
}

void Encoder::write_var_string(std::string_view utf8) {
  write_var_uint(utf8.size());
  buf_.insert(buf_.end(), utf8.begin(), utf8.end());
}

void Encoder::write_float32(float f) {
  uint32_t u = std::bit_cast<uint32_t>(f);
  // The most significant byte comes first (big-endian), as in the two writers below.
  for (int i = 3; i >= 0; --i) buf_.push_back(static_cast<uint8_t>(u >> (i * 8)));
}

void Encoder::write_float64(double d) {
  uint64_t u = std::bit_cast<uint64_t>(d);
  for (int i = 7; i >= 0; --i) buf_.push_back(static_cast<uint8_t>(u >> (i * 8)));
}

void Encoder::write_bigint64(int64_t v) {
  uint64_t u = static_cast<uint64_t>(v);
  for (int i = 7; i >= 0; --i) buf_.push_back(static_cast<uint8_t>(u >> (i * 8)));
}

// Tags count down from 127. Integral numbers within ±2147483647 use the varint (125). NaN, and any
// value a float would change, use float64 (123); all others use float32 (124). Example: 0.5 takes
// tag 124 and 0.1 takes tag 123.
void Encoder::write_any(const Any& a) {
  switch (a.type()) {
    case Any::Type::kUndefined: write_u8(127); break;
    case Any::Type::kNull: write_u8(126); break;
    case Any::Type::kBool: write_u8(a.as_bool() ? 120 : 121); break;
    case Any::Type::kNumber: {
      const double d = a.as_number();
      if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) <= 2147483647.0) {
        write_u8(125);
        write_var_int(d);
      } else if (std::isnan(d) || static_cast<double>(static_cast<float>(d)) != d) {
        write_u8(123);
        write_float64(d);
      } else {
        write_u8(124);
        write_float32(static_cast<float>(d));
      }
      break;
    }
    case Any::Type::kBigInt: write_u8(122); write_bigint64(a.as_bigint()); break;
    case Any::Type::kString: write_u8(119); write_var_string(a.as_string()); break;
    case Any::Type::kBytes: {
      write_u8(116);
      const std::string& s = a.as_string();
      // Byte values are held in a std::string and written as length-prefixed bytes.
      write_var_bytes({reinterpret_cast<const uint8_t*>(s.data()), s.size()});
      break;
    }
    case Any::Type::kArray:
      write_u8(117);
      write_var_uint(a.as_array().size());
      for (const Any& v : a.as_array()) write_any(v);
      break;
    case Any::Type::kObject:
      write_u8(118);
      write_var_uint(a.as_object().size());
      for (const auto& [k, v] : a.as_object()) {
        write_var_string(k);
        write_any(v);
      }
      break;
  }
}

// Keeps only the first error. Moving p_ to end_ makes every later read fail.
void Decoder::fail(std::string_view why) {
  if (error_.empty()) error_ = std::string(why);
  p_ = end_;
}

uint8_t Decoder::read_u8() {
  if (p_ >= end_) {
    fail("unexpected end of data");
    return 0;
  }
  return *p_++;
}

// Reads at most 53 bits, the integer range a double holds exactly. A byte that would set a higher
// bit fails. Example: the eighth byte, at shift 49, may use only its low 4 bits.
uint64_t Decoder::read_var_uint() {
  uint64_t num = 0;
  int shift = 0;
  while (p_ < end_) {
    const uint8_t r = *p_++;
    if (shift + 7 > 53 && ((r & 0x7f) >> (53 - shift)) != 0) {
      fail("integer out of range");
      return 0;
    }
    num |= static_cast<uint64_t>(r & 0x7f) << shift;
    shift += 7;
    if (r < 0x80) return num;
    if (shift > 53) {
      fail("integer out of range");
      return 0;
    }
  }
  fail("unexpected end of data");
  return 0;
}

// Uses the same 53-bit limit after the six value bits of the first byte. The sign is applied to
// the double, so a negative zero comes back as -0.0.
double Decoder::read_var_int() {
  if (p_ >= end_) {
    fail("unexpected end of data");
    return 0;
  }
  uint8_t r = *p_++;
  uint64_t num = r & 0x3f;
  int shift = 6;
  const double sign = (r & 0x40) ? -1.0 : 1.0;
  if ((r & 0x80) == 0) return sign * static_cast<double>(num);
  while (p_ < end_) {
    r = *p_++;
    if (shift + 7 > 53 && ((r & 0x7f) >> (53 - shift)) != 0) {
      fail("integer out of range");
      return 0;
    }
    num |= static_cast<uint64_t>(r & 0x7f) << shift;
    shift += 7;
    if (r < 0x80) return sign * static_cast<double>(num);
    if (shift > 53) {
      fail("integer out of range");
      return 0;
    }
  }
  fail("unexpected end of data");
  return 0;
}

std::span<const uint8_t> Decoder::read_var_bytes() {
  const uint64_t len = read_var_uint();
  if (!ok()) return {};
  // The length is checked against the remaining bytes first, so the span never runs past end_.
  if (len > static_cast<uint64_t>(end_ - p_)) {
    fail("byte array longer than the data");
    return {};
  }
  // The span points into the input buffer and stays valid only as long as that buffer does.
  std::span<const uint8_t> out(p_, static_cast<size_t>(len));
  p_ += len;
  return out;
}

// On failure read_var_bytes returns an empty span, so s is empty.
std::string Decoder::read_var_string() {
  auto bytes = read_var_bytes();
  std::string s(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (ok() && !is_valid_utf8(s)) {
    fail("string is not valid UTF-8");
    return {};
  }
  return s;
}

float Decoder::read_float32() {
  if (end_ - p_ < 4) {
    fail("unexpected end of data");
    return 0;
  }
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u = (u << 8) | *p_++;
  return std::bit_cast<float>(u);
}

double Decoder::read_float64() {
  if (end_ - p_ < 8) {
    fail("unexpected end of data");
    return 0;
  }
  uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u = (u << 8) | *p_++;
  return std::bit_cast<double>(u);
}

int64_t Decoder::read_bigint64() {
  if (end_ - p_ < 8) {
    fail("unexpected end of data");
    return 0;
  }
  uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u = (u << 8) | *p_++;
  return static_cast<int64_t>(u);
}

// Rejects counts that could not fit in the remaining bytes at min_bytes each, so reserve is never
// asked for more than the input could fill. Example: with 10 bytes left and min_bytes 2, the limit
// is 5.
uint64_t Decoder::read_count(size_t min_bytes) {
  const uint64_t n = read_var_uint();
  if (!ok()) return 0;
  if (min_bytes > 0 && n > remaining() / min_bytes) {
    fail("count larger than the data can hold");
    return 0;
  }
  return n;
}

Any Decoder::read_any() { return read_any_at(0); }

// depth grows by one for each array or object level; past kMaxAnyDepth the call fails instead of
// recursing.
Any Decoder::read_any_at(int depth) {
  if (depth > kMaxAnyDepth) {
    fail("value nested too deeply");
    return {};
  }
  const uint8_t tag = read_u8();
  if (!ok()) return {};
  switch (tag) {
    case 127: return Any();
    case 126: return Any::Null();
    case 125: return Any::Number(read_var_int());
    case 124: return Any::Number(read_float32());
    case 123: return Any::Number(read_float64());
    case 122: return Any::BigInt(read_bigint64());
    case 121: return Any::Bool(false);
    case 120: return Any::Bool(true);
    case 119: return Any::String(read_var_string());
    case 118: {
      // Each entry needs at least two bytes: a key length and a value tag.
      const uint64_t n = read_count(2);
      AnyObject entries;
      entries.reserve(n);
      for (uint64_t i = 0; i < n && ok(); ++i) {
        std::string key = read_var_string();
        Any v = read_any_at(depth + 1);
        entries.emplace_back(std::move(key), std::move(v));
      }
      // A failure partway through returns undefined rather than a partial object.
      return ok() ? Any::Object(std::move(entries)) : Any();
    }
    case 117: {
      const uint64_t n = read_count(1);
      AnyArray items;
      items.reserve(n);
      for (uint64_t i = 0; i < n && ok(); ++i) items.push_back(read_any_at(depth + 1));
      return ok() ? Any::Array(std::move(items)) : Any();
    }
    case 116: {
      auto b = read_var_bytes();
      return Any::Bytes(std::string(reinterpret_cast<const char*>(b.data()), b.size()));
    }
    default:
      fail("unknown value tag");
      return {};
  }
}

// Rejects overlong forms, surrogate code points, values above U+10FFFF and truncated sequences.
bool is_valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int n;
    uint32_t cp;
    if ((c & 0xe0) == 0xc0) { n = 1; cp = c & 0x1f; }
    else if ((c & 0xf0) == 0xe0) { n = 2; cp = c & 0x0f; }
    else if ((c & 0xf8) == 0xf0) { n = 3; cp = c & 0x07; }
    else return false;
    // n continuation bytes follow the lead byte, so n + 1 bytes must remain.
    if (end - p <= n) return false;
    for (int i = 1; i <= n; ++i) {
      if ((p[i] & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3f);
    }
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000)) return false;
    if (cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    p += n + 1;
  }
  return true;
}

// Counts lead bytes only. A four-byte sequence is a surrogate pair in UTF-16 and counts two. The
// input is taken to be valid UTF-8.
uint64_t utf16_length(std::string_view s) {
  uint64_t n = 0;
  for (unsigned char c : s) {
    if ((c & 0xc0) != 0x80) n += (c >= 0xf0) ? 2 : 1;
  }
  return n;
}

// Walks characters until off UTF-16 units are covered and returns the byte index. If off falls
// inside a pair, it stops before that character and sets *split_pair. Example: "a😀" with off 2
// returns byte 1 with a split. An offset past the end returns s.size().
size_t utf8_offset_of_utf16(std::string_view s, uint64_t off, bool* split_pair) {
  if (split_pair) *split_pair = false;
  size_t i = 0;
  uint64_t units = 0;
  while (i < s.size() && units < off) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c & 0xe0) == 0xc0 ? 2 : (c & 0xf0) == 0xe0 ? 3 : 4;
    const uint64_t u = len == 4 ? 2 : 1;
    if (units + u > off) {  // the offset splits this surrogate pair
      if (split_pair) *split_pair = true;
      return i;
    }
    units += u;
    i += len;
  }
  return i < s.size() ? i : s.size();
}

}  // namespace crdt
