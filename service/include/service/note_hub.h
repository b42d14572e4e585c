// The note sockets, grouped in one room per open note. A room holds the
// note's live document; it lives on the network thread (no locks) and every
// storage result comes back through the loop. An update is acknowledged only
// once its storage job has committed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "crdt/summary.h"
#include "service/authenticator.h"
#include "service/metrics.h"
#include "service/network.h"
#include "service/outcome.h"
#include "service/storage_thread.h"
#include "service/worker_pool.h"

namespace scribbix::service {

class NoteConnection;
struct NoteRoom;
class Relay;
struct RelayMessage;

class NoteHub {
 public:
  NoteHub(EventLoop& loop, StorageThread& storage, WorkerPool& workers, Authenticator& auth, Metrics& metrics);
  ~NoteHub();

  std::shared_ptr<SocketHandler> open(const std::string& note_id, const std::string& token,
                                      const std::string& client_id, std::shared_ptr<SocketChannel> channel);

  // Membership, role and directory changes that concern open note sockets.
  void apply(const std::vector<LiveEvent>& events);

  void close_all(uint16_t code, const std::string& reason);

  // Receives the directory changes that stored updates make (the note's new
  // `updatedAt`, `preview` and `hasContent`), for the workspace sockets.
  void set_directory_listener(std::function<void(const std::vector<LiveEvent>&)> listener) {
    directory_listener_ = std::move(listener);
  }

  // Told of every note whose stored document changed, once committed.
  void set_stored_listener(std::function<void(const std::string& note_id)> listener) {
    stored_listener_ = std::move(listener);
  }

  // Joins this node's rooms with the other nodes' (see relay.h).
  void set_relay(Relay* relay) { relay_ = relay; }
  void relay_message(const RelayMessage& m);
  // This node may have missed relay messages (`lost_node` empty), or the
  // node `lost_node` is gone: open rooms reload their document from the
  // store and forget the peers the relay can no longer vouch for.
  void catch_up(const std::string& lost_node);

  size_t socket_count() const { return sockets_; }
  size_t room_count() const { return rooms_.size(); }

  static constexpr size_t kMaxClientsPerNote = 64;
  // The stored document (snapshot and update log) may not grow beyond this:
  // a write that would is refused with "doc_full".
  static constexpr int64_t kMaxDocBytes = 4194304;
  // What the live document may cost in memory (update_memory_cost summed
  // over what it holds): a write past it is refused with "doc_full" too.
  static constexpr uint64_t kMaxDocMemoryBytes = 64 << 20;
  // The largest presence state one client may announce.
  static constexpr size_t kMaxPresenceBytes = 64 << 10;
  // The most entries one presence frame may hold (a client sends its own).
  static constexpr size_t kMaxPresenceEntries = 16;
  // Summaries are computed this long after the last accepted change, and at
  // the latest this long after the first one of a busy stretch.
  static constexpr int64_t kSummaryDelayMs = 1500;
  static constexpr int64_t kSummaryMaxDelayMs = 10'000;
  // The update log is compacted once it holds this many rows since the last
  // compaction, or has doubled in size (past a floor).
  static constexpr size_t kCompactRows = 500;
  static constexpr int64_t kCompactFloorBytes = 256 << 10;
  // A first difference may carry a whole document (up to the 4 MiB document
  // limit, and more before that limit refuses it): frames get more room than
  // on the workspace socket.
  static constexpr size_t kMaxFrameBytes = 8 << 20;
  static constexpr size_t kMaxPending = 256;          // frames queued during admission
  static constexpr size_t kMaxQueuedBytes = 16 << 20;  // unsent output of one socket
  // "token_expired" goes out this long before the token expires.
  static constexpr int64_t kTokenWarningMs = 60'000;

 private:
  friend class NoteConnection;
  NoteRoom* room(const std::string& note_id);
  NoteRoom& create_room(const std::string& note_id, const std::string& ws_id, const std::string& kind,
                        const std::vector<std::string>& updates);
  void join(NoteRoom& room, NoteConnection* conn);
  void leave(NoteRoom& room, NoteConnection* conn);
  void write_done(const std::string& note_id);
  // Queues an applied update for storage; its sender gets the "ack" once it
  // is committed.
  void store_row(NoteRoom& room, std::weak_ptr<NoteConnection> from, uint64_t seq, SharedFrame update);
  void maybe_evict(const std::string& note_id);
  // Summaries: debounced after accepted changes, computed on the worker pool.
  void changed(NoteRoom& room);
  void summary_due(const std::string& note_id);
  void summarise(const std::string& note_id);
  void store_summary(const std::string& note_id, crdt::NoteSummary summary, bool touched);
  // Compaction: the room's document re-encoded (garbage collected) replaces
  // the stored log.
  void maybe_compact(NoteRoom& room);
  void compact(NoteRoom& room);
  void compacted(const std::string& note_id, int64_t before, size_t rows, int64_t after);
  // Tells the room's sockets of a compaction (on this node or another); the
  // sockets refused for the size limit come back once it freed room.
  void announce_compaction(NoteRoom& room, bool freed);
  // Relay: what other nodes' rooms hear.
  void publish(char type, const std::string& note_id, std::string body);
  void announce_room(NoteRoom& room);
  void remote_update(const std::string& note_id, const std::string& update);
  void remote_presence(NoteRoom& room, const std::string& origin, const std::string& body);
  void forget_remote(NoteRoom& room, const std::string& node);
  void reload(const std::string& note_id);

  EventLoop& loop_;
  StorageThread& storage_;
  WorkerPool& workers_;
  Authenticator& auth_;
  Metrics& metrics_;
  std::unordered_map<std::string, std::unique_ptr<NoteRoom>> rooms_;
  Relay* relay_ = nullptr;
  // Notes being loaded from the store: stored updates other nodes announce
  // meanwhile are kept for the room about to open (the load may have read
  // the store before they were committed).
  struct Loading {
    int64_t since = 0;
    std::vector<std::string> updates;
    size_t bytes = 0;
  };
  std::unordered_map<std::string, Loading> loading_;
  size_t sockets_ = 0;
  std::function<void(const std::vector<LiveEvent>&)> directory_listener_;
  std::function<void(const std::string&)> stored_listener_;
};

}  // namespace scribbix::service
