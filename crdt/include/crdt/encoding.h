// lib0's binary encoding, the base of every Yjs wire format: unsigned
// variable-length integers in 7-bit groups, signed ones with a sign bit in the
// first byte, length-prefixed byte arrays and UTF-8 strings, and the tagged
// "any" values.
//
// The Decoder never reads past its input and never allocates more than the
// input could describe: every failure is reported through ok()/error(), after
// which all reads return zero values.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crdt/any.h"

namespace crdt {

using Bytes = std::vector<uint8_t>;

// The largest integer a JavaScript number holds exactly; lib0 refuses more.
inline constexpr uint64_t kMaxSafeInteger = (uint64_t{1} << 53) - 1;

class Encoder {
 public:
  void write_u8(uint8_t b) { buf_.push_back(b); }
  void write_var_uint(uint64_t v);
  void write_var_int(double v);  // lib0 writeVarInt (sign bit, -0 kept)
  void write_bytes_raw(std::span<const uint8_t> bytes) { buf_.insert(buf_.end(), bytes.begin(), bytes.end()); }
  void write_var_bytes(std::span<const uint8_t> bytes);
  void write_var_string(std::string_view utf8);
  void write_float32(float f);
  void write_float64(double d);
  void write_bigint64(int64_t v);
  void write_any(const Any& value);

  void reserve(size_t n) { buf_.reserve(n); }
  const Bytes& bytes() const { return buf_; }
  Bytes take() { return std::move(buf_); }
  size_t size() const { return buf_.size(); }

 private:
  Bytes buf_;
};

class Decoder {
 public:
  explicit Decoder(std::span<const uint8_t> data) : p_(data.data()), end_(data.data() + data.size()) {}

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  void fail(std::string_view why);
  bool has_content() const { return ok() && p_ < end_; }
  const uint8_t* position() const { return p_; }
  size_t remaining() const { return ok() ? static_cast<size_t>(end_ - p_) : 0; }

  uint8_t read_u8();
  uint64_t read_var_uint();  // at most 2^53 - 1, as lib0
  double read_var_int();
  std::span<const uint8_t> read_var_bytes();
  std::string read_var_string();  // must be valid UTF-8
  float read_float32();
  double read_float64();
  int64_t read_bigint64();
  Any read_any();
  // A count of elements that each take at least min_bytes of the rest.
  uint64_t read_count(size_t min_bytes = 1);

 private:
  Any read_any_at(int depth);
  const uint8_t* p_;
  const uint8_t* end_;
  std::string error_;
};

// UTF-8 helpers. Text positions count UTF-16 code units, as JavaScript does.
bool is_valid_utf8(std::string_view s);
uint64_t utf16_length(std::string_view utf8);
// Byte offset in utf8 of the given UTF-16 offset. When the offset falls between
// the two halves of a surrogate pair, *split_pair is set and the offset of the
// pair's first byte is returned.
size_t utf8_offset_of_utf16(std::string_view utf8, uint64_t utf16_offset, bool* split_pair);

}  // namespace crdt
