// The workspace sockets, grouped in one room per workspace. Lives on the
// network thread: no locks; every storage result comes back through the loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "service/authenticator.h"
#include "service/metrics.h"
#include "service/network.h"
#include "service/outcome.h"
#include "service/storage_thread.h"

namespace scribbix::service {

class WorkspaceConnection;
class Relay;
struct RelayMessage;

class WorkspaceHub {
 public:
  WorkspaceHub(EventLoop& loop, StorageThread& storage, Authenticator& auth, Metrics& metrics);

  std::shared_ptr<SocketHandler> open(const std::string& ws_id, const std::string& token,
                                      std::shared_ptr<SocketChannel> channel);

  // Tells the rooms what a committed change means for them.
  void apply(const std::vector<LiveEvent>& events);

  // Called with every batch of events after the rooms have heard them (the
  // note sockets follow membership and purges through it).
  void set_event_listener(std::function<void(const std::vector<LiveEvent>&)> listener) {
    listener_ = std::move(listener);
  }

  // Joins this node's rooms with the other nodes' (see relay.h): committed
  // events go to the other nodes, and theirs come here.
  void set_relay(Relay* relay) { relay_ = relay; }
  void relay_message(const RelayMessage& m);
  // This node may have missed events (not when another node is gone: its
  // events were published as they were committed): its sockets reconnect
  // and start from a fresh snapshot.
  void catch_up(const std::string& lost_node);

  // Closes every socket (at shutdown: 1012, so clients spread their return).
  void close_all(uint16_t code, const std::string& reason);

  size_t socket_count() const { return sockets_; }
  size_t room_count() const { return rooms_.size(); }

  // Messages queued while a socket is still being admitted, and operations
  // waiting for storage, per socket.
  static constexpr size_t kMaxPending = 256;
  // A socket whose unsent output grows beyond this is too slow to keep.
  static constexpr size_t kMaxQueuedBytes = 8 << 20;

 private:
  friend class WorkspaceConnection;
  void join(const std::string& ws_id, WorkspaceConnection* conn);
  void leave(const std::string& ws_id, WorkspaceConnection* conn);
  void broadcast(const std::string& ws_id, const std::string& text);
  void apply_here(const std::vector<LiveEvent>& events);

  EventLoop& loop_;
  StorageThread& storage_;
  Authenticator& auth_;
  Metrics& metrics_;
  std::unordered_map<std::string, std::unordered_set<WorkspaceConnection*>> rooms_;
  size_t sockets_ = 0;
  std::function<void(const std::vector<LiveEvent>&)> listener_;
  Relay* relay_ = nullptr;
};

}  // namespace scribbix::service
