// Counters for GET /metrics (Prometheus text format). Updated on the network
// thread; the storage figures are read from the storage thread's atomics.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace scribbix::service {

class Metrics {
 public:
  void request_done(const std::string& route, int status, double seconds);
  void http_connection(int delta) { http_connections_ += delta; }
  void socket_open(const std::string& kind);
  void socket_closed(const std::string& kind);
  void socket_message(const std::string& kind) { socket_messages_[kind]++; }
  // A directory operation answered, `seconds` after it arrived.
  void op_done(bool applied, double seconds);
  void error(const std::string& what) { errors_[what]++; }
  void storage_figures(uint64_t batches, uint64_t jobs, uint64_t queued) {
    storage_batches_ = batches;
    storage_jobs_ = jobs;
    storage_queue_ = queued;
  }

  std::string render() const;

  static constexpr std::array<double, 12> kBuckets = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                                      0.05,   0.1,   0.25,   0.5,   1,    2.5};

 private:
  struct Histogram {
    std::array<uint64_t, kBuckets.size()> counts{};
    uint64_t count = 0;
    double sum = 0;
    void add(double seconds);
  };
  std::map<std::pair<std::string, int>, uint64_t> requests_;  // route, status
  std::map<std::string, Histogram> latency_;                  // route
  Histogram op_latency_;
  std::map<std::string, int64_t> sockets_open_;
  std::map<std::string, uint64_t> sockets_total_;
  std::map<std::string, uint64_t> socket_messages_;
  std::map<std::string, uint64_t> errors_;
  int64_t http_connections_ = 0;
  uint64_t ops_applied_ = 0;
  uint64_t ops_refused_ = 0;
  uint64_t storage_batches_ = 0;
  uint64_t storage_jobs_ = 0;
  uint64_t storage_queue_ = 0;
};

}  // namespace scribbix::service
