// What the note and workspace sockets have in common: the token check that
// opens admission, frames held while admission runs on the storage thread,
// sends that drop a socket too slow to keep up, a close that happens once,
// and a life bounded by the token's expiry. Lives on the network thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "service/authenticator.h"
#include "service/directory_rules.h"
#include "service/metrics.h"
#include "service/network.h"
#include "service/outcome.h"
#include "service/records.h"

namespace scribbix::service {

class LiveSocket : public SocketHandler, public std::enable_shared_from_this<LiveSocket> {
 public:
  struct Limits {
    const char* kind;        // "note" or "workspace", for metrics and logs
    size_t max_pending;      // frames held during admission
    size_t max_queued_bytes; // unsent output beyond which the socket is dropped (4008)
    // ... or beyond which it is dropped while the process's budget for data
    // in flight is spent.
    size_t tight_queued_bytes = 64 * 1024;
  };
  LiveSocket(std::shared_ptr<SocketChannel> channel, Metrics& metrics, Limits limits);
  ~LiveSocket() override;

  // Checks the token, then runs admit() (or closes with 4001).
  void start(Authenticator& auth, const std::string& token);

  void send_text(const std::string& text) { send(text, false); }
  void send_binary(const std::string& data) { send(data, true); }
  // One frame for a whole room: made once by share(), queued by reference.
  SharedFrame share(std::string data) { return channel_->share(std::move(data)); }
  void send_shared(const SharedFrame& data, bool binary);
  void close(uint16_t code, const std::string& reason);
  // Closes with the code admission decided on (4003, 4004, 4410, ...).
  void refuse(uint16_t code);

  const Identity& who() const { return who_; }
  bool is_open() const { return state_ == State::kOpen; }
  bool is_closed() const { return state_ == State::kClosed; }

  void on_text(std::string text) final;
  void on_binary(std::string data) final;
  void on_closed() final;
  std::string holder() const final { return who_.uid; }

 protected:
  // Runs once the token is good; decides, usually through a storage job,
  // then calls opened() or refuse().
  virtual void admit() = 0;
  // Frames of an open socket ("ping" is answered here).
  virtual void handle_text(const std::string& text) = 0;
  virtual void handle_binary(const std::string& data) = 0;
  // The socket was open and is now closed: leave the room.
  virtual void left() = 0;
  // Sent `warning_ms` before the token expires (see expire_with_token).
  virtual void token_expiring() {}

  // Admission succeeded: the socket counts as open (and leaves through
  // left() from now on); release_held() then handles the frames held
  // meanwhile, in order.
  void opened() { state_ = State::kOpen; }
  void release_held();
  // Closes the socket when the token expires, with token_expiring() first
  // when `warning_ms` > 0. Called again after a renewal.
  void expire_with_token(EventLoop& loop, int64_t warning_ms);
  // A fresh token for the same person extends the connection; anything else
  // closes it with 4001.
  void renew(Authenticator& auth, EventLoop& loop, const std::string& token, int64_t warning_ms);

  template <typename T>
  std::weak_ptr<T> weak_self() {
    return std::static_pointer_cast<T>(shared_from_this());
  }

  Metrics& metrics_;

 private:
  enum class State { kAdmitting, kOpen, kClosed };
  struct Frame {
    std::string data;
    bool binary;
  };
  void send(const std::string& data, bool binary);
  bool keeping_up();
  void hold(std::string data, bool binary);
  void cancel_timers();

  std::shared_ptr<SocketChannel> channel_;
  Limits limits_;
  State state_ = State::kAdmitting;
  Identity who_;
  std::deque<Frame> pending_;
  std::function<void()> cancel_warning_;
  std::function<void()> cancel_expiry_;
};

// Sends one frame to every socket in `conns` but `except`, its bytes shared.
// `conns` is a copy: a send may drop a slow socket, which leaves its room.
template <typename Conn>
void broadcast(std::vector<Conn*> conns, std::type_identity_t<const Conn*> except, std::string data, bool binary) {
  SharedFrame frame;
  for (auto* c : conns) {
    if (c == except) continue;
    if (!frame) frame = c->share(std::move(data));
    c->send_shared(frame, binary);
  }
}

// What a membership event means for the sockets of its workspace: a removed
// member's close (4003), a new role applies, a deleted workspace closes them
// all (4410). Other events are left to the caller. `conns` is a copy: a close
// takes a socket out of its room.
template <typename Conn>
void apply_membership(const LiveEvent& e, const std::vector<Conn*>& conns) {
  switch (e.kind) {
    case LiveEvent::Kind::kMemberLeft:
      for (auto* c : conns)
        if (c->who().uid == e.uid) c->close(kCloseRevoked, "removed");
      break;
    case LiveEvent::Kind::kRoleChanged:
      for (auto* c : conns)
        if (c->who().uid == e.uid) c->set_role(e.role);
      break;
    case LiveEvent::Kind::kWorkspaceGone:
      for (auto* c : conns) c->close(kCloseGone, "workspace deleted");
      break;
    default:
      break;
  }
}

}  // namespace scribbix::service
