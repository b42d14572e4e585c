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

#include "service/authenticator.h"
#include "service/metrics.h"
#include "service/network.h"
#include "service/outcome.h"
#include "service/storage_thread.h"

namespace scribbix::service {

class NoteConnection;
struct NoteRoom;

class NoteHub {
 public:
  NoteHub(EventLoop& loop, StorageThread& storage, Authenticator& auth, Metrics& metrics);
  ~NoteHub();

  std::shared_ptr<SocketHandler> open(const std::string& note_id, const std::string& token,
                                      const std::string& client_id, std::shared_ptr<SocketChannel> channel);

  // Membership, role and directory changes that concern open note sockets.
  void apply(const std::vector<LiveEvent>& events);

  void close_all(uint16_t code, const std::string& reason);

  // Receives the directory changes that stored updates make (the note's new
  // `updatedAt`), for the workspace sockets.
  void set_directory_listener(std::function<void(const std::vector<LiveEvent>&)> listener) {
    directory_listener_ = std::move(listener);
  }

  size_t socket_count() const { return sockets_; }
  size_t room_count() const { return rooms_.size(); }

  static constexpr size_t kMaxClientsPerNote = 64;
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
  NoteRoom& create_room(const std::string& note_id, const std::string& ws_id,
                        const std::vector<std::string>& updates);
  void join(NoteRoom& room, NoteConnection* conn);
  void leave(NoteRoom& room, NoteConnection* conn);
  void write_done(const std::string& note_id);
  void maybe_evict(const std::string& note_id);

  EventLoop& loop_;
  StorageThread& storage_;
  Authenticator& auth_;
  Metrics& metrics_;
  std::unordered_map<std::string, std::unique_ptr<NoteRoom>> rooms_;
  size_t sockets_ = 0;
  std::function<void(const std::vector<LiveEvent>&)> directory_listener_;
};

}  // namespace scribbix::service
