/*
 * Verifies ID tokens, fetching the signing key set in the background when needed. verify either
 * checks a token at once with the keys in hand, or parks it in waiting_ and starts a fetch unless
 * one is already running. start_fetch runs fetch_ on the worker pool and posts the result back to
 * the event loop. finish_fetch then installs the new KeyRing, sets its expiry and checks every
 * parked token. The posted step holds alive_ only through a weak pointer, so a result that arrives
 * after the Authenticator is gone is dropped.
 */
#include "service/authenticator.h"

#include <algorithm>

#include <spdlog/spdlog.h>

#include "service/ids.h"
#include "service/workspace_rules.h"

namespace scribbix::service {

namespace {
constexpr int64_t kDefaultMaxAge = 3600;   // when the source gives no lifetime
constexpr int64_t kMinRefetchGap = 30;     // seconds between fetches for unknown key ids
constexpr int64_t kFailedRetryGap = 10;    // seconds before retrying a failed fetch
}  // namespace

// Finds the first max-age directive whose '=' and digits parse, ignoring case and allowing blanks
// around '=' and an opening quote. For example, "Public, MAX-AGE = \"600\"" gives 600, and
// "max-agex, max-age=60" skips the first hit and gives 60. Digits are clamped to kMaxKeyAgeSeconds
// as they accumulate, so long numbers cannot overflow. A result of 0 means there was no usable
// directive.
int64_t cache_max_age(const std::string& cache_control) {
  std::string lower = lower_ascii(cache_control);
  for (size_t at = lower.find("max-age"); at != std::string::npos; at = lower.find("max-age", at + 1)) {
    size_t i = at + 7;
    while (i < lower.size() && (lower[i] == ' ' || lower[i] == '\t')) ++i;
    if (i >= lower.size() || lower[i] != '=') continue;
    ++i;
    while (i < lower.size() && (lower[i] == ' ' || lower[i] == '\t')) ++i;
    if (i < lower.size() && lower[i] == '"') ++i;
    if (i >= lower.size() || lower[i] < '0' || lower[i] > '9') continue;
    int64_t value = 0;
    for (; i < lower.size() && lower[i] >= '0' && lower[i] <= '9'; ++i)
      value = std::min<int64_t>(value * 10 + (lower[i] - '0'), kMaxKeyAgeSeconds);
    return value;
  }
  return 0;
}

Authenticator::Authenticator(EventLoop& loop, WorkerPool& workers, TokenPolicy policy,
                             std::function<KeyFetch()> fetch)
    : loop_(loop), workers_(workers), policy_(std::move(policy)), fetch_(std::move(fetch)) {}

void Authenticator::verify(const std::string& token, std::function<void(const TokenCheck&)> done) {
  const int64_t now = now_ms() / 1000;
  std::string alg = token_algorithm(token);
  // Unsigned emulator tokens (and tokens that are not RS256 at all) need no keys.
  if (alg != "RS256") {
    done(verify_id_token(token, policy_, nullptr, now));
    return;
  }
  std::string kid = token_key_id(token);
  // A key set is fresh when it exists and has not expired. may_fetch waits kMinRefetchGap (30 s)
  // after the last fetch when keys exist, but only kFailedRetryGap (10 s) while none has been
  // loaded.
  bool fresh = keys_ && now < keys_expire_at_;
  bool known = keys_ && keys_->key(kid);
  bool may_fetch = now - last_fetch_at_ >= (keys_ ? kMinRefetchGap : kFailedRetryGap);
  // A fresh set answers at once when it holds the kid, or when the kid is unknown but a refetch is
  // too soon. For example, a new kid seen 20 s after a fetch is checked against the current set
  // and refused as unknown.
  if (fresh && (known || !may_fetch)) {
    done(verify_id_token(token, policy_, keys_.get(), now));
    return;
  }
  // Expired or missing keys with no fetch allowed yet are used as they are rather than waiting.
  // verify_id_token refuses RS256 when keys_ is null.
  if (!fetching_ && !may_fetch) {
    done(verify_id_token(token, policy_, keys_.get(), now));
    return;
  }
  // Otherwise the token joins any running fetch, so one fetch serves a whole burst of requests.
  waiting_.emplace_back(token, std::move(done));
  if (!fetching_) start_fetch();
}

void Authenticator::start_fetch() {
  fetching_ = true;
  // Stamped at the start, so a slow or failing fetch still counts toward the refetch gap.
  last_fetch_at_ = now_ms() / 1000;
  std::weak_ptr<bool> alive = alive_;
  workers_.submit([this, alive, fetch = fetch_] {
    KeyFetch result = fetch();
    loop_.post([this, alive, result = std::move(result)] {
      if (alive.expired()) return;
      finish_fetch(result);
    });
  });
}

void Authenticator::finish_fetch(const KeyFetch& result) {
  fetching_ = false;
  const int64_t now = now_ms() / 1000;
  // A failed fetch or an unparsable body leaves the previous keys_ and keys_expire_at_ in place.
  // Parked tokens are still checked below with whatever keys remain.
  if (result.ok) {
    std::string error;
    if (auto ring = KeyRing::parse(result.body, &error)) {
      keys_ = std::make_shared<KeyRing>(std::move(*ring));
      // A lifetime of 0 (no max-age) falls back to kDefaultMaxAge, 3600 s; larger lifetimes are
      // capped at kMaxKeyAgeSeconds.
      int64_t max_age = result.max_age > 0 ? std::min(result.max_age, kMaxKeyAgeSeconds) : kDefaultMaxAge;
      keys_expire_at_ = now + max_age;
      spdlog::info("token keys loaded: {} keys, valid for {} s", keys_->size(), keys_expire_at_ - now);
    } else {
      spdlog::warn("token keys unusable: {}", error);
    }
  } else {
    spdlog::warn("token keys could not be fetched: {}", result.error);
  }
  // waiting_ is emptied before the callbacks run, so any verify they trigger queues onto a new
  // list instead of the one being walked.
  auto waiting = std::move(waiting_);
  waiting_.clear();
  for (auto& [token, done] : waiting) done(verify_id_token(token, policy_, keys_.get(), now));
}

}  // namespace scribbix::service
