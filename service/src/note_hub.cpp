#include "service/note_hub.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <deque>
#include <mutex>
#include <span>

#include <spdlog/spdlog.h>

#include "crdt/doc.h"
#include "service/directory_rules.h"
#include "service/ids.h"
#include "service/live_socket.h"
#include "service/note_protocol.h"
#include "service/relay.h"
#include "service/update_cost.h"
#include "service/workspace_rules.h"

namespace scribbix::service {

namespace {

std::span<const uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}
std::string string_of(const crdt::Bytes& b) { return std::string(reinterpret_cast<const char*>(b.data()), b.size()); }

// What admission learns on the storage thread.
struct NoteAdmission {
  uint16_t close_code = 0;
  std::string ws_id;
  std::string kind;
  std::string role;
  Profile profile;
  std::vector<std::string> updates;  // the stored document, for a room not in memory
};

}  // namespace

// Applied updates of one note waiting for the storage thread. The network
// thread adds to the newest batch until the storage thread takes it, so a
// busy note costs one storage job per commit, not one per update.
struct WriteBatch {
  struct Row {
    std::weak_ptr<NoteConnection> from;
    uint64_t seq;
    SharedFrame update;  // counted in the budget for data in flight until committed
  };
  std::mutex mu;
  bool taken = false;  // set by the storage thread; no rows are added after
  std::vector<Row> rows;
};

struct NoteRoom {
  std::string note_id;
  std::string ws_id;
  crdt::NoteKind kind = crdt::NoteKind::kNote;
  crdt::Doc doc;
  std::vector<NoteConnection*> conns;
  // Storage jobs not yet committed: the room stays in memory until they are,
  // so a reload never misses an update.
  size_t pending_writes = 0;
  std::shared_ptr<WriteBatch> open_batch;  // the newest, possibly taken already

  // Summaries. `dirty`: changes accepted since the last summary was started.
  bool dirty = false;
  bool summarising = false;
  int64_t first_dirty_ms = 0;
  int64_t last_change_ms = 0;
  std::function<void()> cancel_summary;  // set while a summary is due

  // The stored log's size as far as jobs were submitted (the limit counts
  // what is on disk, not the live document).
  int64_t stored_bytes = 0;
  int64_t compacted_bytes = 0;
  // What the live document costs in memory, as update_memory_cost counts.
  uint64_t memory_cost = 0;
  size_t rows_since_compaction = 0;
  bool compacting = false;
  // Sockets that were refused a write for the size limit. Their later rows
  // are refused too: an "ack" of a later row would tell the client the
  // refused one is stored. Once a compaction frees room they are closed with
  // 4010 so the client sends every unacknowledged row again.
  std::vector<NoteConnection*> refused;

  bool busy() const { return pending_writes || summarising || compacting || cancel_summary; }
  // The latest presence of every awareness client id, with the connection it
  // came from, so newcomers see everyone and departures can be announced.
  struct Presence {
    uint64_t clock = 0;
    std::string state;
    NoteConnection* from = nullptr;  // null: announced on another node
    std::string uid;
    std::string node;  // the other node, when from is null
  };
  std::map<uint64_t, Presence> presence;
  // The sockets of this note on other nodes: (node, clientId) -> peer.
  std::map<std::pair<std::string, uint64_t>, Json> remote_peers;
};

class NoteConnection final : public LiveSocket {
 public:
  NoteConnection(NoteHub& hub, std::string note_id, uint64_t client_id, std::shared_ptr<SocketChannel> channel)
      : LiveSocket(std::move(channel), hub.metrics_, {"note", NoteHub::kMaxPending, NoteHub::kMaxQueuedBytes}),
        hub_(hub),
        note_id_(std::move(note_id)),
        client_id_(client_id) {}

  Json peer() const {
    Json p{{"clientId", client_id_}, {"uid", who().uid}, {"name", name_}, {"color", color_for_uid(who().uid)}};
    p["photoURL"] = photo_.empty() ? Json(nullptr) : Json(photo_);
    p["email"] = who().email.empty() ? Json(nullptr) : Json(who().email);
    return p;
  }

  uint64_t client_id() const { return client_id_; }
  const std::string& ws_id() const { return ws_id_; }
  // A changed role applies to the next write and is announced at once.
  void set_role(const std::string& role) {
    bool was_viewer = role_ == "viewer";
    role_ = role;
    if (is_open() && was_viewer != (role_ == "viewer"))
      send_text(json_text(Json{{"t", "hello"}, {"role", role_ == "viewer" ? "viewer" : "editor"}}));
  }

 private:
  void handle_text(const std::string& text) override {
    auto msg = Json::parse(text, nullptr, false);
    if (msg.is_discarded() || !msg.is_object()) return;
    auto t = msg.find("t");
    if (t == msg.end() || !t->is_string()) return;
    if (*t == "token") {
      auto jwt = msg.find("jwt");
      if (jwt != msg.end() && jwt->is_string())
        renew(hub_.auth_, hub_.loop_, jwt->get<std::string>(), NoteHub::kTokenWarningMs);
    }
  }

