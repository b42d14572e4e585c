/*
 * Verifies Firebase ID tokens, which are JWTs split into three dot-separated base64url parts. The
 * header and payload must decode to JSON objects. An RS256 token's signature is checked with the
 * public key that a KeyRing holds under the header's kid; KeyRing::parse builds that map from a
 * JSON object of PEM texts. Emulator mode instead accepts alg "none" with an empty signature. The
 * audience, issuer, subject and time claims are then checked against TokenPolicy, and the claims
 * fill the returned Identity.
 */
#include "service/id_token.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdint>

#include <nlohmann/json.hpp>

namespace scribbix::service {

namespace {

// This is the URL-safe alphabet, so '+' and '/' are rejected.
int b64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

struct Parts {
  std::string_view header, payload, signature;
};

std::optional<Parts> split(std::string_view token) {
  auto a = token.find('.');
  if (a == std::string_view::npos) return std::nullopt;
  auto b = token.find('.', a + 1);
  // Exactly two dots are required, so "a.b" and "a.b.c.d" are refused. Parts may be empty, as an
  // unsigned emulator token's signature is.
  if (b == std::string_view::npos || token.find('.', b + 1) != std::string_view::npos) return std::nullopt;
  return Parts{token.substr(0, a), token.substr(a + 1, b - a - 1), token.substr(b + 1)};
}

std::optional<nlohmann::json> decode_object(std::string_view part) {
  auto text = base64url_decode(part);
  if (!text) return std::nullopt;
  // Parsed with exceptions off, so bad base64url, bad JSON or a non-object all come back as
  // nullopt.
  auto j = nlohmann::json::parse(*text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

// Reads a header field without any signature check. An empty string stands for a missing field or
// an unreadable token.
std::string header_field(std::string_view token, const char* name) {
  auto parts = split(token);
  if (!parts) return {};
  auto header = decode_object(parts->header);
  if (!header) return {};
  auto it = header->find(name);
  return it != header->end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::shared_ptr<EVP_PKEY> read_key(const std::string& pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                BIO_free);
  if (!bio) return nullptr;
  // Accepts either an X.509 certificate, from which the public key is taken, or a bare PEM public
  // key.
  if (pem.find("BEGIN CERTIFICATE") != std::string::npos) {
    std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr),
                                                     X509_free);
    if (!cert) return nullptr;
    EVP_PKEY* key = X509_get_pubkey(cert.get());
    // X509_get_pubkey returns its own reference, so the key outlives the certificate freed on
    // return.
    return key ? std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free) : nullptr;
  }
  EVP_PKEY* key = PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr);
  return key ? std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free) : nullptr;
}

bool rs256_valid(EVP_PKEY* key, std::string_view signed_part, const std::string& signature) {
  // Non-RSA keys are refused, so a kid that maps to another key type cannot pass as RS256.
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx) return false;
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) != 1) return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size()) == 1;
}

TokenCheck refuse(std::string reason) {
  TokenCheck c;
  c.reason = std::move(reason);
  return c;
}

std::optional<int64_t> integer_claim(const nlohmann::json& payload, const char* name) {
  auto it = payload.find(name);
  if (it == payload.end() || !it->is_number()) return std::nullopt;
  // Casting a double beyond int64's range is undefined: clamp it first.
  double v = it->get<double>();
  // Values at or past ±9.2e18 are pinned to the int64 limits, so 1e30 becomes INT64_MAX. Fractions
  // are truncated toward zero, so 1700000000.9 reads as 1700000000.
  if (!(v > -9.2e18)) return INT64_MIN;
  if (!(v < 9.2e18)) return INT64_MAX;
  return static_cast<int64_t>(v);
}

std::string string_claim(const nlohmann::json& j, const char* name) {
  auto it = j.find(name);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::optional<std::string> base64url_decode(std::string_view in) {
  while (!in.empty() && in.back() == '=') in.remove_suffix(1);
  // Padding is optional and stripped first. A length of 1 mod 4 cannot hold a whole byte, so it is
  // refused.
  if (in.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(in.size() * 3 / 4);
  uint32_t acc = 0;
  int bits = 0;
  for (char c : in) {
    int v = b64_value(c);
    if (v < 0) return std::nullopt;
    // Each symbol adds 6 bits, and a byte is emitted whenever 8 are pending. Leftover bits under 8
    // are dropped, so "TWE" (18 bits) gives the two bytes "Ma".
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xff));
    }
  }
  return out;
}

std::string base64url_encode(std::string_view in) {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : in) {
    acc = (acc << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out.push_back(kChars[(acc >> bits) & 63]);
    }
  }
  // The output is unpadded: 2 or 4 leftover bits are shifted up to a full symbol, so "M" encodes
  // as "TQ".
  if (bits > 0) out.push_back(kChars[(acc << (6 - bits)) & 63]);
  return out;
}

