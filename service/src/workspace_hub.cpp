/*
 * Serves the live workspace sockets. Each WorkspaceConnection is admitted, and applies operations,
 * through jobs on the storage thread whose completions are posted back to the network thread.
 * WorkspaceHub groups admitted connections into rooms by workspace id. Events from operations go
 * to the relay when one is set and to local rooms through apply_here. apply_here broadcasts deltas
 * and vibes and hands the other kinds to apply_membership. Events from other nodes arrive through
 * relay_message and are applied only locally. rooms_ and sockets_ are read and changed with no
 * lock.
 */
#include "service/workspace_hub.h"

#include <chrono>
#include <optional>

#include <spdlog/spdlog.h>

#include "service/directory_rules.h"
#include "service/ids.h"
#include "service/live_socket.h"
#include "service/relay.h"
#include "service/workspace_rules.h"

namespace scribbix::service {

class WorkspaceConnection final : public LiveSocket {
 public:
  WorkspaceConnection(WorkspaceHub& hub, std::string ws_id, std::shared_ptr<SocketChannel> channel)
      : LiveSocket(std::move(channel), hub.metrics_,
                   {"workspace", WorkspaceHub::kMaxPending, WorkspaceHub::kMaxQueuedBytes}),
        hub_(hub),
        ws_id_(std::move(ws_id)) {}

  void send(const std::string& text) { send_text(text); }
  void set_role(const std::string& role) { role_ = role; }

 private:
  // Operations re-sent right after opening wait for the snapshot (held by
  // LiveSocket until opened).
  void handle_text(const std::string& text) override { handle(text); }
  void handle_binary(const std::string&) override {}  // the workspace socket speaks text only
  void left() override { hub_.leave(ws_id_, this); }