  void handle_binary(const std::string& data) override { handle(data); }

  void left() override {
    if (auto* room = hub_.room(note_id_)) hub_.leave(*room, this);
  }

  void token_expiring() override { send_text(R"({"t":"token_expired"})"); }

  void admit() override {
    std::weak_ptr<NoteConnection> weak = weak_self<NoteConnection>();
    auto result = std::make_shared<NoteAdmission>();
    bool load = hub_.room(note_id_) == nullptr;
    if (load && hub_.relay_) {
      // Loads that never finished (their socket went first) are forgotten in time.
      if (hub_.loading_.size() > 256)
        std::erase_if(hub_.loading_, [now = now_ms()](const auto& e) { return now - e.second.since > 60'000; });
      auto& l = hub_.loading_[note_id_];
      if (!l.since) l.since = now_ms();
    }
    hub_.storage_.submit(
        [weak, result, load, who = who(), note_id = note_id_](Store& store) -> StorageThread::Completion {
          auto note = store.note(note_id);
          if (!note) {
            result->close_code = kCloseNotFound;
          } else {
            result->ws_id = note->ws_id;
            result->kind = note->kind;
            auto me = store.member(note->ws_id, who.uid);
            if (!me || me->status != kMemberActive) {
              result->close_code = kCloseRevoked;
            } else {
              result->role = me->role;
              if (auto p = store.profile_by_uid(who.uid)) result->profile = *p;
              if (load) result->updates = store.note_updates(note_id);
            }
          }
          return [weak, result, load] {
            if (auto self = weak.lock()) self->admitted(*result, load);
          };
        },
        [weak] {
          if (auto self = weak.lock()) self->close(1011, "storage failure");
        });
  }

  void admitted(const NoteAdmission& result, bool loaded) {
    if (is_closed()) return;
    if (result.close_code) return refuse(result.close_code);
    NoteRoom* room = hub_.room(note_id_);
    if (!room && !loaded) {
      // The room left memory while this admission was under way: load it.
      admit();
      return;
    }
    if (!room) room = &hub_.create_room(note_id_, result.ws_id, result.kind, result.updates);
    // The limit is the room's, whichever node holds its sockets.
    if (room->conns.size() + room->remote_peers.size() >= NoteHub::kMaxClientsPerNote) {
      close(kCloseFull, "too many clients");
      hub_.maybe_evict(note_id_);
      return;
    }
    ws_id_ = result.ws_id;
    role_ = result.role;
    const Identity& me = who();
    name_ = !me.name.empty() ? me.name : !result.profile.name.empty() ? result.profile.name : me.email;
    photo_ = !me.picture.empty() ? me.picture : result.profile.photo_url;
    opened();

    send_binary(encode_sync_step1(string_of(room->doc.encode_state_vector())));
    send_text(json_text(Json{{"t", "hello"}, {"role", role_ == "viewer" ? "viewer" : "editor"}}));
    hub_.join(*room, this);
    expire_with_token(hub_.loop_, NoteHub::kTokenWarningMs);
    release_held();
  }

  void handle(const std::string& data) {
    NoteRoom* room = hub_.room(note_id_);
    if (!room) return;
    NoteFrame frame = decode_note_frame(data);
    switch (frame.kind) {
      case NoteFrame::Kind::kSyncStep1: {
        auto diff = room->doc.encode_state_as_update(bytes_of(frame.bytes));
        if (!diff.ok()) {
          hub_.metrics_.error("note_bad_state_vector");
          return;
        }
        send_binary(encode_sync_step2(string_of(diff.value())));
        if (!synced_) {
          synced_ = true;
          send_text(R"({"t":"synced"})");
        }
        return;
      }
      case NoteFrame::Kind::kUpdateSeq:
        write(*room, frame.seq, std::move(frame.bytes));
        return;
      case NoteFrame::Kind::kAwareness:
        presence(*room, frame.bytes);
        return;
      default:
        return;  // step 2 and plain updates come from the service only
    }
  }

  void write(NoteRoom& room, uint64_t seq, std::string update) {
    if (role_ == "viewer") {
      send_text(json_text(Json{{"t", "err"}, {"code", "viewer_write"}, {"seq", seq}}));
      return;
    }
    bool refused_before = std::find(room.refused.begin(), room.refused.end(), this) != room.refused.end();
    // A few bytes on the wire may cost a hundred times as much in memory:
    // the note's size error answers either limit.
    uint64_t cost = update_memory_cost(bytes_of(update)).value_or(0);
    if (refused_before || room.stored_bytes + static_cast<int64_t>(update.size()) > NoteHub::kMaxDocBytes ||
        room.memory_cost + cost > NoteHub::kMaxDocMemoryBytes) {
      // Nothing applied; a compaction may make room (see NoteRoom::refused).
      send_text(json_text(Json{{"t", "err"}, {"code", "doc_full"}, {"seq", seq}}));
      if (!refused_before) {
        room.refused.push_back(this);
        hub_.metrics_.error("note_doc_full");
        hub_.compact(room);
      }
      return;
    }
    crdt::Status st = room.doc.apply_update(bytes_of(update));
    if (!st.ok()) {
      hub_.metrics_.error("note_bad_update");
      send_text(json_text(Json{{"t", "err"}, {"code", "bad_update"}, {"seq", seq}}));
      return;
    }
    room.memory_cost += cost;
    // Others see the change at once; the sender's "ack" waits for the commit.
    broadcast(room.conns, this, encode_sync_update(update), true);

    ++room.pending_writes;
    room.stored_bytes += static_cast<int64_t>(update.size());
    ++room.rows_since_compaction;
    hub_.store_row(room, weak_self<NoteConnection>(), seq, share(std::move(update)));
    hub_.changed(room);
  }

  void presence(NoteRoom& room, const std::string& update) {
    // A client speaks for its own client id only: a frame of many entries
    // is not decoded at all.
    auto entries = decode_awareness_update(update, NoteHub::kMaxPresenceEntries);
    if (!entries) return;
    // Presence is accepted only for the sender's own client id and as the
    // person signed in: nobody else's cursor or name can be set from here,
    // and a room holds one state per socket.
    std::vector<AwarenessEntry> accepted;
    std::string me;
    for (auto& e : *entries) {
      if (e.client_id != client_id_ || e.state.size() > NoteHub::kMaxPresenceBytes) continue;
      // A client id whose presence another person's open socket announced
      // stays theirs.
      auto held = room.presence.find(e.client_id);
      if (held != room.presence.end() && held->second.from != this && !held->second.uid.empty() &&
          held->second.uid != who().uid)
        continue;
      if (me.empty()) me = json_text(peer());
      auto state = presence_as(e.state, me);
      if (!state) continue;
      // The latest socket to speak for a client id owns its presence (a
      // reconnecting client may overlap its old socket for a moment).
      auto& p = room.presence[e.client_id];
      p.clock = e.clock;
      p.state = *state;
      p.from = this;
      p.uid = who().uid;
      p.node.clear();
      accepted.push_back({e.client_id, e.clock, std::move(*state)});
    }
    if (accepted.empty()) return;
    std::string mine = encode_awareness_update(accepted);
    if (hub_.relay_) hub_.publish('a', room.note_id, who().uid + "\n" + mine);
    broadcast(room.conns, this, encode_awareness(mine), true);
  }

  NoteHub& hub_;
  std::string note_id_;
  uint64_t client_id_;
  std::string ws_id_;
  std::string role_;
  std::string name_;
  std::string photo_;
  bool synced_ = false;
};

}  // namespace scribbix::service

namespace scribbix::service {

NoteHub::NoteHub(EventLoop& loop, StorageThread& storage, WorkerPool& workers, Authenticator& auth,
                 Metrics& metrics)
    : loop_(loop), storage_(storage), workers_(workers), auth_(auth), metrics_(metrics) {}

NoteHub::~NoteHub() {
  for (auto& [id, room] : rooms_)
    if (room->cancel_summary) room->cancel_summary();
}

std::shared_ptr<SocketHandler> NoteHub::open(const std::string& note_id, const std::string& token,
                                             const std::string& client_id, std::shared_ptr<SocketChannel> channel) {
  auto id = parse_client_id(client_id);
  auto conn = std::make_shared<NoteConnection>(*this, note_id, id.value_or(0), std::move(channel));
  if (!id) {
    conn->close(1008, "bad clientId");
    return conn;
  }
  if (!is_client_id(note_id, 16)) {
    conn->close(kCloseNotFound, "not found");
    return conn;
  }
  conn->start(auth_, token);
  return conn;
}

NoteRoom* NoteHub::room(const std::string& note_id) {
  auto it = rooms_.find(note_id);
  return it == rooms_.end() ? nullptr : it->second.get();
}

NoteRoom& NoteHub::create_room(const std::string& note_id, const std::string& ws_id, const std::string& kind,
                               const std::vector<std::string>& updates) {
  auto room = std::make_unique<NoteRoom>();
  room->note_id = note_id;
  room->ws_id = ws_id;
  room->kind = kind == "draw" ? crdt::NoteKind::kDraw : kind == "todo" ? crdt::NoteKind::kTodo : crdt::NoteKind::kNote;
  for (auto& u : updates) {
    room->stored_bytes += static_cast<int64_t>(u.size());
    room->memory_cost += update_memory_cost(bytes_of(u)).value_or(0);
    auto st = room->doc.apply_update(bytes_of(u));
    if (!st.ok()) {
      // Stored updates were valid when they were accepted; keep going with the rest.
      metrics_.error("note_stored_update_invalid");
      spdlog::error("note {}: a stored update does not apply: {}", note_id, st.message());
    }
  }
  room->compacted_bytes = room->stored_bytes;
  room->rows_since_compaction = updates.size() > 1 ? updates.size() : 0;
  if (auto l = loading_.find(note_id); l != loading_.end()) {
    // Stored on other nodes while the load ran; applying one twice changes nothing.
    for (auto& u : l->second.updates) {
      room->memory_cost += update_memory_cost(bytes_of(u)).value_or(0);
      if (!room->doc.apply_update(bytes_of(u)).ok()) metrics_.error("relay_bad_update");
    }
    loading_.erase(l);
  }
  auto& ref = *room;
  rooms_[note_id] = std::move(room);
  // The sockets other nodes hold for this note make themselves known.
  if (relay_) publish('q', note_id, "");
  // A summary may be missing for the last changes before a crash: one is
  // computed on load (the directory only hears of it when it differs).
  if (!updates.empty()) {
    ref.first_dirty_ms = now_ms();
    ref.cancel_summary = loop_.after(kSummaryDelayMs, [this, note_id] { summary_due(note_id); });
  }
  return ref;
}

void NoteHub::changed(NoteRoom& room) {
  int64_t now = now_ms();
  if (!room.dirty) room.first_dirty_ms = now;
  room.dirty = true;
  room.last_change_ms = now;
  // One timer per quiet spell, not one per change: when it fires it looks
  // at the last change and waits again if need be.
  if (!room.cancel_summary) {
    std::string note_id = room.note_id;
    room.cancel_summary = loop_.after(kSummaryDelayMs, [this, note_id] { summary_due(note_id); });
  }
  // While a writer waits for room, every change may be the one that frees it.
  if (!room.refused.empty())
    compact(room);
  else
    maybe_compact(room);
}

void NoteHub::summary_due(const std::string& note_id) {
  NoteRoom* room = this->room(note_id);
  if (!room) return;
  room->cancel_summary = nullptr;
  int64_t now = now_ms();
  int64_t due = std::min(room->last_change_ms + kSummaryDelayMs, room->first_dirty_ms + kSummaryMaxDelayMs);
  if (room->dirty && due > now && !room->conns.empty()) {
    room->cancel_summary = loop_.after(due - now, [this, note_id] { summary_due(note_id); });
    return;
  }
  summarise(note_id);
}

void NoteHub::summarise(const std::string& note_id) {
  NoteRoom* room = this->room(note_id);
  if (!room) return;
  if (room->cancel_summary) room->cancel_summary();
  room->cancel_summary = nullptr;
  if (room->summarising) {
    // One at a time; the change that came meanwhile gets its own turn.
    room->dirty = true;
    return;
  }
  bool touched = room->dirty;
  room->dirty = false;
  room->summarising = true;
  // The document is the network thread's; the worker reads a copy of it.
  auto state = std::make_shared<crdt::Bytes>(room->doc.encode_state_as_update());
  workers_.submit([this, note_id, state, kind = room->kind, touched] {
    crdt::Doc copy;
    crdt::NoteSummary summary;
    if (copy.apply_update(*state).ok()) summary = crdt::derive_summary(copy, kind);
    loop_.post([this, note_id, touched, summary = std::move(summary)]() mutable {
      store_summary(note_id, std::move(summary), touched);
    });
  });
}

void NoteHub::store_summary(const std::string& note_id, crdt::NoteSummary summary, bool touched) {
  auto events = std::make_shared<std::vector<LiveEvent>>();
  auto finish = [this, note_id, events] {
    NoteRoom* room = this->room(note_id);
    if (!events->empty() && directory_listener_) directory_listener_(*events);
    if (!room) return;
    room->summarising = false;
    if (room->dirty && !room->cancel_summary) {
      if (room->conns.empty())
        summarise(note_id);
      else
        room->cancel_summary = loop_.after(kSummaryDelayMs, [this, note_id] { summary_due(note_id); });
    }
    maybe_evict(note_id);
  };
  storage_.submit(
      [this, note_id, summary = std::move(summary), touched, events, finish](Store& store) -> StorageThread::Completion {
        // Another node is writing this note's summary now: this one is
        // written again after the usual delay, from what this node holds then.
        if (!store.claim_note_summary(note_id))
          return [this, note_id, finish] {
            if (NoteRoom* room = this->room(note_id)) {
              room->dirty = true;
              if (!room->cancel_summary)
                room->cancel_summary = loop_.after(kSummaryDelayMs, [this, note_id] { summary_due(note_id); });
            }
            finish();
          };
        auto note = store.note(note_id);
        if (!note) return finish;
        bool differs = note->preview != summary.preview || note->has_content != summary.has_content;
        // Every stored change moves updatedAt; the log keeps when the last
        // one was made (also across a crash before this summary).
        auto last_change = store.last_note_change(note_id);
        bool moved = last_change && *last_change > note->updated_at;
        if (moved) note->updated_at = *last_change;
        if (differs || moved) {
          note->preview = summary.preview;
          note->has_content = summary.has_content;
          store.update_note(*note);
        }
        store.set_note_search_text(note_id, summary.search_text);
        // Changes accepted since the last summary moved `updatedAt`: the
        // directory hears of them now, with the summary, in one delta.
        if (differs || touched || moved)
          events->push_back(LiveEvent{LiveEvent::Kind::kDelta, note->ws_id, "", "",
                                      Json{{"t", "delta"}, {"notes", Json::array({to_json(*note)})}}});
        return finish;
      },
      [this, note_id, events, finish] {
        metrics_.error("note_summary_store");
        events->clear();
        if (NoteRoom* room = this->room(note_id)) room->dirty = true;
        finish();
      });
}

void NoteHub::maybe_compact(NoteRoom& room) {
  if (room.compacting || room.rows_since_compaction < 2) return;
  bool many = room.rows_since_compaction >= kCompactRows;
  int64_t added = room.stored_bytes - room.compacted_bytes;
  bool grown = added > std::max(room.compacted_bytes, kCompactFloorBytes);
  // Near the limit the log is kept close to the document, so that a writer
  // is not refused for what a compaction would have collected.
  bool near_limit = room.stored_bytes > kMaxDocBytes / 4 * 3 && added > kCompactFloorBytes;
  if (many || grown || near_limit) compact(room);
}

void NoteHub::compact(NoteRoom& room) {
  if (room.compacting) return;
  if (room.rows_since_compaction < 2 && room.stored_bytes == room.compacted_bytes) {
    // Already compacted and untouched since: a compaction gives nothing.
    return;
  }
  room.compacting = true;
  // Storage jobs run in order: when this one runs, every row of the note was
  // written by a job submitted before it, and the state below holds them all.
  // Rows of later jobs come after it and stay.
  std::string merged = string_of(room.doc.encode_state_as_update());
  room.memory_cost = update_memory_cost(bytes_of(merged)).value_or(room.memory_cost);
  // Rows applied from now on go to a batch queued after this job.
  room.open_batch.reset();
  int64_t before = room.stored_bytes;
  size_t rows = room.rows_since_compaction;
  std::string note_id = room.note_id;
  const bool shared = relay_ != nullptr;
  storage_.submit(
      [this, note_id, before, rows, shared, merged = std::move(merged)](Store& store) -> StorageThread::Completion {
        // -1: purged meanwhile.
        if (!store.note(note_id)) return [this, note_id, before, rows] { compacted(note_id, before, rows, -1); };
        if (!shared) {
          int64_t after = store.compact_note_updates(note_id, INT64_MAX, merged);
          return [this, note_id, before, rows, after] { compacted(note_id, before, rows, after); };
        }
        // Other nodes store rows this node may not have applied yet: the
        // merged row takes in every row it replaces, and only those go.
        auto stored = store.note_update_rows(note_id);
        int64_t last_id = 0;
        std::string all = merged;
        if (!stored.empty()) {
          crdt::Doc doc;
          bool ok = doc.apply_update(bytes_of(merged)).ok();
          for (auto& [id, data] : stored) {
            ok = ok && doc.apply_update(bytes_of(data)).ok();
            last_id = std::max(last_id, id);
          }
          // A row that does not apply is left as it is, with everything after it.
          if (!ok) return [this, note_id] {
              metrics_.error("note_compaction");
              if (NoteRoom* room = this->room(note_id)) room->compacting = false;
              maybe_evict(note_id);
            };
          all = string_of(doc.encode_state_as_update());
        }
        int64_t after = store.compact_note_updates(note_id, last_id, all);
        return [this, note_id, before, rows, after] { compacted(note_id, before, rows, after); };
      },
      [this, note_id] {
        metrics_.error("note_compaction");
        if (NoteRoom* room = this->room(note_id)) room->compacting = false;
        maybe_evict(note_id);
      });
}

void NoteHub::compacted(const std::string& note_id, int64_t before, size_t rows, int64_t after) {
  NoteRoom* room = this->room(note_id);
  if (!room) return;
  room->compacting = false;
  if (after < 0) return maybe_evict(note_id);
  // Rows submitted after the compaction are not part of `after`.
  room->stored_bytes = after + (room->stored_bytes - before);
  room->compacted_bytes = after;
  room->rows_since_compaction -= std::min(rows, room->rows_since_compaction);
  if (relay_) publish('c', note_id, std::to_string(after) + " " + (after < before ? "1" : "0"));
  announce_compaction(*room, after < before);
  // Changes that came during the compaction may free room for a waiting
  // writer, those heard from other nodes too (they count no rows here).
  if (NoteRoom* r = this->room(note_id);
      r && !r->refused.empty() && (r->rows_since_compaction > 0 || r->stored_bytes > r->compacted_bytes))
    compact(*r);
  maybe_evict(note_id);
}

void NoteHub::announce_compaction(NoteRoom& room_ref, bool freed) {
  NoteRoom* room = &room_ref;
  if (room->stored_bytes < kMaxDocBytes) {
    // Sockets refused for the size limit hear of it only when the compaction
    // freed room; they then come back with their unacknowledged rows.
    std::vector<NoteConnection*> refused;
    if (freed) refused = std::move(room->refused), room->refused.clear();
    std::string text = json_text(Json{{"t", "compacted"}, {"docBytes", room->stored_bytes}});
    for (auto* c : std::vector<NoteConnection*>(room->conns)) {
      bool was_refused = std::find(refused.begin(), refused.end(), c) != refused.end();
      if (!freed && std::find(room->refused.begin(), room->refused.end(), c) != room->refused.end()) continue;
      c->send_text(text);
      if (was_refused) c->close(kCloseRecycle, "document compacted");
    }
  }
}

void NoteHub::join(NoteRoom& room, NoteConnection* conn) {
  Json peers = Json::array();
  for (auto* c : room.conns) peers.push_back(c->peer());
  for (auto& [key, peer] : room.remote_peers) peers.push_back(peer);
  Json me = conn->peer();
  if (relay_) publish('j', room.note_id, json_text(me));
  peers.push_back(me);
  room.conns.push_back(conn);
  ++sockets_;
  metrics_.socket_open("note");
  conn->send_text(json_text(Json{{"t", "roster"}, {"peers", std::move(peers)}}));
  broadcast(room.conns, conn, json_text(Json{{"t", "join"}, {"peer", std::move(me)}}), false);
  // Everyone's current presence, so the newcomer does not wait for their next move.
  std::vector<AwarenessEntry> states;
  for (auto& [id, p] : room.presence)
    if (p.state != "null") states.push_back({id, p.clock, p.state});
  if (!states.empty()) conn->send_binary(encode_awareness(encode_awareness_update(states)));
}

void NoteHub::leave(NoteRoom& room, NoteConnection* conn) {
  auto it = std::find(room.conns.begin(), room.conns.end(), conn);
  if (it == room.conns.end()) return;
  room.conns.erase(it);
  std::erase(room.refused, conn);
  // A send below may close a slow socket, whose own leave may free the room.
  const std::string note_id = room.note_id;
  --sockets_;
  metrics_.socket_closed("note");
  // The presence this socket announced is removed for the others, as the
  // client would have done on a clean exit.
  std::vector<AwarenessEntry> removed;
  for (auto p = room.presence.begin(); p != room.presence.end();) {
    if (p->second.from == conn) {
      if (p->second.state != "null") removed.push_back({p->first, p->second.clock + 1, "null"});
      p = room.presence.erase(p);
    } else {
      ++p;
    }
  }
  // Both go out before any socket dropped meanwhile could free the room.
  std::vector<NoteConnection*> others(room.conns);
  if (relay_) {
    publish('l', note_id, std::to_string(conn->client_id()));
    if (!removed.empty()) publish('a', note_id, conn->who().uid + "\n" + encode_awareness_update(removed));
  }
  std::string removal = removed.empty() ? std::string() : encode_awareness(encode_awareness_update(removed));
  broadcast(others, nullptr, json_text(Json{{"t", "leave"}, {"clientId", conn->client_id()}}), false);
  if (!removal.empty()) broadcast(others, nullptr, std::move(removal), true);
  // The last one out: the pending summary need not wait any longer.
  if (room.conns.empty() && room.cancel_summary) {
    summarise(note_id);
    return;
  }
  maybe_evict(note_id);
}

void NoteHub::store_row(NoteRoom& room, std::weak_ptr<NoteConnection> from, uint64_t seq, SharedFrame update) {
  if (auto open = room.open_batch) {
    std::lock_guard lock(open->mu);
    if (!open->taken) {
      open->rows.push_back({std::move(from), seq, std::move(update)});
      return;
    }
  }
  auto batch = std::make_shared<WriteBatch>();
  batch->rows.push_back({std::move(from), seq, std::move(update)});
  room.open_batch = batch;
  std::string note_id = room.note_id;
  storage_.submit(
      [this, note_id, batch](Store& store) -> StorageThread::Completion {
        {
          std::lock_guard lock(batch->mu);
          batch->taken = true;
        }
        std::vector<std::string_view> updates;
        updates.reserve(batch->rows.size());
        for (auto& row : batch->rows) updates.emplace_back(*row.update);
        // The rows' time moves the note up the directory with the next
        // summary, which the workspace sockets hear of.
        bool gone = !store.store_note_changes(note_id, updates, now_ms());
        std::vector<std::pair<std::weak_ptr<NoteConnection>, uint64_t>> acks;
        acks.reserve(batch->rows.size());
        for (auto& row : batch->rows) acks.emplace_back(row.from, row.seq);
        // Other nodes hear of rows once they are stored: a node that loads
        // the note from the store meanwhile misses none of them.
        std::vector<SharedFrame> stored;
        if (relay_ && !gone)
          for (auto& row : batch->rows) stored.push_back(row.update);
        return [this, note_id, acks = std::move(acks), gone, stored = std::move(stored)] {
          for (auto& u : stored) publish('u', note_id, *u);
          if (!gone && stored_listener_) stored_listener_(note_id);
          for (auto& [from, seq] : acks) {
            write_done(note_id);
            auto conn = from.lock();
            if (!conn) continue;
            if (gone)
              conn->close(kCloseGone, "note purged");
            else
              conn->send_text(json_text(Json{{"t", "ack"}, {"seq", seq}}));
          }
        };
      },
      [this, note_id, batch] {
        // Taken and failed: nothing of it is stored. The rows are not
        // acknowledged; their clients send them again after reconnecting.
        for (auto& row : batch->rows) {
          if (auto* r = this->room(note_id)) r->stored_bytes -= static_cast<int64_t>(row.update->size());
          write_done(note_id);
          if (auto conn = row.from.lock()) conn->close(1011, "storage failure");
        }
      });
}

void NoteHub::write_done(const std::string& note_id) {
  if (auto* r = room(note_id)) {
    if (r->pending_writes) --r->pending_writes;
    maybe_evict(note_id);
  }
}

void NoteHub::maybe_evict(const std::string& note_id) {
  // Callers iterate over copies of a room's sockets and never touch an
  // empty room afterwards, so it may go at once.
  auto it = rooms_.find(note_id);
  if (it != rooms_.end() && it->second->conns.empty() && !it->second->busy()) rooms_.erase(it);
}

void NoteHub::close_all(uint16_t code, const std::string& reason) {
  std::vector<NoteConnection*> conns;
  for (auto& [id, room] : rooms_) conns.insert(conns.end(), room->conns.begin(), room->conns.end());
  for (auto* c : conns) c->close(code, reason);
}

void NoteHub::apply(const std::vector<LiveEvent>& events) {
  for (auto& e : events) {
    std::vector<NoteConnection*> conns;
    for (auto& [id, room] : rooms_)
      if (room->ws_id == e.ws_id) conns.insert(conns.end(), room->conns.begin(), room->conns.end());
    apply_membership(e, conns);
    if (e.kind != LiveEvent::Kind::kDelta) continue;
    auto removed = e.payload.find("removedNotes");
    if (removed == e.payload.end() || !removed->is_array()) continue;
    for (auto& id : *removed) {
      if (!id.is_string()) continue;
      auto* r = room(id.get<std::string>());
      if (!r) continue;
      for (auto* c : std::vector<NoteConnection*>(r->conns)) c->close(kCloseGone, "note purged");
    }
  }
}

// Relay ----------------------------------------------------------------------

void NoteHub::publish(char type, const std::string& note_id, std::string body) {
  if (relay_) relay_->publish('n', type, note_id, std::move(body));
}

void NoteHub::relay_message(const RelayMessage& m) {
  if (m.type == 'u') return remote_update(m.room, m.body);
  if (m.type == 'q') {
    // Another node opened the note (or all its rooms, when none is named):
    // this node's sockets and their presence make themselves known there.
    if (m.room.empty()) {
      for (auto& [id, room] : rooms_) announce_room(*room);
    } else if (NoteRoom* room = this->room(m.room)) {
      announce_room(*room);
    }
    return;
  }
  NoteRoom* room = this->room(m.room);
  if (!room) return;
  switch (m.type) {
    case 'a':
      remote_presence(*room, m.origin, m.body);
      return;
    case 'j': {
      auto peer = Json::parse(m.body, nullptr, false);
      if (!peer.is_object() || !peer.contains("clientId") || !peer["clientId"].is_number_unsigned()) return;
      auto key = std::make_pair(m.origin, peer["clientId"].get<uint64_t>());
      bool known = room->remote_peers.count(key) > 0;
      room->remote_peers[key] = peer;
      if (!known) broadcast(room->conns, nullptr, json_text(Json{{"t", "join"}, {"peer", peer}}), false);
      return;
    }
    case 'l': {
      auto id = parse_client_id(m.body);
      if (!id || !room->remote_peers.erase({m.origin, *id})) return;
      broadcast(room->conns, nullptr, json_text(Json{{"t", "leave"}, {"clientId", *id}}), false);
      return;
    }
    case 'c': {
      int64_t after = -1;
      int freed = 0;
      if (std::sscanf(m.body.c_str(), "%" SCNd64 " %d", &after, &freed) != 2 || after < 0) return;
      room->stored_bytes = after;
      room->compacted_bytes = after;
      room->rows_since_compaction = 0;
      const std::string note_id = room->note_id;
      announce_compaction(*room, freed != 0);
      maybe_evict(note_id);
      return;
    }
    default:
      return;
  }
}

void NoteHub::announce_room(NoteRoom& room) {
  for (auto* c : room.conns) publish('j', room.note_id, json_text(c->peer()));
  std::map<std::string, std::vector<AwarenessEntry>> by_uid;
  for (auto& [id, p] : room.presence)
    if (p.from && p.state != "null") by_uid[p.uid].push_back({id, p.clock, p.state});
  for (auto& [uid, entries] : by_uid) publish('a', room.note_id, uid + "\n" + encode_awareness_update(entries));
}

void NoteHub::remote_update(const std::string& note_id, const std::string& update) {
  NoteRoom* room = this->room(note_id);
  if (!room) {
    auto l = loading_.find(note_id);
    if (l == loading_.end()) return;
    if (now_ms() - l->second.since > 60'000 || l->second.bytes + update.size() > size_t(kMaxDocBytes) * 2) {
      // A load that never finished: its room, if it opens, catches up from the store.
      loading_.erase(l);
      return;
    }
    l->second.bytes += update.size();
    l->second.updates.push_back(update);
    return;
  }
  crdt::Status st = room->doc.apply_update(bytes_of(update));
  if (!st.ok()) {
    metrics_.error("relay_bad_update");
    return;
  }
  room->memory_cost += update_memory_cost(bytes_of(update)).value_or(0);
  room->stored_bytes += static_cast<int64_t>(update.size());
  broadcast(room->conns, nullptr, encode_sync_update(update), true);
  // A writer here waiting for room is freed by a compaction on this node:
  // the node that stored the change counts only its own rows and may never
  // compact.
  if (!room->refused.empty()) compact(*room);
}

void NoteHub::remote_presence(NoteRoom& room, const std::string& origin, const std::string& body) {
  auto nl = body.find('\n');
  if (nl == std::string::npos) return;
  std::string uid = body.substr(0, nl);
  std::string update = body.substr(nl + 1);
  auto entries = decode_awareness_update(update);
  if (!entries) return;
  for (auto& e : *entries) {
    if (e.state == "null") {
      auto it = room.presence.find(e.client_id);
      if (it != room.presence.end() && !it->second.from && it->second.node == origin) room.presence.erase(it);
      continue;
    }
    auto& p = room.presence[e.client_id];
    p.clock = e.clock;
    p.state = e.state;
    p.from = nullptr;
    p.uid = uid;
    p.node = origin;
  }
  broadcast(room.conns, nullptr, encode_awareness(update), true);
}

void NoteHub::forget_remote(NoteRoom& room, const std::string& node) {
  std::vector<uint64_t> left;
  for (auto it = room.remote_peers.begin(); it != room.remote_peers.end();) {
    if (node.empty() || it->first.first == node) {
      left.push_back(it->first.second);
      it = room.remote_peers.erase(it);
    } else {
      ++it;
    }
  }
  std::vector<AwarenessEntry> removed;
  for (auto it = room.presence.begin(); it != room.presence.end();) {
    if (!it->second.from && (node.empty() || it->second.node == node)) {
      if (it->second.state != "null") removed.push_back({it->first, it->second.clock + 1, "null"});
      it = room.presence.erase(it);
    } else {
      ++it;
    }
  }
  std::vector<NoteConnection*> conns(room.conns);
  for (auto id : left) broadcast(conns, nullptr, json_text(Json{{"t", "leave"}, {"clientId", id}}), false);
  if (!removed.empty()) broadcast(conns, nullptr, encode_awareness(encode_awareness_update(removed)), true);
}

void NoteHub::catch_up(const std::string& lost_node) {
  std::vector<std::string> ids;
  for (auto& [id, room] : rooms_) ids.push_back(id);
  for (auto& id : ids) {
    if (NoteRoom* room = this->room(id)) forget_remote(*room, lost_node);
    reload(id);
  }
  // This node may have missed joins and leaves: every node tells it again.
  if (lost_node.empty() && relay_) publish('q', "", "");
}

void NoteHub::reload(const std::string& note_id) {
  NoteRoom* room = this->room(note_id);
  if (!room) return;
  // Kept in memory until the stored document has been merged in.
  ++room->pending_writes;
  storage_.submit(
      [this, note_id](Store& store) -> StorageThread::Completion {
        auto updates = std::make_shared<std::vector<std::string>>(store.note_updates(note_id));
        return [this, note_id, updates] {
          NoteRoom* room = this->room(note_id);
          if (!room) return;
          auto before = room->doc.encode_state_vector();
          for (auto& u : *updates) {
            if (!room->doc.apply_update(bytes_of(u)).ok()) metrics_.error("note_stored_update_invalid");
          }
          auto diff = room->doc.encode_state_as_update(before);
          if (diff.ok() && room->doc.encode_state_vector() != before)
            broadcast(room->conns, nullptr, encode_sync_update(string_of(diff.value())), true);
          write_done(note_id);
        };
      },
      [this, note_id] { write_done(note_id); });
}

}  // namespace scribbix::service
