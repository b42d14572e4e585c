// Load tool of the note sync comparison. It replays a plan of edits made
// beforehand (real Yjs updates, already framed in the protocol of the server
// under test) over many WebSocket connections from one thread, and times each
// relay from the moment its edit was sent to its arrival at every other
// connection of the document. Doing no CRDT work itself, it costs a fraction
// of what the servers spend per message, so the figures are the servers'.
//
//   service-loadgen --port N --plan FILE [--drain-ms N] [--open-batch N]
//   service-loadgen --ports N,M,... --plan FILE [--placement spread|document] ...
//
// With several ports (service nodes joined by a relay) the connections of
// each document go to the ports in turn (spread), so a document with as many
// clients as there are nodes has a writer on every node and each of its
// updates crosses the relay to reach some of its readers. With `document`
// all of a document's connections go to one port, the documents taking the
// ports in turn, as a load balancer that hashes the document would place them.
//
// Standard output gets one JSON line per phase ("connected", "editing",
// "drain") and the results; the connections then stay open (the servers
// without storage drop a document with its last client) until a line arrives
// on standard input or it closes, so the caller can check the documents.
//
// Plan (lib0 variable-length integers; "bytes" is a length and the bytes):
//   protocol (0 note socket, 1 document-prefixed frames, 2 plain sync)
//   connection count, then per connection:
//     bytes path, bytes document name (protocol 1), group (document index),
//     client id, edit count, then per edit: send time (µs from the start of
//     editing), bytes frame, client and clock of the edit's first struct.
// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

enum class Protocol { kNote = 0, kPrefixed = 1, kPlain = 2 };

struct Reader {
  std::string_view in;
  size_t pos = 0;
  bool ok = true;
  uint64_t var() {
    uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (pos >= in.size()) {
        ok = false;
        return 0;
      }
      auto b = static_cast<uint8_t>(in[pos++]);
      v |= static_cast<uint64_t>(b & 0x7f) << shift;
      if (!(b & 0x80)) return v;
    }
    ok = false;
    return v;
  }
  std::string_view bytes() {
    uint64_t n = var();
    if (!ok || n > in.size() - pos) {
      ok = false;
      return {};
    }
    auto s = in.substr(pos, n);
    pos += n;
    return s;
  }
};

void put_var(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7f) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

struct Edit {
  int64_t at_us;
  std::string frame;
  uint64_t key;  // client << 32 | clock of the first struct
};

struct ConnPlan {
  std::string path;
  std::string doc_name;
  uint32_t group;
  uint64_t client;
  std::vector<Edit> edits;
};

constexpr uint64_t edit_key(uint64_t client, uint64_t clock) { return (client << 32) ^ clock; }

int64_t now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

double cpu_seconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

struct Inflight {
  int64_t sent_us;
  int left;
};

struct Run;

class Conn : public std::enable_shared_from_this<Conn> {
 public:
  Conn(Run& run, asio::io_context& ioc, size_t index) : run_(run), ws_(ioc), index_(index) {}
  void open(const tcp::endpoint& ep);
  void send(const std::string* frame, bool text);
  std::vector<int64_t> sent_at;  // per edit, for the acknowledgements
  size_t sent_count = 0;
  size_t next_ack = 0;  // protocol 1 acknowledges in order, unnumbered
  bool synced = false;
  bool failed = false;

 private:
  void read();
  void on_binary(std::string_view data);
  void on_text(std::string_view data);
  void write_next();
  void fail(const char* what, const beast::error_code& ec);
  std::string handshake_frame(std::initializer_list<uint8_t> body) const;

  Run& run_;
  websocket::stream<beast::tcp_stream> ws_;
  size_t index_;
  beast::flat_buffer buffer_;
  std::deque<std::pair<const std::string*, bool>> queue_;
  std::deque<std::string> owned_;  // handshake frames made here
  bool writing_ = false;
};

