/*
 * Makes random identifiers from 62 letters and digits with OpenSSL's RAND_bytes, and reads the
 * wall clock in milliseconds since the Unix epoch.
 */
#include "service/ids.h"

#include <openssl/rand.h>

#include <chrono>
#include <stdexcept>

namespace scribbix::service {

namespace {
constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
}

std::string random_id(size_t length) {
  std::string out;
  out.reserve(length);
  unsigned char buf[64];
  while (out.size() < length) {
    if (RAND_bytes(buf, sizeof buf) != 1) throw std::runtime_error("no random bytes");
    for (unsigned char b : buf) {
      // 248 is 4 × 62, so bytes 0 to 247 map four to each symbol and the rest are thrown away.
      if (b >= 248) continue;  // keeps every symbol equally likely
      out.push_back(kAlphabet[b % 62]);
      if (out.size() == length) break;
    }
  }
  return out;
}

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace scribbix::service
