// ID token checks against keys made here: a token passes only with a good
// RS256 signature by a known key and every claim in order.
#include <gtest/gtest.h>

#include <functional>

#include "test_keys.h"

namespace scribbix::service {
namespace {

using namespace testing;

class IdTokenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nlohmann::json doc{{"kid-cert", certificate_pem(key_.get())}, {"kid-pub", public_pem(other_.get())}};
    std::string error;
    auto ring = KeyRing::parse(doc.dump(), &error);
    ASSERT_TRUE(ring) << error;
    ring_ = std::move(*ring);
    policy_.project_id = kProject;
  }
  TokenCheck check(const std::string& token, bool emulator = false) {
    TokenPolicy p = policy_;
    p.emulator = emulator;
    return verify_id_token(token, p, &ring_, kNow);
  }

  Key key_ = make_key();
  Key other_ = make_key();
  Key stranger_ = make_key();
  KeyRing ring_;
  TokenPolicy policy_;
};

TEST_F(IdTokenTest, AcceptsAGoodTokenAndReadsTheIdentity) {
  auto c = check(make_token(key_.get(), "kid-cert", good_claims()));
  ASSERT_TRUE(c.ok) << c.reason;
  EXPECT_EQ(c.identity.uid, "user-1");
  EXPECT_EQ(c.identity.email, "ada@example.com");
  EXPECT_TRUE(c.identity.email_verified);
  EXPECT_EQ(c.identity.name, "Ada");
  EXPECT_EQ(c.identity.picture, "https://example.com/ada.png");
  EXPECT_EQ(c.identity.sign_in_provider, "google.com");
  EXPECT_EQ(c.identity.expires_at, kNow + 3600);
  // A key published as a bare public key works too.
  EXPECT_TRUE(check(make_token(other_.get(), "kid-pub", good_claims())).ok);
  // An exp past any integer is clamped: the connection still ends.
  auto claims = good_claims();
  claims["exp"] = 1e300;
  auto far = check(make_token(key_.get(), "kid-cert", claims));
  ASSERT_TRUE(far.ok) << far.reason;
  EXPECT_LE(far.identity.expires_at, kNow + 24 * 3600);
}

TEST_F(IdTokenTest, RefusesBadClaims) {
  struct Case {
    const char* what;
    std::function<void(nlohmann::json&)> change;
  };
  const Case cases[] = {
      {"expired", [](auto& c) { c["exp"] = kNow - 1; }},
      {"expiring now", [](auto& c) { c["exp"] = kNow; }},
      {"no exp", [](auto& c) { c.erase("exp"); }},
      {"wrong audience", [](auto& c) { c["aud"] = "other-project"; }},
      {"audience list", [](auto& c) { c["aud"] = nlohmann::json::array({kProject}); }},
      {"wrong issuer", [](auto& c) { c["iss"] = "https://securetoken.google.com/other"; }},
      {"issued in the future", [](auto& c) { c["iat"] = kNow + 600; }},
      {"issued beyond any integer", [](auto& c) { c["iat"] = 1e300; }},
      {"expired beyond any integer", [](auto& c) { c["exp"] = -1e300; }},
      {"auth_time in the future", [](auto& c) { c["auth_time"] = kNow + 600; }},
      {"no auth_time", [](auto& c) { c.erase("auth_time"); }},
      {"empty subject", [](auto& c) { c["sub"] = ""; }},
      {"long subject", [](auto& c) { c["sub"] = std::string(129, 'x'); }},
  };
  for (auto& tc : cases) {
    auto claims = good_claims();
    tc.change(claims);
    auto c = check(make_token(key_.get(), "kid-cert", claims));
    EXPECT_FALSE(c.ok) << tc.what;
    // The same claims fail in emulator mode too: only the signature is waived there.
    EXPECT_FALSE(check(make_token(nullptr, "", claims, "none"), true).ok) << tc.what << " (emulator)";
  }
  // A little clock skew is tolerated for iat.
  auto claims = good_claims();
  claims["iat"] = kNow + 30;
  EXPECT_TRUE(check(make_token(key_.get(), "kid-cert", claims)).ok);
}

TEST_F(IdTokenTest, RefusesBadSignaturesAndKeys) {
  auto claims = good_claims();
  // Signed by a key that is not published under that kid.
  EXPECT_FALSE(check(make_token(stranger_.get(), "kid-cert", claims)).ok);
  EXPECT_FALSE(check(make_token(other_.get(), "kid-cert", claims)).ok);
  // Unknown or missing key id.
  EXPECT_FALSE(check(make_token(key_.get(), "kid-unknown", claims)).ok);
  EXPECT_FALSE(check(make_token(key_.get(), "", claims)).ok);
  // Payload changed after signing.
  std::string token = make_token(key_.get(), "kid-cert", claims);
  auto parts_end = token.find('.', token.find('.') + 1);
  claims["sub"] = "someone-else";
  std::string forged = token.substr(0, token.find('.') + 1) + base64url_encode(claims.dump()) + token.substr(parts_end);
  EXPECT_FALSE(check(forged).ok);
  // Signature cut short, and garbage.
  EXPECT_FALSE(check(token.substr(0, token.size() - 4)).ok);
  EXPECT_FALSE(check("not-a-token").ok);
  EXPECT_FALSE(check("a.b.c.d").ok);
  EXPECT_FALSE(check("").ok);
  // No keys at all.
  EXPECT_FALSE(verify_id_token(token, policy_, nullptr, kNow).ok);
}

TEST_F(IdTokenTest, UnsignedTokensPassOnlyInEmulatorMode) {
  std::string unsigned_token = make_token(nullptr, "", good_claims(), "none");
  EXPECT_FALSE(check(unsigned_token, false).ok);
  auto c = check(unsigned_token, true);
  EXPECT_TRUE(c.ok) << c.reason;
  // "Unsigned" means no signature at all.
  EXPECT_FALSE(check(unsigned_token + "x", true).ok);
  // Other algorithms never pass, emulator or not.
  std::string hs = make_token(nullptr, "kid-cert", good_claims(), "HS256");
  EXPECT_FALSE(check(hs, false).ok);
  EXPECT_FALSE(check(hs, true).ok);
  // A signed token is still checked properly in emulator mode.
  EXPECT_FALSE(check(make_token(stranger_.get(), "kid-cert", good_claims()), true).ok);
}

TEST(KeyRingTest, RefusesDocumentsWithoutKeys) {
  std::string error;
  EXPECT_FALSE(KeyRing::parse("not json", &error));
  EXPECT_FALSE(KeyRing::parse("[]", &error));
  EXPECT_FALSE(KeyRing::parse(R"({"a":"-----BEGIN CERTIFICATE-----\nbroken\n-----END CERTIFICATE-----\n"})", &error));
  EXPECT_FALSE(error.empty());
}

TEST(Base64UrlTest, RoundTripsAndRefusesBadInput) {
  for (const std::string& s : std::vector<std::string>{"", "f", "fo", "foo", "foob", "fooba", "foobar", std::string("\xff\xfe\x00\x01", 4)})
    EXPECT_EQ(base64url_decode(base64url_encode(s)), s);
  EXPECT_FALSE(base64url_decode("a+b/"));
  EXPECT_FALSE(base64url_decode("abcde"));
}

}  // namespace
}  // namespace scribbix::service