struct Run {
  asio::io_context ioc{1};  // first: the connections die before it
  Protocol protocol;
  std::vector<ConnPlan> plans;
  std::vector<std::shared_ptr<Conn>> conns;
  std::vector<int> group_size;
  std::vector<uint16_t> ports;
  std::vector<uint16_t> conn_port;  // per connection

  size_t synced = 0, next_open = 0;
  size_t open_batch = 200;
  bool window_over = false, stopping = false;
  std::unordered_map<uint64_t, Inflight> inflight;
  std::vector<uint32_t> latencies_us, acks_us;
  uint64_t sent = 0, deliveries = 0, deliveries_in_window = 0, echoes = 0, errors = 0, unexpected_closes = 0,
           late_sends = 0;
  std::string first_error;

  void open_more() {
    auto host = asio::ip::make_address("127.0.0.1");
    while (next_open < conns.size() && next_open - synced < open_batch) {
      conns[next_open]->open(tcp::endpoint(host, conn_port[next_open]));
      ++next_open;
    }
  }
  void on_synced() {
    ++synced;
    open_more();
  }
  void delivered(uint64_t key, uint64_t own_client) {
    if ((key >> 32) == own_client) {
      ++echoes;  // the peer servers send each update back to its sender too
      return;
    }
    ++deliveries;
    if (!window_over) ++deliveries_in_window;
    auto it = inflight.find(key);
    if (it == inflight.end()) return;
    latencies_us.push_back(static_cast<uint32_t>(now_us() - it->second.sent_us));
    if (--it->second.left == 0) inflight.erase(it);
  }
  void acked(Conn& conn, size_t index) {
    if (index >= conn.sent_at.size() || conn.sent_at[index] < 0) return;
    acks_us.push_back(static_cast<uint32_t>(now_us() - conn.sent_at[index]));
    conn.sent_at[index] = -1;
  }
};

void Conn::open(const tcp::endpoint& ep) {
  auto self = shared_from_this();
  beast::get_lowest_layer(ws_).async_connect(ep, [self](beast::error_code ec) {
    if (ec) return self->fail("connect", ec);
    beast::get_lowest_layer(self->ws_).socket().set_option(tcp::no_delay(true));
    const ConnPlan& plan = self->run_.plans[self->index_];
    self->ws_.async_handshake("127.0.0.1:" + std::to_string(self->run_.conn_port[self->index_]), plan.path,
                              [self](beast::error_code ec) {
                                if (ec) return self->fail("handshake", ec);
                                self->ws_.binary(true);
                                self->read();
                                // The note socket opens with the service's step 1; the others wait for ours.
                                if (self->run_.protocol == Protocol::kPrefixed)
                                  self->send(&self->owned_.emplace_back(
                                                 self->handshake_frame({2, 0, 5, 'b', 'e', 'n', 'c', 'h'})),
                                             false);
                                if (self->run_.protocol != Protocol::kNote)
                                  self->send(&self->owned_.emplace_back(self->handshake_frame({0, 0, 1, 0})), false);
                              });
  });
}

// A frame of this connection's protocol: the document name first where it
// has one. Our document is empty while it syncs, so its state vector and its
// difference are constant.
std::string Conn::handshake_frame(std::initializer_list<uint8_t> body) const {
  std::string out;
  if (run_.protocol == Protocol::kPrefixed) {
    const std::string& name = run_.plans[index_].doc_name;
    put_var(out, name.size());
    out += name;
  }
  for (uint8_t b : body) out.push_back(static_cast<char>(b));
  return out;
}

void Conn::send(const std::string* frame, bool text) {
  queue_.emplace_back(frame, text);
  if (!writing_) write_next();
}

void Conn::write_next() {
  if (queue_.empty() || failed) {
    writing_ = false;
    return;
  }
  writing_ = true;
  auto [frame, text] = queue_.front();
  ws_.text(text);
  ws_.async_write(asio::buffer(*frame), [self = shared_from_this()](beast::error_code ec, size_t) {
    if (ec) return self->fail("write", ec);
    self->queue_.pop_front();
    self->write_next();
  });
}

