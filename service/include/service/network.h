// What the network layer offers the rest of the service, without exposing the
// network library: the loop of the network thread and the two ends of a
// WebSocket connection.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace scribbix::service {

// The network thread's event loop. Every call is made on that thread except
// post(), which any thread may use to hand work to it.
class EventLoop {
 public:
  virtual ~EventLoop() = default;
  virtual void post(std::function<void()> fn) = 0;
  // Runs fn after `ms` milliseconds unless the returned handle was cancelled.
  virtual std::function<void()> after(int64_t ms, std::function<void()> fn) = 0;
};

// A frame's bytes, shared by every socket it goes to.
using SharedFrame = std::shared_ptr<const std::string>;

// The service's side of one WebSocket connection (owned by the network layer).
class SocketChannel {
 public:
  virtual ~SocketChannel() = default;
  virtual void send_text(std::string text) = 0;
  virtual void send_binary(std::string data) = 0;
  virtual void send_shared(SharedFrame data, bool binary) = 0;
  // A frame made for many sockets (see send_shared).
  virtual SharedFrame share(std::string data) = 0;
  // The process's budget for data in flight is spent: a socket that falls
  // behind now is dropped rather than queued for.
  virtual bool memory_tight() const = 0;
  virtual void close(uint16_t code, std::string reason) = 0;
  virtual size_t queued_bytes() const = 0;
  // No frame is read while paused: the peer's data waits in its own buffers
  // (the kernel's, then its own), not in this process.
  virtual void pause_reading() = 0;
  virtual void resume_reading() = 0;
};

// What a socket route does with a connection's messages.
class SocketHandler {
 public:
  virtual ~SocketHandler() = default;
  virtual void on_text(std::string text) = 0;
  virtual void on_binary(std::string data) = 0;
  // The connection is gone (closed by either side or failed); called once.
  virtual void on_closed() = 0;
  // Who the connection's data in flight counts against (a person), or
  // empty when nobody in particular.
  virtual std::string holder() const { return {}; }
};

}  // namespace scribbix::service
