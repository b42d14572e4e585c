// A JavaScript-like value: what lib0's "any" encoding carries and what JSON text
// parses into. Objects keep their keys in insertion order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace crdt {

class Any;
using AnyArray = std::vector<Any>;
using AnyObject = std::vector<std::pair<std::string, Any>>;

class Any {
 public:
  enum class Type : uint8_t { kUndefined, kNull, kBool, kNumber, kBigInt, kString, kBytes, kArray, kObject };

  Any() = default;  // undefined
  static Any Null() { Any a; a.type_ = Type::kNull; return a; }
  static Any Bool(bool b) { Any a; a.type_ = Type::kBool; a.b_ = b; return a; }
  static Any Number(double d) { Any a; a.type_ = Type::kNumber; a.num_ = d; return a; }
  static Any BigInt(int64_t v) { Any a; a.type_ = Type::kBigInt; a.big_ = v; return a; }
  static Any String(std::string s) { Any a; a.type_ = Type::kString; a.str_ = std::move(s); return a; }
  static Any Bytes(std::string bytes) { Any a; a.type_ = Type::kBytes; a.str_ = std::move(bytes); return a; }
  static Any Array(AnyArray items);
  static Any Object(AnyObject entries);

  Type type() const { return type_; }
  bool is_undefined() const { return type_ == Type::kUndefined; }
  bool is_null() const { return type_ == Type::kNull; }
  bool is_string() const { return type_ == Type::kString; }
  bool is_number() const { return type_ == Type::kNumber; }
  bool is_bool() const { return type_ == Type::kBool; }
  bool is_array() const { return type_ == Type::kArray; }
  bool is_object() const { return type_ == Type::kObject; }

  bool as_bool() const { return b_; }
  double as_number() const { return num_; }
  int64_t as_bigint() const { return big_; }
  // String text (UTF-8) or raw bytes.
  const std::string& as_string() const { return str_; }
  const AnyArray& as_array() const;
  const AnyObject& as_object() const;

  // Member of an object, or nullptr.
  const Any* get(std::string_view key) const;

  bool operator==(const Any& other) const;

 private:
  Type type_ = Type::kUndefined;
  bool b_ = false;
  double num_ = 0;
  int64_t big_ = 0;
  std::string str_;
  std::shared_ptr<const AnyArray> arr_;
  std::shared_ptr<const AnyObject> obj_;
};

// JSON text as JavaScript's JSON.stringify writes it (undefined members are
// dropped, undefined array slots become null, byte arrays become objects of
// indices, non-finite numbers become null).
std::string to_json(const Any& value);

// JavaScript's Number-to-String conversion (shortest round trip).
std::string js_number_to_string(double d);

// JavaScript's String(value): what template literals and "+" produce.
std::string js_to_string(const Any& value);

}  // namespace crdt

#include "crdt/status.h"

namespace crdt {
// Parses JSON text (as JSON.parse does; nesting is bounded).
Result<Any> parse_json(std::string_view text);
}  // namespace crdt