void Conn::read() {
  ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, size_t) {
    if (ec) return self->fail("read", ec);
    auto data = self->buffer_.cdata();
    std::string_view view(static_cast<const char*>(data.data()), data.size());
    if (self->ws_.got_text())
      self->on_text(view);
    else
      self->on_binary(view);
    self->buffer_.consume(self->buffer_.size());
    self->read();
  });
}

void Conn::fail(const char* what, const beast::error_code& ec) {
  if (failed) return;
  failed = true;
  if (run_.stopping) return;
  ++run_.unexpected_closes;
  if (run_.first_error.empty()) run_.first_error = std::string(what) + ": " + ec.message();
}

void Conn::on_binary(std::string_view data) {
  Reader r{data};
  if (run_.protocol == Protocol::kPrefixed) r.bytes();
  uint64_t type = r.var();
  if (!r.ok) return;
  if (type == 8 && run_.protocol == Protocol::kPrefixed) {  // sync status: an update was applied
    // The handshake's own step 2 is acknowledged too, before any edit.
    if (next_ack < sent_count) run_.acked(*this, next_ack++);
    return;
  }
  if (type != 0) return;  // awareness and the rest
  uint64_t sub = r.var();
  if (sub == 0) {
    // The server's step 1: the note socket wants our step 1, the others our
    // (empty) difference.
    auto reply = run_.protocol == Protocol::kNote ? handshake_frame({0, 0, 1, 0}) : handshake_frame({0, 1, 2, 0, 0});
    send(&owned_.emplace_back(std::move(reply)), false);
    return;
  }
  if (sub == 1 && run_.protocol != Protocol::kNote && !synced) {
    synced = true;
    run_.on_synced();
    return;
  }
  if (sub != 2) return;
  Reader u{r.bytes()};
  if (!r.ok || u.var() == 0) return;
  u.var();
  uint64_t client = u.var();
  uint64_t clock = u.var();
  if (u.ok) run_.delivered(edit_key(client, clock), run_.plans[index_].client);
}

void Conn::on_text(std::string_view data) {
  // The note socket's JSON messages; only these three matter here.
  if (data.find(R"("t":"ack")") != std::string_view::npos) {
    auto at = data.find(R"("seq":)");
    if (at == std::string_view::npos) return;
    uint64_t seq = std::strtoull(std::string(data.substr(at + 6, 24)).c_str(), nullptr, 10);
    if (seq > 0) run_.acked(*this, seq - 1);
  } else if (data.find(R"("t":"synced")") != std::string_view::npos) {
    if (!synced) {
      synced = true;
      run_.on_synced();
    }
  } else if (data.find(R"("t":"err")") != std::string_view::npos) {
    ++run_.errors;
    if (run_.first_error.empty()) run_.first_error = std::string(data);
  }
}