std::optional<KeyRing> KeyRing::parse(const std::string& json_text, std::string* error) {
  auto doc = nlohmann::json::parse(json_text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    if (error) *error = "certificate document is not a JSON object";
    return std::nullopt;
  }
  KeyRing ring;
  for (auto& [kid, pem] : doc.items()) {
    // Entries that are not strings or hold no readable key are skipped; parsing fails only when no
    // usable key is left.
    if (!pem.is_string()) continue;
    if (auto key = read_key(pem.get<std::string>())) ring.keys_[kid] = std::move(key);
  }
  if (ring.keys_.empty()) {
    if (error) *error = "certificate document holds no usable key";
    return std::nullopt;
  }
  return ring;
}

EVP_PKEY* KeyRing::key(const std::string& kid) const {
  auto it = keys_.find(kid);
  return it == keys_.end() ? nullptr : it->second.get();
}

std::string token_key_id(std::string_view token) { return header_field(token, "kid"); }
std::string token_algorithm(std::string_view token) { return header_field(token, "alg"); }

TokenCheck verify_id_token(std::string_view token, const TokenPolicy& policy, const KeyRing* keys, int64_t now) {
  if (token.empty()) return refuse("no token");
  // Length is capped before any decoding work.
  if (token.size() > 16384) return refuse("token too long");
  auto parts = split(token);
  if (!parts) return refuse("not a JWT");
  auto header = decode_object(parts->header);
  auto payload = decode_object(parts->payload);
  if (!header || !payload) return refuse("undecodable JWT");

  std::string alg = string_claim(*header, "alg");
  if (alg == "RS256") {
    std::string kid = string_claim(*header, "kid");
    if (kid.empty()) return refuse("no kid");
    EVP_PKEY* key = keys ? keys->key(kid) : nullptr;
    if (!key) return refuse("unknown kid");
    auto signature = base64url_decode(parts->signature);
    if (!signature) return refuse("undecodable signature");
    // The signature covers the header and payload text as sent, joined by their dot, not a
    // re-encoding of them.
    std::string_view signed_part = token.substr(0, parts->header.size() + 1 + parts->payload.size());
    if (!rs256_valid(key, signed_part, *signature)) return refuse("bad signature");
  } else if (!(policy.emulator && alg == "none" && parts->signature.empty())) {
    return refuse("algorithm " + (alg.empty() ? std::string("missing") : alg) + " not accepted");
  }

  const auto& p = *payload;
  auto aud = p.find("aud");
  // aud must be a single string equal to the project id; an array form is refused.
  if (aud == p.end() || !aud->is_string() || aud->get<std::string>() != policy.project_id)
    return refuse("wrong audience");
  if (string_claim(p, "iss") != "https://securetoken.google.com/" + policy.project_id) return refuse("wrong issuer");
  std::string sub = string_claim(p, "sub");
  if (sub.empty() || sub.size() > 128) return refuse("bad subject");
  auto exp = integer_claim(p, "exp");
  // An exp equal to now already counts as expired, while iat and auth_time may run up to
  // policy.clock_skew seconds ahead. With now 1000 and skew 60, iat 1060 passes and 1061 is
  // refused.
  if (!exp || *exp <= now) return refuse("expired");
  auto iat = integer_claim(p, "iat");
  if (!iat || *iat > now + policy.clock_skew) return refuse("issued in the future");
  auto auth_time = integer_claim(p, "auth_time");
  if (!auth_time || *auth_time > now + policy.clock_skew) return refuse("authenticated in the future");

  TokenCheck c;
  c.ok = true;
  c.identity.uid = sub;
  std::string email = string_claim(p, "email");
  // Only ASCII letters are lowercased; other bytes are kept as they are.
  for (auto& ch : email)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  c.identity.email = email;
  auto verified = p.find("email_verified");
  // Only a JSON true marks the email verified; a string "true" does not.
  c.identity.email_verified = verified != p.end() && verified->is_boolean() && verified->get<bool>();
  c.identity.name = string_claim(p, "name");
  c.identity.picture = string_claim(p, "picture");
  if (auto fb = p.find("firebase"); fb != p.end() && fb->is_object())
    c.identity.sign_in_provider = string_claim(*fb, "sign_in_provider");
  // Real tokens live an hour; a far-off (or absurd) exp must not overflow
  // the socket timers that follow it.
  c.identity.expires_at = std::min<int64_t>(*exp, now + 24 * 3600);
  return c;
}

}  // namespace scribbix::service