  // Opening the directory runs on the storage thread. The weak pointer drops the result if the
  // socket closed meanwhile, and a storage failure closes the socket with 1011.
  void admit() override {
    std::weak_ptr<WorkspaceConnection> weak = weak_self<WorkspaceConnection>();
    auto result = std::make_shared<DirectoryOpen>();
    hub_.storage_.submit(
        [weak, result, who = who(), ws_id = ws_id_](Store& store) -> StorageThread::Completion {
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
    // The socket may have closed while the storage job ran.
    if (is_closed()) return;
    if (result.close_code) return refuse(result.close_code);
    role_ = result.role;
    opened();
    // The connection joins before the snapshot is sent, and held messages are released only after
    // it, so operations sent early are handled after the snapshot is out.
    hub_.join(ws_id_, this);
    send(json_text(result.snapshot));
    // The connection lives no longer than the token it was opened with.
    expire_with_token(hub_.loop_, 0);
    release_held();
  }

  void handle(const std::string& text) {
    // Parses without exceptions; malformed JSON comes back discarded and is only counted.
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
    // opId must be a non-empty string of at most 128 bytes; it is echoed back in the ack or err.
    if (op_id_it == msg.end() || !op_id_it->is_string() || op_id_it->get<std::string>().empty() ||
        op_id_it->get<std::string>().size() > 128) {
      hub_.metrics_.error("workspace_bad_message");
      return;
    }
    std::string op_id = op_id_it->get<std::string>();
    Json op = msg.contains("op") ? msg["op"] : Json();
    // At kMaxPending unanswered operations the client gets err "busy" at once, and no more storage
    // work is queued.
    if (in_flight_ >= WorkspaceHub::kMaxPending) {
      reply(op_id, false, "busy");
      return;
    }
    ++in_flight_;
    const auto arrived = std::chrono::steady_clock::now();
    std::weak_ptr<WorkspaceConnection> weak = weak_self<WorkspaceConnection>();
    auto result = std::make_shared<OpResult>();
    WorkspaceHub* hub = &hub_;
    hub_.storage_.submit(
        [arrived, weak, hub, result, who = who(), ws_id = ws_id_, op_id,
         op = std::move(op)](Store& store) -> StorageThread::Completion {
          *result = DirectoryRules(store).apply(who, ws_id, op_id, op, now_ms());
          return [arrived, weak, hub, result, op_id] {
            hub->metrics_.op_done(result->applied,
                                  std::chrono::duration<double>(std::chrono::steady_clock::now() - arrived).count());
            // Events are applied even when this socket has gone, so the other members still see
            // the change.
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
    // A rejection without a reason is sent as a bare err.
    if (!applied && !reason.empty()) m["code"] = reason;
    send(json_text(m));
  }

  WorkspaceHub& hub_;
  std::string ws_id_;
  std::string role_;
  size_t in_flight_ = 0;
};

WorkspaceHub::WorkspaceHub(EventLoop& loop, StorageThread& storage, Authenticator& auth, Metrics& metrics)
    : loop_(loop), storage_(storage), auth_(auth), metrics_(metrics) {}

std::shared_ptr<SocketHandler> WorkspaceHub::open(const std::string& ws_id, const std::string& token,
                                                  std::shared_ptr<SocketChannel> channel) {
  auto conn = std::make_shared<WorkspaceConnection>(*this, ws_id, std::move(channel));
  // An ill-formed id is refused before authentication, yet a handler is still returned so the
  // close reaches the client.
  if (!is_client_id(ws_id, 8)) {
    conn->close(kCloseNotFound, "not found");
    return conn;
  }
  conn->start(auth_, token);
  return conn;
}

void WorkspaceHub::join(const std::string& ws_id, WorkspaceConnection* conn) {
  rooms_[ws_id].insert(conn);
  // sockets_ counts only admitted connections, because join is called from admitted.
  ++sockets_;
  metrics_.socket_open("workspace");
}

void WorkspaceHub::leave(const std::string& ws_id, WorkspaceConnection* conn) {
  auto it = rooms_.find(ws_id);
  // A connection that never joined, or has already left, changes no counters.
  if (it == rooms_.end() || !it->second.erase(conn)) return;
  --sockets_;
  metrics_.socket_closed("workspace");
  // Empty rooms are removed, so rooms_ holds only workspaces that have open connections.
  if (it->second.empty()) rooms_.erase(it);
}

void WorkspaceHub::broadcast(const std::string& ws_id, const std::string& text) {
  auto it = rooms_.find(ws_id);
  if (it == rooms_.end()) return;
  // A send may close a slow socket, which leaves the room: iterate a copy.
  std::vector<WorkspaceConnection*> conns(it->second.begin(), it->second.end());
  service::broadcast<WorkspaceConnection>(std::move(conns), nullptr, text, false);
}

void WorkspaceHub::close_all(uint16_t code, const std::string& reason) {
  // Connections are collected first because closing one calls leave, which edits rooms_.
  std::vector<WorkspaceConnection*> conns;
  for (auto& [id, room] : rooms_) conns.insert(conns.end(), room.begin(), room.end());
  for (auto* c : conns) c->close(code, reason);
}

namespace {

const char* kind_name(LiveEvent::Kind k) {
  switch (k) {
    case LiveEvent::Kind::kDelta: return "delta";
    case LiveEvent::Kind::kVibe: return "vibe";
    case LiveEvent::Kind::kMemberLeft: return "left";
    case LiveEvent::Kind::kRoleChanged: return "role";
    case LiveEvent::Kind::kWorkspaceGone: return "gone";
  }
  return "";
}

// Reverse of kind_name; an unknown name from the relay yields nullopt, and that event is skipped.
std::optional<LiveEvent::Kind> kind_of(const std::string& name) {
  for (auto k : {LiveEvent::Kind::kDelta, LiveEvent::Kind::kVibe, LiveEvent::Kind::kMemberLeft,
                 LiveEvent::Kind::kRoleChanged, LiveEvent::Kind::kWorkspaceGone})
    if (name == kind_name(k)) return k;
  return std::nullopt;
}

}  // namespace

void WorkspaceHub::apply(const std::vector<LiveEvent>& events) {
  if (relay_ && !events.empty()) {
    Json list = Json::array();
    for (auto& e : events)
      list.push_back(Json{{"k", kind_name(e.kind)}, {"ws", e.ws_id}, {"uid", e.uid}, {"role", e.role}, {"p", e.payload}});
    // Each batch is sent as one JSON array, with every entry keyed k, ws, uid, role and p.
    relay_->publish('w', 'e', "", json_text(list));
  }
  apply_here(events);
}

void WorkspaceHub::relay_message(const RelayMessage& m) {
  if (m.type != 'e') return;
  auto list = Json::parse(m.body, nullptr, false);
  if (!list.is_array()) return;
  std::vector<LiveEvent> events;
  for (auto& j : list) {
    // Entries without a string kind and workspace id are skipped. A missing uid or role becomes an
    // empty string, and a missing payload becomes null.
    if (!j.is_object() || !j.contains("k") || !j["k"].is_string() || !j.contains("ws") || !j["ws"].is_string())
      continue;
    auto kind = kind_of(j["k"].get<std::string>());
    if (!kind) continue;
    LiveEvent e{*kind, j["ws"].get<std::string>(), j.value("uid", ""), j.value("role", ""),
                j.contains("p") ? j["p"] : Json()};
    events.push_back(std::move(e));
  }
  // Calls only apply_here, so an event received from the relay is not published again.
  if (!events.empty()) apply_here(events);
}

void WorkspaceHub::catch_up(const std::string& lost_node) {
  // Acts only when the lost node is empty and sockets exist; closing with 1012 makes the clients
  // reconnect for fresh snapshots.
  if (!lost_node.empty() || rooms_.empty()) return;
  spdlog::info("relay: workspace sockets reconnect for fresh snapshots");
  close_all(1012, "service restart");
}

void WorkspaceHub::apply_here(const std::vector<LiveEvent>& events) {
  for (auto& e : events) {
    auto it = rooms_.find(e.ws_id);
    if (it == rooms_.end()) continue;
    std::vector<WorkspaceConnection*> conns(it->second.begin(), it->second.end());
    // Deltas and vibes go to every socket in the room as the payload alone; every other kind goes
    // to apply_membership with the copied connections.
    if (e.kind == LiveEvent::Kind::kDelta || e.kind == LiveEvent::Kind::kVibe)
      broadcast(e.ws_id, json_text(e.payload));
    else
      apply_membership(e, conns);
  }
  // The listener sees every event, including those for workspaces with no sockets here.
  if (listener_) listener_(events);
}

}  // namespace scribbix::service
