// Relay transports side by side: N messages of S bytes published from one
// connection and received on another, through Redis pub/sub and through
// PostgreSQL LISTEN/NOTIFY (payloads over NOTIFY's limit go through a table
// and the notification carries the row id). Prints throughput and latency.
//   relay-transport redis HOST PORT N SIZE
//   relay-transport pg 'CONNINFO' N SIZE
#include <hiredis/hiredis.h>
#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;
// Monotonic microseconds. Both threads are in the same process, so stamps written by the publisher
// can be subtracted directly on the reader side.
int64_t now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

// Throughput spans from the first publish to the reader's end, for example n=10000 over 500000 µs
// gives 20000 msg/s. A percentile takes index p·size, truncated and capped at the last element, so
// with 100 samples p99 is the maximum. Latencies are µs, printed as ms.
void report(const char* what, int n, size_t size, int64_t t0, int64_t t1, std::vector<int64_t>& lat) {
  std::sort(lat.begin(), lat.end());
  auto pct = [&](double p) { return lat.empty() ? 0.0 : lat[std::min(lat.size() - 1, size_t(p * lat.size()))] / 1000.0; };
  std::printf("%-6s size=%6zu n=%6d  %8.0f msg/s  p50 %.2f ms  p99 %.2f ms  (received %zu)\n", what, size, n,
              n * 1e6 / double(t1 - t0), pct(0.5), pct(0.99), lat.size());
}

// The send stamp, a colon, then 'x' padding up to size. A size shorter than the stamp leaves the
// payload longer than asked.
std::string payload(size_t size, int64_t stamp) {
  std::string p = std::to_string(stamp) + ":";
  p.resize(std::max(size, p.size()), 'x');
  return p;
}

int run_redis(const char* host, int port, int n, size_t size) {
  redisContext* sub = redisConnect(host, port);
  redisContext* pub = redisConnect(host, port);
  if (!sub || sub->err || !pub || pub->err) return std::fprintf(stderr, "redis connect failed\n"), 1;
  redisReply* r = static_cast<redisReply*>(redisCommand(sub, "SUBSCRIBE bench"));
  freeReplyObject(r);
  std::vector<int64_t> lat;
  lat.reserve(n);
  // Each pushed message is a three-element array; its third element is the payload, whose leading
  // digits (up to the colon) are the stamp.
  std::thread reader([&] {
    for (int i = 0; i < n; ++i) {
      void* reply = nullptr;
      // On a read error the loop stops early, so "received" can fall below n.
      if (redisGetReply(sub, &reply) != REDIS_OK) break;
      auto* m = static_cast<redisReply*>(reply);
      if (m->type == REDIS_REPLY_ARRAY && m->elements == 3)
        lat.push_back(now_us() - std::atoll(m->element[2]->str));
      freeReplyObject(m);
    }
  });
  int64_t t0 = now_us();
  for (int i = 0; i < n; ++i) {
    std::string p = payload(size, now_us());
    freeReplyObject(redisCommand(pub, "PUBLISH bench %b", p.data(), p.size()));
  }
  reader.join();
  report("redis", n, size, t0, now_us(), lat);
  redisFree(sub);
  redisFree(pub);
  return 0;
}

int run_pg(const char* conninfo, int n, size_t size) {
  PGconn* lis = PQconnectdb(conninfo);
  PGconn* pub = PQconnectdb(conninfo);
  if (PQstatus(lis) != CONNECTION_OK || PQstatus(pub) != CONNECTION_OK) return std::fprintf(stderr, "pg connect failed\n"), 1;
  // NOTIFY payloads must stay under 8000 bytes, so larger bodies go through the table, and the
  // notification carries only the row id.
  const bool big = size > 7000;
  PQclear(PQexec(pub, "CREATE UNLOGGED TABLE IF NOT EXISTS relay_bench (id bigserial primary key, body bytea)"));
  PQclear(PQexec(lis, "LISTEN bench"));
  std::vector<int64_t> lat;
  lat.reserve(n);
  std::thread reader([&] {
    int got = 0;
    const char* q = "SELECT body FROM relay_bench WHERE id = $1";
    while (got < n) {
      pollfd pfd{PQsocket(lis), POLLIN, 0};
      // If nothing arrives for 5 seconds the reader gives up, leaving fewer samples than n.
      if (poll(&pfd, 1, 5000) <= 0) break;
      PQconsumeInput(lis);
      while (PGnotify* note = PQnotifies(lis)) {
        std::string body = note->extra;
        if (big) {
          const char* params[1] = {note->extra};
          PGresult* res = PQexecParams(lis, q, 1, nullptr, params, nullptr, nullptr, 0);
          body = PQntuples(res) ? PQgetvalue(res, 0, 0) : "";
          PQclear(res);
          // bytea comes back as hex text: the stamp is after "\x".
          std::string stamp;
          // The text starts with a backslash and x, then two hex digits per byte; decoding stops
          // at the colon that ends the stamp.
          for (size_t i = 2; i + 1 < body.size(); i += 2) {
            char c = char(std::strtol(body.substr(i, 2).c_str(), nullptr, 16));
            if (c == ':') break;
            stamp += c;
          }
          body = stamp;
        }
        lat.push_back(now_us() - std::atoll(body.c_str()));
        PQfreemem(note);
        ++got;
      }
    }
  });
  int64_t t0 = now_us();
  for (int i = 0; i < n; ++i) {
    std::string p = payload(size, now_us());
    PGresult* res;
    if (big) {
      const char* params[1] = {p.c_str()};
      res = PQexecParams(pub,
                         "WITH r AS (INSERT INTO relay_bench (body) VALUES (convert_to($1, 'UTF8')) RETURNING id) "
                         "SELECT pg_notify('bench', id::text) FROM r",
                         1, nullptr, params, nullptr, nullptr, 0);
    } else {
      const char* params[1] = {p.c_str()};
      res = PQexecParams(pub, "SELECT pg_notify('bench', $1)", 1, nullptr, params, nullptr, nullptr, 0);
    }
    PQclear(res);
  }
  reader.join();
  report("pg", n, size, t0, now_us(), lat);
  PQfinish(lis);
  PQfinish(pub);
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  // Arguments are parsed with atoi without checks, so a non-numeric value becomes 0.
  if (argc == 6 && !std::strcmp(argv[1], "redis")) return run_redis(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
  if (argc == 5 && !std::strcmp(argv[1], "pg")) return run_pg(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  std::fprintf(stderr, "usage: relay-transport redis HOST PORT N SIZE | pg CONNINFO N SIZE\n");
  return 2;
}
