// Checks ID tokens on the network thread. Google's certificates are fetched
// off the thread, cached for as long as their answer allows, and fetched
// again early when a token names a key id the cache does not hold.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "service/id_token.h"
#include "service/network.h"
#include "service/worker_pool.h"

namespace scribbix::service {

struct KeyFetch {
  bool ok = false;
  std::string body;
  int64_t max_age = 0;  // seconds; 0 when the source said nothing
  std::string error;
};

class Authenticator {
 public:
  // `fetch` runs on the worker pool.
  Authenticator(EventLoop& loop, WorkerPool& workers, TokenPolicy policy, std::function<KeyFetch()> fetch);

  // `done` runs on the network thread, possibly before verify() returns.
  void verify(const std::string& token, std::function<void(const TokenCheck&)> done);

  const TokenPolicy& policy() const { return policy_; }

 private:
  void start_fetch();
  void finish_fetch(const KeyFetch& result);

  EventLoop& loop_;
  WorkerPool& workers_;
  TokenPolicy policy_;
  std::function<KeyFetch()> fetch_;
  std::shared_ptr<KeyRing> keys_;
  int64_t keys_expire_at_ = 0;
  int64_t last_fetch_at_ = 0;
  bool fetching_ = false;
  std::vector<std::pair<std::string, std::function<void(const TokenCheck&)>>> waiting_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The lifetime a Cache-Control header gives (its max-age), in seconds: 0 when
// it gives none, never more than a day (a certificate source saying
// otherwise, or a number too large for any integer, is clamped).
int64_t cache_max_age(const std::string& cache_control);
inline constexpr int64_t kMaxKeyAgeSeconds = 24 * 3600;

// Fetches the certificate document from an http(s) URL or reads it from a
// file. Blocking; defined with the network code.
KeyFetch fetch_keys(const std::string& source);

}  // namespace scribbix::service
