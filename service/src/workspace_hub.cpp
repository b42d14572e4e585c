#include "service/workspace_hub.h"

#include <chrono>
#include <deque>

#include <spdlog/spdlog.h>

#include "service/directory_rules.h"
#include "service/ids.h"
#include "service/workspace_rules.h"

namespace scribbix::service {

class WorkspaceConnection final : public SocketHandler, public std::enable_shared_from_this<WorkspaceConnection> {
 public:
  WorkspaceConnection(WorkspaceHub& hub, std::string ws_id, std::shared_ptr<SocketChannel> channel)
      : hub_(hub), ws_id_(std::move(ws_id)), channel_(std::move(channel)) {}

  ~WorkspaceConnection() override {
    if (cancel_expiry_) cancel_expiry_();
  }

  void start(const std::string& token) {
    std::weak_ptr<WorkspaceConnection> weak = shared_from_this();
    hub_.auth_.verify(token, [weak](const TokenCheck& check) {
      if (auto self = weak.lock()) self->admitted_token(check);
    });
  }

  void on_text(std::string text) override {
    if (state_ == State::kClosed) return;
    hub_.metrics_.socket_message("workspace");
    if (text == "ping") {
      send("pong");
      return;
    }
    if (state_ == State::kAdmitting) {
      // Operations re-sent right after opening wait for the snapshot.
      if (pending_.size() >= WorkspaceHub::kMaxPending) {
        close(1008, "too many messages");
        return;
      }
      pending_.push_back(std::move(text));
      return;
    }
    handle(text);
  }

  void on_binary(std::string) override {}  // the workspace socket speaks text only

  void on_closed() override {
    if (state_ == State::kOpen) hub_.leave(ws_id_, this);
    state_ = State::kClosed;
    pending_.clear();
    if (cancel_expiry_) {
      cancel_expiry_();
      cancel_expiry_ = nullptr;
    }
  }

  void send(const std::string& text) {
    if (state_ == State::kClosed) return;
    if (channel_->queued_bytes() > WorkspaceHub::kMaxQueuedBytes) {
      close(kCloseDead, "too slow");
      return;
    }
    channel_->send_text(text);
  }

  void close(uint16_t code, const std::string& reason) {
    if (state_ == State::kClosed) return;
    channel_->close(code, reason);
    on_closed();
  }

  const std::string& uid() const { return who_.uid; }
  void set_role(const std::string& role) { role_ = role; }

 private:
  enum class State { kAdmitting, kOpen, kClosed };

  void admitted_token(const TokenCheck& check) {
    if (state_ == State::kClosed) return;
    if (!check.ok) {
      spdlog::debug("workspace socket refused: {}", check.reason);
      close(kCloseToken, "unauthorized");
      return;
    }
    who_ = check.identity;
    std::weak_ptr<WorkspaceConnection> weak = shared_from_this();
    auto result = std::make_shared<DirectoryOpen>();
    hub_.storage_.submit(
        [weak, result, who = who_, ws_id = ws_id_](Store& store) -> StorageThread::Completion {
          *result = DirectoryRules(store).open(who, ws_id, now_ms());
          return [weak, result] {
            if (auto self = weak.lock()) self->admitted(*result);
          };
        },
        [weak] {
          if (auto self = weak.lock()) self->close(1011, "storage failure");
        });
  }

  void admitted(const DirectoryOpen& result) {
    if (state_ == State::kClosed) return;
    if (result.close_code) {
      close(result.close_code, result.close_code == kCloseNotFound ? "not found" : "forbidden");
      return;
    }
    role_ = result.role;
    state_ = State::kOpen;
    hub_.join(ws_id_, this);
    send(result.snapshot.dump());
    // The connection lives no longer than the token it was opened with.
    int64_t left_ms = who_.expires_at * 1000 - now_ms();
    std::weak_ptr<WorkspaceConnection> weak = shared_from_this();
    cancel_expiry_ = hub_.loop_.after(std::max<int64_t>(left_ms, 0), [weak] {
      if (auto self = weak.lock()) self->close(kCloseToken, "token expired");
    });
    auto pending = std::move(pending_);
    pending_.clear();
    for (auto& text : pending) {
      if (state_ != State::kOpen) break;
      handle(text);
    }
  }

