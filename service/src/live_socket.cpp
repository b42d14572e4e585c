/*
 * Drives one WebSocket from admission to close: start pauses reading and verifies the token, the
 * subclass's admit decides entry, and release_held replays the frames that came meanwhile before
 * reading resumes. Incoming frames are counted, "ping" is answered with "pong" at any stage, and
 * other frames are either held while admitting or passed to handle_text and handle_binary. Every
 * send first goes through keeping_up, which closes a socket whose outgoing queue has grown too
 * large. Timers tied to the token's expiry send a warning and then close the socket, and renew
 * re-arms them for the same uid.
 */
#include "service/live_socket.h"

#include <algorithm>

#include <spdlog/spdlog.h>

#include "service/directory_rules.h"
#include "service/ids.h"

namespace scribbix::service {

LiveSocket::LiveSocket(std::shared_ptr<SocketChannel> channel, Metrics& metrics, Limits limits)
    : metrics_(metrics), channel_(std::move(channel)), limits_(limits) {}

// Removes the loop's pending timers. Their callbacks hold only a weak pointer, so without this
// they would stay queued and do nothing.
LiveSocket::~LiveSocket() { cancel_timers(); }

void LiveSocket::start(Authenticator& auth, const std::string& token) {
  // Nothing is read before admission: a stranger's frames never sit in
  // memory waiting for a token check or a certificate fetch.
  channel_->pause_reading();
  // shared_from_this requires that the socket is already owned by a shared_ptr. The weak pointer
  // lets a socket that is dropped during verification be freed.
  std::weak_ptr<LiveSocket> weak = shared_from_this();
  auth.verify(token, [weak](const TokenCheck& check) {
    auto self = weak.lock();
    if (!self || self->is_closed()) return;
    if (!check.ok) {
      spdlog::debug("{} socket refused: {}", self->limits_.kind, check.reason);
      self->close(kCloseToken, "unauthorized");
      return;
    }
    self->who_ = check.identity;
    self->admit();
  });
}

void LiveSocket::on_text(std::string text) {
  if (is_closed()) return;
  metrics_.socket_message(limits_.kind);
  if (text == "ping") {
    send_text("pong");
    return;
  }
  // A ping is answered even before admission. Any other frame is held and replayed by release_held
  // in the order it arrived.
  if (state_ == State::kAdmitting) return hold(std::move(text), false);
  handle_text(text);
}

void LiveSocket::on_binary(std::string data) {
  if (is_closed()) return;
  metrics_.socket_message(limits_.kind);
  if (state_ == State::kAdmitting) return hold(std::move(data), true);
  handle_binary(data);
}

void LiveSocket::hold(std::string data, bool binary) {
  // With max_pending at 3, the fourth held frame closes the socket with 1008 instead of being
  // queued.
  if (pending_.size() >= limits_.max_pending) {
    close(1008, "too many messages");
    return;
  }
  pending_.push_back(Frame{std::move(data), binary});
}

void LiveSocket::on_closed() {
  // Read before state_ is overwritten, so left runs only for a socket that had been open and never
  // for one refused during admission.
  bool was_open = state_ == State::kOpen;
  state_ = State::kClosed;
  pending_.clear();
  cancel_timers();
  if (was_open) left();
}

bool LiveSocket::keeping_up() {
  size_t queued = channel_->queued_bytes();
  // Two thresholds apply. For example, with max 1000 and tight 100, a queue of 150 bytes closes
  // the socket only when the channel reports tight memory, while a queue of 1500 bytes always
  // closes it.
  if (queued > limits_.max_queued_bytes ||
      (queued > limits_.tight_queued_bytes && channel_->memory_tight())) {
    // Only drops caused by tight memory are counted as errors; a queue over the hard limit is not.
    if (queued <= limits_.max_queued_bytes) metrics_.error("socket_dropped_memory_tight");
    // The client catches up from the note or directory when it reconnects.
    close(kCloseDead, "too slow");
    return false;
  }
  return true;
}

void LiveSocket::send(const std::string& data, bool binary) {
  if (is_closed() || !keeping_up()) return;
  if (binary)
    channel_->send_binary(data);
  else
    channel_->send_text(data);
}

void LiveSocket::send_shared(const SharedFrame& data, bool binary) {
  if (is_closed() || !keeping_up()) return;
  channel_->send_shared(data, binary);
}

void LiveSocket::close(uint16_t code, const std::string& reason) {
  if (is_closed()) return;
  channel_->close(code, reason);
  // The state is marked closed at once, so a second close, and any send after it, returns early.
  on_closed();
}

void LiveSocket::refuse(uint16_t code) { close(code, code == kCloseNotFound ? "not found" : "forbidden"); }

void LiveSocket::release_held() {
  // The frames are moved out first, so a handler that closes the socket finds pending_ empty. The
  // loop stops at the first frame after such a close.
  auto pending = std::move(pending_);
  pending_.clear();
  for (auto& f : pending) {
    if (!is_open()) break;
    if (f.binary)
      handle_binary(f.data);
    else
      handle_text(f.data);
  }
  if (is_open()) channel_->resume_reading();
}

void LiveSocket::expire_with_token(EventLoop& loop, int64_t warning_ms) {
  // Any earlier warning and expiry timers are dropped, so a renewal replaces them and does not add
  // to them.
  cancel_timers();
  // expires_at is in seconds. Example: a token that expires in 300 s with a 60000 ms warning gets
  // a warning at 240000 ms and a close at 300000 ms. Times that have already passed are clamped to
  // 0 and fire at once.
  int64_t left_ms = who_.expires_at * 1000 - now_ms();
  std::weak_ptr<LiveSocket> weak = shared_from_this();
  if (warning_ms > 0)
    cancel_warning_ = loop.after(std::max<int64_t>(left_ms - warning_ms, 0), [weak] {
      if (auto self = weak.lock(); self && self->is_open()) self->token_expiring();
    });
  cancel_expiry_ = loop.after(std::max<int64_t>(left_ms, 0), [weak] {
    if (auto self = weak.lock()) self->close(kCloseToken, "token expired");
  });
}

void LiveSocket::renew(Authenticator& auth, EventLoop& loop, const std::string& token, int64_t warning_ms) {
  std::weak_ptr<LiveSocket> weak = shared_from_this();
  auth.verify(token, [weak, &loop, warning_ms](const TokenCheck& check) {
    auto self = weak.lock();
    if (!self || !self->is_open()) return;
    // A new token must be valid and carry the same uid. Any other identity closes the socket.
    if (!check.ok || check.identity.uid != self->who_.uid) {
      self->close(kCloseToken, "unauthorized");
      return;
    }
    self->who_.expires_at = check.identity.expires_at;
    self->expire_with_token(loop, warning_ms);
  });
}

void LiveSocket::cancel_timers() {
  if (cancel_warning_) cancel_warning_();
  if (cancel_expiry_) cancel_expiry_();
  cancel_warning_ = nullptr;
  cancel_expiry_ = nullptr;
}

}  // namespace scribbix::service
