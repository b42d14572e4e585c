// Caps on open connections, in total and per client address, so that one
// address cannot take every descriptor (or every slot) of the process.
// Network thread only.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

namespace scribbix::service {

class ConnectionLimits {
 public:
  // 0 means no cap.
  ConnectionLimits(size_t max_total, size_t max_per_address)
      : max_total_(max_total), max_per_address_(max_per_address) {}

  // Counts a new connection from `address`; false, counting nothing, when
  // either cap is reached.
  bool admit(const std::string& address) {
    if (max_total_ && total_ >= max_total_) return false;
    size_t& n = per_address_[address];
    if (max_per_address_ && n >= max_per_address_) {
      if (n == 0) per_address_.erase(address);
      return false;
    }
    ++n;
    ++total_;
    return true;
  }
  void release(const std::string& address) {
    auto it = per_address_.find(address);
    if (it == per_address_.end()) return;
    if (--it->second == 0) per_address_.erase(it);
    --total_;
  }

  size_t total() const { return total_; }
  size_t from(const std::string& address) const {
    auto it = per_address_.find(address);
    return it == per_address_.end() ? 0 : it->second;
  }

 private:
  size_t max_total_;
  size_t max_per_address_;
  size_t total_ = 0;
  std::unordered_map<std::string, size_t> per_address_;
};

}  // namespace scribbix::service
