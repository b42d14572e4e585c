/*
 * Links this node to the other nodes through one Redis pub/sub channel. publish encodes a message
 * and queues it. A publisher thread pipelines the queue to Redis and adds heartbeats, and a
 * subscriber thread reads the channel, skips this node's own messages and posts the rest to the
 * event loop. On the loop, heard records when each node was last heard and passes messages to
 * handler_, while check_nodes, re-armed every kHeartbeatMs, treats silent nodes as gone and calls
 * catch_up_. Both threads reconnect with a backoff from 100 ms to 2 s. Posted callbacks check a
 * weak pointer to alive_ before touching this object.
 */
#include "service/relay.h"

#include <hiredis/hiredis.h>
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <spdlog/spdlog.h>

#include "service/ids.h"

namespace scribbix::service {

namespace {

// One channel for everything keeps a node's messages in the order it sent them.
constexpr const char* kChannel = "scribbix:relay";
// A heartbeat uses this byte as both channel and type, and heard stops on it before handler_.
constexpr char kHeartbeat = 'h';

// Deleters that let unique_ptr free hiredis replies and contexts.
struct ReplyFree {
  void operator()(redisReply* r) const {
    if (r) freeReplyObject(r);
  }
};
using Reply = std::unique_ptr<redisReply, ReplyFree>;
struct ContextFree {
  void operator()(redisContext* c) const {
    if (c) redisFree(c);
  }
};
using Context = std::unique_ptr<redisContext, ContextFree>;

// Each argument is passed with its length, so arguments may hold any bytes, including NULs.
Reply command(redisContext* c, const std::vector<std::string>& args) {
  std::vector<const char*> argv;
  std::vector<size_t> lens;
  for (auto& a : args) argv.push_back(a.data()), lens.push_back(a.size());
  return Reply(static_cast<redisReply*>(redisCommandArgv(c, static_cast<int>(args.size()), argv.data(), lens.data())));
}

// Connects, authenticates and selects the database; nothing on failure (the
// reason is logged once per outage by the caller).
Context connect(const RelayAddress& a, std::string& error) {
  // The two-second timeout covers the connect, and redisSetTimeout then applies it to every later
  // command on the connection.
  timeval tv{2, 0};
  Context c(redisConnectWithTimeout(a.host.c_str(), a.port, tv));
  if (!c || c->err) {
    // A null context means hiredis could not allocate one.
    error = c ? c->errstr : "out of memory";
    return nullptr;
  }
  redisSetTimeout(c.get(), tv);
  if (!a.password.empty()) {
    // With no user, AUTH takes the password alone.
    auto r = a.user.empty() ? command(c.get(), {"AUTH", a.password}) : command(c.get(), {"AUTH", a.user, a.password});
    if (!r || r->type == REDIS_REPLY_ERROR) {
      error = "authentication refused";
      return nullptr;
    }
  }
  // Database 0 is the default after connecting, so SELECT is sent only for a non-zero db.
  if (a.db) {
    auto r = command(c.get(), {"SELECT", std::to_string(a.db)});
    if (!r || r->type == REDIS_REPLY_ERROR) {
      error = "database not selectable";
      return nullptr;
    }
  }
  return c;
}

// Sleeps in 50 ms steps, so a stop is noticed within about 50 ms. For example, ms = 100 is two
// steps, and ms = 120 is three steps because the count is rounded up.
void sleep_unless(std::atomic<bool>& stopping, int ms) {
  for (int waited = 0; waited < ms && !stopping.load(); waited += 50)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

}  // namespace

bool parse_relay_url(const std::string& url, RelayAddress& out) {
  const std::string scheme = "redis://";
  if (url.rfind(scheme, 0) != 0) return false;
  std::string rest = url.substr(scheme.size());
  if (auto slash = rest.find('/'); slash != std::string::npos) {
    std::string db = rest.substr(slash + 1);
    rest.resize(slash);
    if (!db.empty()) {
      // The db must be one to four digits. An empty db after the slash leaves out.db unchanged.
      if (db.size() > 4 || db.find_first_not_of("0123456789") != std::string::npos) return false;
      out.db = std::atoi(db.c_str());
    }
  }
  // The last '@' splits off the credentials and the first ':' inside them splits user from
  // password, so a password may contain both characters.
  if (auto at = rest.rfind('@'); at != std::string::npos) {
    std::string cred = rest.substr(0, at);
    rest = rest.substr(at + 1);
    auto colon = cred.find(':');
    if (colon == std::string::npos) {
      out.password = cred;
    } else {
      out.user = cred.substr(0, colon);
      out.password = cred.substr(colon + 1);
    }
  }
  // REDISCLI_AUTH fills the password only when the URL gave none.
  if (const char* pw = std::getenv("REDISCLI_AUTH"); pw && *pw && out.password.empty()) out.password = pw;
  std::string port;
  // A bracketed host may be followed only by ":port". Anything else after ']', or a bare ':', is
  // rejected.
  if (!rest.empty() && rest.front() == '[') {
    auto close = rest.find(']');
    if (close == std::string::npos) return false;
    if (close + 1 < rest.size()) {
      if (rest[close + 1] != ':') return false;
      port = rest.substr(close + 2);
      if (port.empty()) return false;
    }
    rest = rest.substr(1, close - 1);
  } else if (auto colon = rest.rfind(':'); colon != std::string::npos) {
    port = rest.substr(colon + 1);
    if (port.empty()) return false;
    rest.resize(colon);
  }
  if (!port.empty()) {
    // The port must be one to five digits and within 1..65535. For example, "99999" passes the
    // length check and then fails the range check.
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
    out.port = std::atoi(port.c_str());
    if (out.port <= 0 || out.port > 65535) return false;
  }
  if (rest.empty()) return false;
  out.host = rest;
  return true;
}

// The wire form is the channel byte, the type byte, origin, '\n', room, '\n', then body. The
// reserve of 4 covers the two header bytes and the two newlines. Origin and room must not contain
// '\n', but body may. For example, channel 'd', type 'u', origin "n1", room "r" and body "x"
// encode as "dun1\nr\nx".
std::string encode_relay_message(const RelayMessage& m) {
  std::string out;
  out.reserve(4 + m.origin.size() + m.room.size() + m.body.size());
  out += m.channel;
  out += m.type;
  out += m.origin;
  out += '\n';
  out += m.room;
  out += '\n';
  out += m.body;
  return out;
}

// Four bytes is the minimum: two header bytes and two newlines. Decoding "dun1\nr\nx" finds
// origin_end 4 and room_end 6, giving origin "n1", room "r" and body "x". An empty origin is
// refused, since heard keys nodes by it.
bool decode_relay_message(const std::string& wire, RelayMessage& out) {
  if (wire.size() < 4) return false;
  auto origin_end = wire.find('\n', 2);
  if (origin_end == std::string::npos) return false;
  auto room_end = wire.find('\n', origin_end + 1);
  if (room_end == std::string::npos) return false;
  out.channel = wire[0];
  out.type = wire[1];
  out.origin = wire.substr(2, origin_end - 2);
  out.room = wire.substr(origin_end + 1, room_end - origin_end - 1);
  out.body = wire.substr(room_end + 1);
  return !out.origin.empty();
}

Relay::Relay(const std::string& url, std::string node_id, EventLoop& loop)
    : address_ok_(parse_relay_url(url, address_)), node_id_(std::move(node_id)), loop_(loop) {}

// Joining both threads first means neither can post again before the pending node check is
// cancelled.
Relay::~Relay() {
  stop();
  if (cancel_check_) cancel_check_();
}

void Relay::start() {
  // With a bad address no thread or timer starts. pub_up_ then stays false, so publish drops every
  // message.
  if (!address_ok_) {
    spdlog::error("relay: the --relay address is not a redis://HOST:PORT address");
    return;
  }
  spdlog::info("relay: Redis at {}:{}", address_.host, address_.port);
  subscriber_ = std::thread([this] { subscriber_main(); });
  publisher_ = std::thread([this] { publisher_main(); });
  check_nodes();
}

void Relay::stop() {
  // The exchange makes stop run once. A second call, such as the one in the destructor, returns at
  // once.
  if (stopping_.exchange(true)) return;
  cv_.notify_all();
  if (subscriber_.joinable()) subscriber_.join();
  if (publisher_.joinable()) publisher_.join();
}

void Relay::publish(char channel, char type, const std::string& room, std::string body) {
  std::string wire = encode_relay_message(RelayMessage{channel, type, node_id_, room, std::move(body)});
  {
    std::lock_guard lock(mu_);
    // While the relay is down nothing is queued: the other nodes catch up
    // from the store once it is back.
    if (!pub_up_.load() || queued_bytes_ + wire.size() > kMaxQueuedBytes) {
      dropped_++;
      return;
    }
    queued_bytes_ += wire.size();
    queue_.push_back(std::move(wire));
  }
  cv_.notify_one();
}

void Relay::publisher_main() {
  // The retry delay runs 100, 200, 400, 800, 1600, then 2000 ms, and the failure is logged only
  // once per outage.
  int backoff = 100;
  bool reported = false;
  while (!stopping_.load()) {
    std::string error;
    Context c = connect(address_, error);
    if (!c) {
      if (!reported) spdlog::warn("relay: cannot publish ({}); trying again", error);
      reported = true;
      sleep_unless(stopping_, backoff);
      backoff = std::min(backoff * 2, 2000);
      continue;
    }
    reported = false;
    backoff = 100;
    pub_up_ = true;
    // Starting next_beat at now sends a heartbeat right after connecting.
    auto next_beat = std::chrono::steady_clock::now();
    const std::string beat = encode_relay_message(RelayMessage{kHeartbeat, kHeartbeat, node_id_, "", ""});
    for (;;) {
      std::deque<std::string> batch;
      {
        std::unique_lock lock(mu_);
        // The wait wakes for a stop, for queued messages or at heartbeat time. Swapping out the
        // whole queue lets publish keep adding while this batch is sent.
        cv_.wait_until(lock, next_beat, [&] { return stopping_.load() || !queue_.empty(); });
        batch.swap(queue_);
        queued_bytes_ = 0;
      }
      // At a stop what is queued still goes (the leaves of the closed sockets).
      if (stopping_.load() && batch.empty()) break;
      // The heartbeat is appended last, which is what the batch.back() test below relies on.
      if (std::chrono::steady_clock::now() >= next_beat) {
        batch.push_back(beat);
        next_beat = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHeartbeatMs);
      }
      if (batch.empty()) continue;
      // Pipelined: every queued message goes out before the replies are read.
      for (auto& wire : batch) {
        const char* argv[3] = {"PUBLISH", kChannel, wire.data()};
        size_t lens[3] = {7, std::strlen(kChannel), wire.size()};
        redisAppendCommandArgv(c.get(), 3, argv, lens);
      }
      bool ok = true;
      // One reply is read per command sent, stopping at the first failure.
      for (size_t i = 0; i < batch.size() && ok; ++i) {
        void* reply = nullptr;
        ok = redisGetReply(c.get(), &reply) == REDIS_OK;
        if (reply) freeReplyObject(reply);
      }
      if (!ok) {
        // The whole batch is counted as dropped, even messages whose replies had already arrived.
        dropped_ += batch.size();
        spdlog::warn("relay: publishing failed ({}); reconnecting", c->errstr);
        break;
      }
      // The heartbeat is not counted as published.
      published_ += batch.size() - (batch.back() == beat ? 1 : 0);
    }
    // From here publish refuses new messages, and anything still queued is counted as dropped.
    pub_up_ = false;
    std::lock_guard lock(mu_);
    dropped_ += queue_.size();
    queue_.clear();
    queued_bytes_ = 0;
  }
}

void Relay::subscriber_main() {
  int backoff = 100;
  bool reported = false;
  while (!stopping_.load()) {
    std::string error;
    Context c = connect(address_, error);
    Reply r;
    if (c) {
      r = command(c.get(), {"SUBSCRIBE", kChannel});
      if (!r || r->type == REDIS_REPLY_ERROR) {
        error = "subscribe refused";
        c.reset();
      }
    }
    if (!c) {
      if (!reported) spdlog::warn("relay: cannot subscribe ({}); trying again", error);
      reported = true;
      sleep_unless(stopping_, backoff);
      backoff = std::min(backoff * 2, 2000);
      continue;
    }
    if (reported) spdlog::info("relay: connected again");
    reported = false;
    backoff = 100;
    sub_up_ = true;
    connects_++;
    // Whatever was published while this node was not listening is missed.
    // The catch-up asks the other nodes to speak again: it waits (a little)
    // for the publishing connection.
    for (int i = 0; i < 40 && !pub_up_.load() && !stopping_.load(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::weak_ptr<bool> alive = alive_;
    // After each (re)subscription, catch_up_ runs on the loop thread with an empty node id.
    loop_.post([this, alive] {
      if (alive.lock() && catch_up_) catch_up_("");
    });
    bool ok = true;
    while (ok && !stopping_.load()) {
      void* reply = nullptr;
      // Only data already buffered is parsed here. A null reply means more bytes are needed, and
      // the 250 ms poll keeps stopping_ checked at least that often.
      if (redisGetReplyFromReader(c.get(), &reply) != REDIS_OK) break;
      if (!reply) {
        pollfd pfd{c->fd, POLLIN, 0};
        int n = poll(&pfd, 1, 250);
        // A poll interrupted by a signal (EINTR) is simply retried.
        if (n < 0 && errno != EINTR) ok = false;
        if (n > 0) ok = redisBufferRead(c.get()) == REDIS_OK;
        continue;
      }
      Reply msg(static_cast<redisReply*>(reply));
      // Only three-element arrays whose third element is a string are decoded; any other reply is
      // skipped.
      if (msg->type != REDIS_REPLY_ARRAY || msg->elements != 3 || msg->element[2]->type != REDIS_REPLY_STRING) continue;
      RelayMessage m;
      if (!decode_relay_message(std::string(msg->element[2]->str, msg->element[2]->len), m)) continue;
      // This node hears its own publishes on the shared channel and skips them.
      if (m.origin == node_id_) continue;
      received_++;
      loop_.post([this, alive, m = std::move(m)]() mutable {
        if (alive.lock()) heard(std::move(m));
      });
    }
    sub_up_ = false;
    if (!stopping_.load()) spdlog::warn("relay: subscription lost; reconnecting");
  }
}

// nodes_ maps each origin to when it was last heard, and any message, heartbeats included,
// refreshes it.
void Relay::heard(RelayMessage m) {
  bool known = nodes_.count(m.origin) > 0;
  nodes_[m.origin] = now_ms();
  if (!known) spdlog::info("relay: node {} heard", m.origin);
  if (m.channel == kHeartbeat) return;
  if (handler_) handler_(m);
}

// A node is removed once now minus its last-heard time exceeds kSilentMs.
void Relay::check_nodes() {
  int64_t now = now_ms();
  for (auto it = nodes_.begin(); it != nodes_.end();) {
    if (now - it->second > kSilentMs) {
      std::string lost = it->first;
      it = nodes_.erase(it);
      // Silent because this node's own subscription is down: the other
      // node may be fine, and the catch-up comes with the reconnection.
      if (!sub_up_.load()) continue;
      nodes_lost_++;
      spdlog::warn("relay: node {} silent for {} ms: taken for gone", lost, kSilentMs);
      if (catch_up_) catch_up_(lost);
    } else {
      ++it;
    }
  }
  std::weak_ptr<bool> alive = alive_;
  // cancel_check_ keeps only the newest timer, which the destructor cancels.
  cancel_check_ = loop_.after(kHeartbeatMs, [this, alive] {
    if (alive.lock()) check_nodes();
  });
}

std::string Relay::metrics_text() const {
  std::string out;
  // The metric type comes from the name: "_total" makes a counter, and anything else a gauge. For
  // example, scribbix_relay_up is a gauge.
  auto line = [&](const char* name, const char* help, uint64_t v) {
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " +
           (std::string(name).ends_with("_total") ? "counter" : "gauge") + "\n" + name + " " + std::to_string(v) + "\n";
  };
  line("scribbix_relay_up", "1 while the relay to the other nodes is connected.", up() ? 1 : 0);
  line("scribbix_relay_published_total", "Messages published to the other nodes.", published_.load());
  line("scribbix_relay_received_total", "Messages heard from the other nodes.", received_.load());
  line("scribbix_relay_dropped_total", "Messages not published (relay down or too far behind).", dropped_.load());
  line("scribbix_relay_connects_total", "Subscriptions to the relay made (the first and every reconnection).",
       connects_.load());
  line("scribbix_relay_nodes_lost_total", "Other nodes taken for gone after falling silent.", nodes_lost_.load());
  return out;
}

}  // namespace scribbix::service