bool load_plan(const std::string& path, Run& run) {
  std::ifstream f(path, std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  Reader r{raw};
  run.protocol = static_cast<Protocol>(r.var());
  uint64_t n = r.var();
  for (uint64_t i = 0; i < n && r.ok; ++i) {
    ConnPlan c;
    c.path = std::string(r.bytes());
    c.doc_name = std::string(r.bytes());
    c.group = static_cast<uint32_t>(r.var());
    c.client = r.var();
    uint64_t edits = r.var();
    c.edits.reserve(edits);
    for (uint64_t e = 0; e < edits && r.ok; ++e) {
      Edit ed;
      ed.at_us = static_cast<int64_t>(r.var());
      ed.frame = std::string(r.bytes());
      uint64_t client = r.var();
      uint64_t clock = r.var();
      ed.key = edit_key(client, clock);
      c.edits.push_back(std::move(ed));
    }
    if (run.group_size.size() <= c.group) run.group_size.resize(c.group + 1);
    ++run.group_size[c.group];
    run.plans.push_back(std::move(c));
  }
  return r.ok && r.pos == raw.size() && !run.plans.empty();
}

uint32_t pct(std::vector<uint32_t>& v, double p) {
  if (v.empty()) return 0;
  size_t i = std::min(v.size() - 1, static_cast<size_t>(static_cast<double>(v.size()) * p));
  return v[i];
}

void say(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::string plan_path;
  int64_t drain_ms = 15000;
  bool by_document = false;
  auto run = std::make_unique<Run>();
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--port" || a == "--ports") {
      std::string list = argv[i + 1];
      for (size_t at = 0; at <= list.size();) {
        size_t comma = std::min(list.find(',', at), list.size());
        int port = std::atoi(list.substr(at, comma - at).c_str());
        if (port <= 0 || port > 65535) {
          std::fprintf(stderr, "bad port list %s\n", list.c_str());
          return 2;
        }
        run->ports.push_back(static_cast<uint16_t>(port));
        at = comma + 1;
      }
    }
    else if (a == "--plan") plan_path = argv[i + 1];
    else if (a == "--drain-ms") drain_ms = std::stoll(argv[i + 1]);
    else if (a == "--placement") {
      by_document = std::string(argv[i + 1]) == "document";
      if (!by_document && std::string(argv[i + 1]) != "spread") {
        std::fprintf(stderr, "bad placement %s (spread or document)\n", argv[i + 1]);
        return 2;
      }
    }
    else if (a == "--open-batch") run->open_batch = std::stoul(argv[i + 1]);
    else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return 2;
    }
  }
  if (run->ports.empty() || plan_path.empty() || !load_plan(plan_path, *run)) {
    std::fprintf(stderr, "usage: service-loadgen --port N|--ports N,M,... --plan FILE (a readable plan)\n");
    return 2;
  }
  Run& R = *run;
  {
    // Round-robin within each document's connections, or over the documents.
    std::vector<uint32_t> seen(R.group_size.size(), 0);
    for (const ConnPlan& plan : R.plans)
      R.conn_port.push_back(R.ports[(by_document ? plan.group : seen[plan.group]++) % R.ports.size()]);
  }
  for (size_t i = 0; i < R.plans.size(); ++i) {
    R.conns.push_back(std::make_shared<Conn>(R, R.ioc, i));
    R.conns.back()->sent_at.assign(R.plans[i].edits.size(), -1);
  }

  // Every edit in one timeline.
  struct Due {
    int64_t at_us;
    uint32_t conn, edit;
  };
  std::vector<Due> timeline;
  for (uint32_t c = 0; c < R.plans.size(); ++c)
    for (uint32_t e = 0; e < R.plans[c].edits.size(); ++e) timeline.push_back({R.plans[c].edits[e].at_us, c, e});
  std::stable_sort(timeline.begin(), timeline.end(), [](const Due& a, const Due& b) { return a.at_us < b.at_us; });
  uint64_t expected = 0, expected_acks = R.protocol == Protocol::kPlain ? 0 : timeline.size();
  for (auto& d : timeline) expected += R.group_size[R.plans[d.conn].group] - 1;
  R.inflight.reserve(timeline.size());
  R.latencies_us.reserve(expected);
  R.acks_us.reserve(expected_acks);

  asio::steady_timer timer(R.ioc);
  auto started = Clock::now();
  R.open_more();
  // Phase 1: every connection open and synced (bounded).
  while (R.synced < R.conns.size() && R.unexpected_closes == 0 && Clock::now() - started < std::chrono::seconds(120))
    R.ioc.run_for(std::chrono::milliseconds(50));
  if (R.synced < R.conns.size()) {
    std::fprintf(stderr, "only %zu of %zu connections synced (%s)\n", R.synced, R.conns.size(), R.first_error.c_str());
    return 1;
  }
  say(R"({"phase":"connected"})");
  auto settle = Clock::now() + std::chrono::seconds(1);
  while (Clock::now() < settle) R.ioc.run_until(settle);

  // Phase 2: the edits, each sent at its time (or as soon as the tool can).
  say(R"({"phase":"editing"})");
  double cpu0 = cpu_seconds();
  int64_t t0 = now_us();
  size_t next = 0;
  std::function<void()> tick = [&] {
    int64_t now = now_us();
    for (; next < timeline.size() && t0 + timeline[next].at_us <= now; ++next) {
      const Due& d = timeline[next];
      Conn& conn = *R.conns[d.conn];
      const Edit& edit = R.plans[d.conn].edits[d.edit];
      if (conn.failed) continue;
      if (now - (t0 + d.at_us) > 5000) ++R.late_sends;
      int receivers = R.group_size[R.plans[d.conn].group] - 1;
      if (receivers > 0) R.inflight[edit.key] = {now, receivers};
      conn.sent_at[d.edit] = now;
      ++conn.sent_count;
      ++R.sent;
      conn.send(&edit.frame, false);
    }
    if (next == timeline.size()) return;
    timer.expires_after(std::chrono::microseconds(std::max<int64_t>(0, t0 + timeline[next].at_us - now_us())));
    timer.async_wait([&](beast::error_code ec) {
      if (!ec) tick();
    });
  };
  tick();
  while (next < timeline.size()) R.ioc.run_one();
  int64_t window_us = now_us() - t0;
  R.window_over = true;
  double cpu1 = cpu_seconds();
  say(R"({"phase":"drain"})");

  // Phase 3: the last relays and acknowledgements (bounded).
  auto drain_end = Clock::now() + std::chrono::milliseconds(drain_ms);
  while (Clock::now() < drain_end && (R.deliveries < expected || R.acks_us.size() < expected_acks))
    R.ioc.run_for(std::chrono::milliseconds(20));

  std::sort(R.latencies_us.begin(), R.latencies_us.end());
  std::sort(R.acks_us.begin(), R.acks_us.end());
  double secs = static_cast<double>(window_us) / 1e6;
  auto ms = [](uint32_t us) { return std::to_string(us / 1000.0); };
  std::string out = "{";
  out += R"("seconds":)" + std::to_string(secs);
  out += R"(,"sent":)" + std::to_string(R.sent);
  out += R"(,"planned":)" + std::to_string(timeline.size());
  out += R"(,"late_sends":)" + std::to_string(R.late_sends);
  out += R"(,"expected":)" + std::to_string(expected);
  out += R"(,"deliveries":)" + std::to_string(R.deliveries);
  out += R"(,"deliveries_in_window":)" + std::to_string(R.deliveries_in_window);
  out += R"(,"echoes":)" + std::to_string(R.echoes);
  out += R"(,"latency_ms_p50":)" + ms(pct(R.latencies_us, 0.5));
  out += R"(,"latency_ms_p99":)" + ms(pct(R.latencies_us, 0.99));
  out += R"(,"latency_ms_p999":)" + ms(pct(R.latencies_us, 0.999));
  out += R"(,"latency_ms_max":)" + ms(R.latencies_us.empty() ? 0 : R.latencies_us.back());
  out += R"(,"acks":)" + std::to_string(R.acks_us.size());
  out += R"(,"expected_acks":)" + std::to_string(expected_acks);
  out += R"(,"ack_ms_p50":)" + ms(pct(R.acks_us, 0.5));
  out += R"(,"ack_ms_p99":)" + ms(pct(R.acks_us, 0.99));
  out += R"(,"errors":)" + std::to_string(R.errors);
  out += R"(,"unexpected_closes":)" + std::to_string(R.unexpected_closes);
  out += R"(,"tool_cpu_percent":)" + std::to_string(100.0 * (cpu1 - cpu0) / secs);
  out += R"(,"first_error":")";
  for (char c : R.first_error.substr(0, 200)) out += (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) ? '?' : c;
  out += "\"}";
  say(out);

  // The connections stay open until the caller has read the documents.
  std::atomic<bool> release{false};
  std::thread waiter([&] {
    std::string line;
    std::getline(std::cin, line);
    release = true;
  });
  while (!release) R.ioc.run_for(std::chrono::milliseconds(50));
  waiter.join();
  R.stopping = true;
  return 0;
}
