// The relay between service nodes that share one database: every node
// publishes what its rooms hear (note updates once stored, presence, joins
// and leaves, compactions, workspace events) and hears what the others
// publish, so that the sockets of one note or workspace spread over several
// nodes behave as one room. Carried by Redis pub/sub.
//
// Relay I/O runs on two threads of its own (one connection subscribed, one
// publishing), never on the network thread: publish() only queues, and what
// arrives is posted to the loop. Messages carry their origin node; a node
// never hears its own. Nothing is kept: a node that may have missed messages
// (its relay connection dropped, or another node went silent) is told so and
// catches up from the store.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "service/network.h"

namespace scribbix::service {

struct RelayMessage {
  char channel = 0;    // 'n' note rooms, 'w' workspace rooms
  char type = 0;       // the room's own message kinds
  std::string origin;  // node id
  std::string room;    // note or workspace id
  std::string body;    // any bytes
};

// redis://[[USER]:PASSWORD@]HOST[:PORT][/DB] -> parts; false when malformed.
struct RelayAddress {
  std::string host;
  int port = 6379;
  std::string user;
  std::string password;
  int db = 0;
};
bool parse_relay_url(const std::string& url, RelayAddress& out);

// One message on the wire and back.
std::string encode_relay_message(const RelayMessage& m);
bool decode_relay_message(const std::string& wire, RelayMessage& out);

class Relay {
 public:
  // `url` is only parsed, never logged (it may hold a password).
  Relay(const std::string& url, std::string node_id, EventLoop& loop);
  ~Relay();

  // Called on the loop: a message from another node.
  void set_handler(std::function<void(const RelayMessage&)> handler) { handler_ = std::move(handler); }
  // Called on the loop whenever this node may have missed messages: the relay
  // connection came (back) up, or `lost_node` (not empty) went silent.
  void set_catch_up(std::function<void(const std::string& lost_node)> fn) { catch_up_ = std::move(fn); }

  void start();
  void stop();

  // From the loop; never blocks. Dropped (and counted) while the relay is down
  // or too far behind.
  void publish(char channel, char type, const std::string& room, std::string body);

  const std::string& node_id() const { return node_id_; }
  bool up() const { return sub_up_.load() && pub_up_.load(); }
  // Figures for /metrics (Prometheus text lines).
  std::string metrics_text() const;

  // A node silent for this long is taken for gone.
  static constexpr int64_t kHeartbeatMs = 1000;
  static constexpr int64_t kSilentMs = 4000;
  // Unsent messages may take this much memory before new ones are dropped.
  static constexpr size_t kMaxQueuedBytes = 64 << 20;

 private:
  void subscriber_main();
  void publisher_main();
  void heard(RelayMessage m);
  void check_nodes();

  RelayAddress address_;
  bool address_ok_ = false;
  std::string node_id_;
  EventLoop& loop_;
  std::function<void(const RelayMessage&)> handler_;
  std::function<void(const std::string&)> catch_up_;

  std::atomic<bool> stopping_{false};
  std::atomic<bool> sub_up_{false};
  std::atomic<bool> pub_up_{false};
  std::thread subscriber_;
  std::thread publisher_;

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> queue_;
  size_t queued_bytes_ = 0;

  std::atomic<uint64_t> published_{0};
  std::atomic<uint64_t> received_{0};
  std::atomic<uint64_t> dropped_{0};
  std::atomic<uint64_t> connects_{0};
  std::atomic<uint64_t> nodes_lost_{0};

  // Loop-owned: when each other node was last heard of.
  std::map<std::string, int64_t> nodes_;
  std::function<void()> cancel_check_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace scribbix::service
