// RSA keys, certificates and signed tokens made in the test.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "service/id_token.h"

namespace scribbix::service::testing {

// A fixed clock for the tests; good_claims derives iat, auth_time and exp from it.
inline constexpr int64_t kNow = 1'800'000'000;
inline const char* const kProject = "demo-scribbix";

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// A fresh 2048-bit RSA key held by the unique_ptr and freed with EVP_PKEY_free.
inline Key make_key() { return Key(EVP_RSA_gen(2048), EVP_PKEY_free); }

// Copies the memory BIO's bytes into a string and frees the BIO, so callers pass in a BIO they no
// longer use.
inline std::string bio_text(BIO* bio) {
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<size_t>(n));
  BIO_free(bio);
  return out;
}

inline std::string public_pem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PUBKEY(bio, key);
  return bio_text(bio);
}

// A self-signed certificate, the form Google publishes its keys in.
inline std::string certificate_pem(EVP_PKEY* key) {
  X509* cert = X509_new();
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // Valid from now for one hour; the subject also serves as issuer and key signs it, which makes
  // it self-signed.
  X509_gmtime_adj(X509_getm_notBefore(cert), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("test"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509_sign(cert, key, EVP_sha256());
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  X509_free(cert);
  return bio_text(bio);
}

// Two passes: the first DigestSign call, with a null buffer, reports the maximum length. The
// second writes the signature and its final length, and the resize applies that length.
inline std::string sign(EVP_PKEY* key, const std::string& data) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key);
  size_t len = 0;
  EVP_DigestSign(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  std::string sig(len, '\0');
  EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                 reinterpret_cast<const unsigned char*>(data.data()), data.size());
  EVP_MD_CTX_free(ctx);
  sig.resize(len);
  return sig;
}

// Issued 10 seconds before now, signed in 100 seconds before, expiring an hour after; iss and aud
// both name kProject.
inline nlohmann::json good_claims(int64_t now = kNow) {
  return {{"iss", std::string("https://securetoken.google.com/") + kProject},
          {"aud", kProject},
          {"sub", "user-1"},
          {"iat", now - 10},
          {"auth_time", now - 100},
          {"exp", now + 3600},
          {"email", "Ada@Example.com"},
          {"email_verified", true},
          {"name", "Ada"},
          {"picture", "https://example.com/ada.png"},
          {"firebase", {{"sign_in_provider", "google.com"}}}};
}

// Builds header, claims and signature as base64url segments joined by dots; an empty kid leaves
// the header without one.
inline std::string make_token(EVP_PKEY* key, const std::string& kid, const nlohmann::json& claims,
                       const std::string& alg = "RS256") {
  nlohmann::json header{{"alg", alg}, {"typ", "JWT"}};
  if (!kid.empty()) header["kid"] = kid;
  std::string signed_part = base64url_encode(header.dump()) + "." + base64url_encode(claims.dump());
  // With a null key the signature segment is the encoding of an empty string.
  std::string sig = key ? sign(key, signed_part) : std::string();
  return signed_part + "." + base64url_encode(sig);
}

}  // namespace scribbix::service::testing
