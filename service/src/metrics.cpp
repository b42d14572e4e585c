/*
 * Accumulates counters, gauges and latency histograms for HTTP requests, directory operations,
 * WebSockets, errors and the storage thread. render writes all of them in Prometheus text format.
 * Histograms are cumulative: each observation raises every bucket whose bound it does not exceed,
 * and a total count and sum supply the +Inf, _count and _sum lines. The labelled series come from
 * maps keyed by route, status or kind, so a series appears only after its key has been recorded
 * once.
 */
#include "service/metrics.h"

#include <sstream>

namespace scribbix::service {

// Buckets are cumulative. With bounds 0.1 and 1, add(0.5) raises only the second bucket, while
// add(0.05) raises both. A value above every bound raises only count and sum.
void Metrics::Histogram::add(double seconds) {
  for (size_t i = 0; i < kBuckets.size(); ++i)
    if (seconds <= kBuckets[i]) counts[i]++;
  count++;
  sum += seconds;
}

// Each route and status pair is its own counter series. Statuses of 500 and above are also counted
// under the error kind "http_5xx".
void Metrics::request_done(const std::string& route, int status, double seconds) {
  requests_[{route, status}]++;
  latency_[route].add(seconds);
  if (status >= 500) errors_["http_5xx"]++;
}

// Applied and refused operations are counted apart, but they share one latency histogram.
void Metrics::op_done(bool applied, double seconds) {
  (applied ? ops_applied_ : ops_refused_)++;
  op_latency_.add(seconds);
}

void Metrics::socket_open(const std::string& kind) {
  sockets_open_[kind]++;
  sockets_total_[kind]++;
}

// Only the gauge falls when a socket closes; sockets_total_ keeps counting accepted sockets.
void Metrics::socket_closed(const std::string& kind) { sockets_open_[kind]--; }

std::string Metrics::render() const {
  std::ostringstream o;
  o << "# HELP scribbix_http_requests_total HTTP requests answered, by route and status.\n"
       "# TYPE scribbix_http_requests_total counter\n";
  // One line per route and status pair recorded so far.
  for (auto& [key, n] : requests_)
    o << "scribbix_http_requests_total{route=\"" << key.first << "\",status=\"" << key.second << "\"} " << n << "\n";
  o << "# HELP scribbix_http_request_duration_seconds Time from a complete request to its answer.\n"
       "# TYPE scribbix_http_request_duration_seconds histogram\n";
  for (auto& [route, h] : latency_) {
    for (size_t i = 0; i < kBuckets.size(); ++i)
      o << "scribbix_http_request_duration_seconds_bucket{route=\"" << route << "\",le=\"" << kBuckets[i] << "\"} "
        << h.counts[i] << "\n";
    // The +Inf bucket equals the total count, as the format requires.
    o << "scribbix_http_request_duration_seconds_bucket{route=\"" << route << "\",le=\"+Inf\"} " << h.count << "\n";
    o << "scribbix_http_request_duration_seconds_sum{route=\"" << route << "\"} " << h.sum << "\n";
    o << "scribbix_http_request_duration_seconds_count{route=\"" << route << "\"} " << h.count << "\n";
  }
  o << "# HELP scribbix_http_connections Open HTTP connections.\n# TYPE scribbix_http_connections gauge\n"
    << "scribbix_http_connections " << http_connections_ << "\n";
  o << "# HELP scribbix_sockets Open WebSocket connections, by kind.\n# TYPE scribbix_sockets gauge\n";
  for (auto& [kind, n] : sockets_open_) o << "scribbix_sockets{kind=\"" << kind << "\"} " << n << "\n";
  o << "# HELP scribbix_sockets_total WebSocket connections accepted, by kind.\n"
       "# TYPE scribbix_sockets_total counter\n";
  for (auto& [kind, n] : sockets_total_) o << "scribbix_sockets_total{kind=\"" << kind << "\"} " << n << "\n";
  o << "# HELP scribbix_socket_messages_total Messages received on sockets, by kind.\n"
       "# TYPE scribbix_socket_messages_total counter\n";
  for (auto& [kind, n] : socket_messages_)
    o << "scribbix_socket_messages_total{kind=\"" << kind << "\"} " << n << "\n";
  // Applied operations are reported as "ack" and refused ones as "err".
  o << "# HELP scribbix_directory_ops_total Directory operations answered.\n"
       "# TYPE scribbix_directory_ops_total counter\n"
    << "scribbix_directory_ops_total{result=\"ack\"} " << ops_applied_ << "\n"
    << "scribbix_directory_ops_total{result=\"err\"} " << ops_refused_ << "\n";
  o << "# HELP scribbix_directory_op_duration_seconds Time from a directory operation's arrival to its "
       "answer (stored).\n# TYPE scribbix_directory_op_duration_seconds histogram\n";
  // The operation histogram has one series with no route label, unlike the HTTP latency histogram.
  for (size_t i = 0; i < kBuckets.size(); ++i)
    o << "scribbix_directory_op_duration_seconds_bucket{le=\"" << kBuckets[i] << "\"} " << op_latency_.counts[i] << "\n";
  o << "scribbix_directory_op_duration_seconds_bucket{le=\"+Inf\"} " << op_latency_.count << "\n"
    << "scribbix_directory_op_duration_seconds_sum " << op_latency_.sum << "\n"
    << "scribbix_directory_op_duration_seconds_count " << op_latency_.count << "\n";
  o << "# HELP scribbix_errors_total Failures, by kind.\n# TYPE scribbix_errors_total counter\n";
  for (auto& [what, n] : errors_) o << "scribbix_errors_total{kind=\"" << what << "\"} " << n << "\n";
  o << "# HELP scribbix_storage_batches_total Transactions committed by the storage thread.\n"
       "# TYPE scribbix_storage_batches_total counter\n"
    << "scribbix_storage_batches_total " << storage_batches_ << "\n"
    << "# HELP scribbix_storage_jobs_total Jobs run by the storage thread.\n"
       "# TYPE scribbix_storage_jobs_total counter\n"
    << "scribbix_storage_jobs_total " << storage_jobs_ << "\n"
    << "# HELP scribbix_storage_queue Jobs waiting for the storage thread.\n# TYPE scribbix_storage_queue gauge\n"
    << "scribbix_storage_queue " << storage_queue_ << "\n";
  return o.str();
}

}  // namespace scribbix::service
