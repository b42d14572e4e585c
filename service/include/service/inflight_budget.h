// The memory the process lets data in flight take, in all: request bodies,
// WebSocket frames being read, frames queued for sending and note changes
// waiting for their commit. Whoever holds a share gives it back; past the
// budget, new input waits or is refused and sockets that fall behind are
// dropped, so that many clients together cannot swell the process.
// Safe from any thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace scribbix::service {

class InflightBudget {
 public:
  explicit InflightBudget(size_t max) : max_(max) {}
  InflightBudget(const InflightBudget&) = delete;
  InflightBudget& operator=(const InflightBudget&) = delete;

  // Takes n bytes when they fit below `ceiling` (the whole budget by
  // default); false, taking nothing, otherwise.
  bool take(size_t n) { return take_below(n, max_); }
  bool take_below(size_t n, size_t ceiling) {
    ceiling = std::min(ceiling, max_);
    size_t used = used_.load(std::memory_order_relaxed);
    do {
      if (n > ceiling || used > ceiling - n) return false;
    } while (!used_.compare_exchange_weak(used, used + n, std::memory_order_relaxed));
    return true;
  }
  // The same, and `holder` (a person) holds at most `holder_cap` of it: one
  // person's many sockets cannot take the share everyone else reads with.
  bool take_for(const std::string& holder, size_t n, size_t holder_cap, size_t ceiling) {
    std::lock_guard lock(mu_);
    size_t& held = held_[holder];
    if (held + n > holder_cap || !take_below(n, ceiling)) {
      if (held == 0) held_.erase(holder);
      return false;
    }
    held += n;
    return true;
  }
  void give_for(const std::string& holder, size_t n) {
    {
      std::lock_guard lock(mu_);
      auto it = held_.find(holder);
      if (it != held_.end()) {
        it->second -= std::min(n, it->second);
        if (it->second == 0) held_.erase(it);
      }
    }
    give(n);
  }
  size_t held_by(const std::string& holder) const {
    std::lock_guard lock(mu_);
    auto it = held_.find(holder);
    return it == held_.end() ? 0 : it->second;
  }

  // For bytes that are in memory already and must be counted anyway.
  void force(size_t n) { used_.fetch_add(n, std::memory_order_relaxed); }
  void give(size_t n) {
    size_t used = used_.load(std::memory_order_relaxed);
    while (!used_.compare_exchange_weak(used, used - std::min(n, used), std::memory_order_relaxed)) {
    }
  }

  bool spent() const { return used_.load(std::memory_order_relaxed) >= max_; }
  size_t used() const { return used_.load(std::memory_order_relaxed); }
  size_t max() const { return max_; }

  // A frame to send, counted until its last holder (one socket's queue or
  // a room's many) lets it go: a frame sent to a whole room is one copy.
  std::shared_ptr<const std::string> frame(std::string data) {
    size_t n = data.size();
    force(n);
    return std::shared_ptr<const std::string>(new std::string(std::move(data)), [this, n](const std::string* s) {
      give(n);
      delete s;
    });
  }

 private:
  const size_t max_;
  std::atomic<size_t> used_{0};
  mutable std::mutex mu_;
  std::unordered_map<std::string, size_t> held_;
};

}  // namespace scribbix::service
