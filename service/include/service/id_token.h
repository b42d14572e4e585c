// Verification of Firebase ID tokens, as Firebase's server SDKs do it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "service/records.h"

typedef struct evp_pkey_st EVP_PKEY;

namespace scribbix::service {

// Public keys by key id, from Google's certificate document (a JSON object of
// kid -> PEM certificate; PEM public keys are taken as well).
class KeyRing {
 public:
  // Gives nothing, and the reason in `error`, when the document holds no usable key.
  static std::optional<KeyRing> parse(const std::string& json_text, std::string* error);

  EVP_PKEY* key(const std::string& kid) const;
  size_t size() const { return keys_.size(); }

 private:
  std::map<std::string, std::shared_ptr<EVP_PKEY>> keys_;
};

struct TokenPolicy {
  std::string project_id;
  // True only when FIREBASE_AUTH_EMULATOR_HOST is set: unsigned tokens pass
  // the signature check (every claim is still checked).
  bool emulator = false;
  int64_t clock_skew = 60;  // seconds allowed for iat and auth_time
};

struct TokenCheck {
  bool ok = false;
  Identity identity;
  std::string reason;  // for logs; never contains the token
};

// The `kid` of the token's header, or empty.
std::string token_key_id(std::string_view token);
// The `alg` of the token's header, or empty.
std::string token_algorithm(std::string_view token);

// `keys` may be null when none could be had; signed tokens then fail.
TokenCheck verify_id_token(std::string_view token, const TokenPolicy& policy, const KeyRing* keys, int64_t now);

// base64url without padding, as JWTs use it.
std::optional<std::string> base64url_decode(std::string_view in);
std::string base64url_encode(std::string_view in);

}  // namespace scribbix::service
