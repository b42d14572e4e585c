/*
 * Converts between hex text and bytes, so tests can write byte fixtures and compare encodings as
 * readable strings.
 */
#pragma once

#include <string>
#include <vector>

#include "crdt/encoding.h"

namespace crdt::testing {

// Reads two digits per byte; an odd final digit is dropped.
inline Bytes hex(const std::string& h) {
  Bytes out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return out;
}

inline std::string to_hex(const Bytes& b) {
  static const char* k = "0123456789abcdef";
  std::string s;
  for (uint8_t c : b) {
    s.push_back(k[c >> 4]);
    s.push_back(k[c & 15]);
  }
  return s;
}

}  // namespace crdt::testing