  void handle(const std::string& text) {
    auto msg = Json::parse(text, nullptr, false);
    if (msg.is_discarded() || !msg.is_object()) {
      hub_.metrics_.error("workspace_bad_message");
      return;
    }
    auto t = msg.find("t");
    if (t == msg.end() || !t->is_string() || *t != "op") {
      hub_.metrics_.error("workspace_unknown_message");
      return;
    }
    auto op_id_it = msg.find("opId");
    if (op_id_it == msg.end() || !op_id_it->is_string() || op_id_it->get<std::string>().empty() ||
        op_id_it->get<std::string>().size() > 128) {
      hub_.metrics_.error("workspace_bad_message");
      return;
    }
    std::string op_id = op_id_it->get<std::string>();
    Json op = msg.contains("op") ? msg["op"] : Json();
    if (in_flight_ >= WorkspaceHub::kMaxPending) {
      reply(op_id, false, "busy");
      return;
    }
    ++in_flight_;
    const auto arrived = std::chrono::steady_clock::now();
    std::weak_ptr<WorkspaceConnection> weak = shared_from_this();
    auto result = std::make_shared<OpResult>();
    WorkspaceHub* hub = &hub_;
    hub_.storage_.submit(
        [arrived, weak, hub, result, who = who_, ws_id = ws_id_, op_id,
         op = std::move(op)](Store& store) -> StorageThread::Completion {
          *result = DirectoryRules(store).apply(who, ws_id, op_id, op, now_ms());
          return [arrived, weak, hub, result, op_id] {
            hub->metrics_.op_done(result->applied,
                                  std::chrono::duration<double>(std::chrono::steady_clock::now() - arrived).count());
            hub->apply(result->events);
            if (auto self = weak.lock()) {
              --self->in_flight_;
              self->reply(op_id, result->applied, result->reason);
            }
          };
        },
        [weak] {
          // Not answered: the client sends the operation again after reconnecting.
          if (auto self = weak.lock()) self->close(1011, "storage failure");
        });
  }

  void reply(const std::string& op_id, bool applied, const std::string& reason) {
    Json m{{"t", applied ? "ack" : "err"}, {"opId", op_id}};
    if (!applied && !reason.empty()) m["code"] = reason;
    send(m.dump());
  }

  WorkspaceHub& hub_;
  std::string ws_id_;
  std::shared_ptr<SocketChannel> channel_;
  State state_ = State::kAdmitting;
  Identity who_;
  std::string role_;
  std::deque<std::string> pending_;
  size_t in_flight_ = 0;
  std::function<void()> cancel_expiry_;
};

WorkspaceHub::WorkspaceHub(EventLoop& loop, StorageThread& storage, Authenticator& auth, Metrics& metrics)
    : loop_(loop), storage_(storage), auth_(auth), metrics_(metrics) {}

std::shared_ptr<SocketHandler> WorkspaceHub::open(const std::string& ws_id, const std::string& token,
                                                  std::shared_ptr<SocketChannel> channel) {
  auto conn = std::make_shared<WorkspaceConnection>(*this, ws_id, std::move(channel));
  if (!is_client_id(ws_id, 8)) {
    conn->close(kCloseNotFound, "not found");
    return conn;
  }
  conn->start(token);
  return conn;
}

void WorkspaceHub::join(const std::string& ws_id, WorkspaceConnection* conn) {
  rooms_[ws_id].insert(conn);
  ++sockets_;
  metrics_.socket_open("workspace");
}

void WorkspaceHub::leave(const std::string& ws_id, WorkspaceConnection* conn) {
  auto it = rooms_.find(ws_id);
  if (it == rooms_.end() || !it->second.erase(conn)) return;
  --sockets_;
  metrics_.socket_closed("workspace");
  if (it->second.empty()) rooms_.erase(it);
}

void WorkspaceHub::broadcast(const std::string& ws_id, const std::string& text) {
  auto it = rooms_.find(ws_id);
  if (it == rooms_.end()) return;
  // A send may close a slow socket, which leaves the room: iterate a copy.
  std::vector<WorkspaceConnection*> conns(it->second.begin(), it->second.end());
  for (auto* c : conns) c->send(text);
}

void WorkspaceHub::close_all(uint16_t code, const std::string& reason) {
  std::vector<WorkspaceConnection*> conns;
  for (auto& [id, room] : rooms_) conns.insert(conns.end(), room.begin(), room.end());
  for (auto* c : conns) c->close(code, reason);
}

void WorkspaceHub::apply(const std::vector<LiveEvent>& events) {
  for (auto& e : events) {
    auto it = rooms_.find(e.ws_id);
    if (it == rooms_.end()) continue;
    std::vector<WorkspaceConnection*> conns(it->second.begin(), it->second.end());
    switch (e.kind) {
      case LiveEvent::Kind::kDelta:
      case LiveEvent::Kind::kVibe:
        broadcast(e.ws_id, e.payload.dump());
        break;
      case LiveEvent::Kind::kMemberLeft:
        for (auto* c : conns)
          if (c->uid() == e.uid) c->close(kCloseRevoked, "removed");
        break;
      case LiveEvent::Kind::kRoleChanged:
        for (auto* c : conns)
          if (c->uid() == e.uid) c->set_role(e.role);
        break;
      case LiveEvent::Kind::kWorkspaceGone:
        for (auto* c : conns) c->close(kCloseGone, "workspace deleted");
        break;
    }
  }
  if (listener_) listener_(events);
}

}  // namespace scribbix::service
