// Certificates are fetched off the loop, shared by the tokens that wait for
// them, cached for their lifetime, and fetched early only for an unknown kid.
#include <gtest/gtest.h>

#include <atomic>

#include "fake_loop.h"
#include "service/authenticator.h"
#include "service/ids.h"
#include "test_keys.h"

namespace scribbix::service {
namespace {

using namespace testing;

class AuthenticatorTest : public ::testing::Test {
 protected:
  AuthenticatorTest() {
    policy_.project_id = kProject;
    document_ = nlohmann::json{{"k1", public_pem(key_.get())}}.dump();
  }
  std::unique_ptr<Authenticator> make() {
    return std::make_unique<Authenticator>(loop_, workers_, policy_, [this] {
      ++fetches_;
      KeyFetch f;
      f.ok = reachable_;
      f.body = document_;
      f.max_age = 3600;
      if (!reachable_) f.error = "unreachable";
      return f;
    });
  }
  // Verifies and waits for the answer.
  TokenCheck check(Authenticator& auth, const std::string& token) {
    std::optional<TokenCheck> out;
    auth.verify(token, [&out](const TokenCheck& c) { out = c; });
    EXPECT_TRUE(loop_.run_until([&] { return out.has_value(); }));
    return out.value_or(TokenCheck{});
  }
  std::string signed_token(const std::string& kid) { return make_token(key_.get(), kid, good_claims(now_ms() / 1000)); }

  FakeLoop loop_;
  WorkerPool workers_{1};
  TokenPolicy policy_;
  Key key_ = make_key();
  std::string document_;
  std::atomic<int> fetches_{0};
  std::atomic<bool> reachable_{true};
};

TEST_F(AuthenticatorTest, FetchesOnceAndCaches) {
  auto auth = make();
  // Two tokens waiting for the first fetch share it.
  std::optional<TokenCheck> a, b;
  auth->verify(signed_token("k1"), [&a](const TokenCheck& c) { a = c; });
  auth->verify(signed_token("k1"), [&b](const TokenCheck& c) { b = c; });
  ASSERT_TRUE(loop_.run_until([&] { return a && b; }));
  EXPECT_TRUE(a->ok) << a->reason;
  EXPECT_TRUE(b->ok) << b->reason;
  EXPECT_TRUE(check(*auth, signed_token("k1")).ok);
  EXPECT_EQ(fetches_, 1);
  // An unknown kid just after a fetch does not fetch again.
  EXPECT_FALSE(check(*auth, signed_token("k9")).ok);
  EXPECT_EQ(fetches_, 1);
}

TEST_F(AuthenticatorTest, UnreachableCertificatesRefuseWithoutHanging) {
  reachable_ = false;
  auto auth = make();
  auto c = check(*auth, signed_token("k1"));
  EXPECT_FALSE(c.ok);
  EXPECT_EQ(fetches_, 1);
  // Unsigned tokens never need the certificates, and pass only in emulator mode.
  std::string unsigned_token = make_token(nullptr, "", good_claims(now_ms() / 1000), "none");
  EXPECT_FALSE(check(*auth, unsigned_token).ok);
  policy_.emulator = true;
  auto emulator = make();
  EXPECT_TRUE(check(*emulator, unsigned_token).ok);
  EXPECT_EQ(fetches_, 1);
}

TEST(CacheMaxAgeTest, ReadsAndClampsTheLifetime) {
  struct Case {
    const char* header;
    int64_t seconds;
  };
  const Case cases[] = {
      {"public, max-age=19977, must-revalidate, no-transform", 19977},
      {"Max-Age = 60", 60},
      {"max-age=\"120\"", 120},
      {"no-cache", 0},
      {"max-age=", 0},
      {"max-age=-5", 0},
      {"s-maxage=10, max-age=99999999999999999999", kMaxKeyAgeSeconds},
      {"max-age=999999999999999999999999999999999999999999", kMaxKeyAgeSeconds},
  };
  for (auto& tc : cases) EXPECT_EQ(cache_max_age(tc.header), tc.seconds) << tc.header;
}

}  // namespace
}  // namespace scribbix::service
