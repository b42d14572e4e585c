/*
 * Keeps the document store. ItemPool hands out Item slots, DocImpl indexes each client's structs
 * by clock and owns the named root branches, and PendingStore holds structs and deletes that
 * cannot be integrated yet. Doc::apply_update decodes an update and runs apply_decoded inside one
 * transaction. That call integrates what it can and parks the rest in PendingStore, keyed by the
 * ID each run waits for. It retries parked runs as client states advance, then applies deletes.
 * Encoding walks the same per-client vectors back out relative to a remote state vector, then
 * merges in whatever is still pending.
 */
#include <algorithm>
#include <new>

#include "store.h"

namespace crdt::internal {

ItemPool::~ItemPool() {
  // Items still alive are destroyed with the blocks; free ones already were.
  std::unordered_set<Item*> freed(free_.begin(), free_.end());
  for (size_t b = 0; b < blocks_.size(); ++b) {
    // Only the last block can be partly filled; every earlier block holds kBlock constructed
    // slots.
    const size_t n = (b + 1 == blocks_.size()) ? used_in_last_ : kBlock;
    Item* items = reinterpret_cast<Item*>(blocks_[b].get());
    for (size_t i = 0; i < n; ++i)
      if (!freed.count(&items[i])) items[i].~Item();
  }
}

// Reuses the most recently freed slot first. Otherwise it takes the next slot of the last block,
// opening a fresh raw block whenever used_in_last_ has reached kBlock. Block memory is raw bytes,
// so each slot is constructed with placement new on every hand-out.
Item* ItemPool::alloc() {
  ++live_;
  if (!free_.empty()) {
    Item* it = free_.back();
    free_.pop_back();
    return new (it) Item();
  }
  if (used_in_last_ == kBlock) {
    blocks_.push_back(std::make_unique<std::byte[]>(sizeof(Item) * kBlock));
    used_in_last_ = 0;
  }
  Item* it = reinterpret_cast<Item*>(blocks_.back().get()) + used_in_last_++;
  return new (it) Item();
}

// Destroys the item now but keeps its memory for alloc to reuse. Each item must be freed at most
// once, because the destructor treats every listed slot as already destroyed.
void ItemPool::free(Item* item) {
  --live_;
  item->~Item();
  free_.push_back(item);
}

DocImpl::~DocImpl() = default;

// Returns the branch for name, creating it on first use. root_name and share_order point at the
// key string stored inside share rather than holding copies. share_order records creation order
// for root_names.
Branch* DocImpl::get_root(const std::string& name) {
  auto it = share.find(name);
  if (it != share.end()) return it->second.get();
  auto b = std::make_unique<Branch>();
  Branch* raw = b.get();
  auto [ins, ok] = share.emplace(name, std::move(b));
  raw->root_name = &ins->first;
  share_order.push_back(&ins->first);
  return raw;
}

// Returns the index of the struct whose range [id.clock, id.clock + length) holds clock, or
// SIZE_MAX. The structs must be sorted by clock without overlap. It tries the newest struct first,
// then makes one interpolated guess, then continues as a binary search.
size_t DocImpl::find_index(const std::vector<Item*>& structs, uint64_t clock) {
  if (structs.empty()) return SIZE_MAX;
  size_t left = 0;
  size_t right = structs.size() - 1;
  const Item* mid = structs[right];
  const uint64_t last = mid->id.clock + mid->length - 1;
  if (clock > last) return SIZE_MAX;
  if (mid->id.clock <= clock) return right;  // the newest struct: the common case
  // Pivot on the clock: structs are usually evenly spread.
  size_t midindex = last == 0 ? 0 : static_cast<size_t>((static_cast<long double>(clock) / last) * right);
  if (midindex > right) midindex = right;
  while (left <= right) {
    mid = structs[midindex];
    if (mid->id.clock <= clock) {
      if (clock < mid->id.clock + mid->length) return midindex;
      left = midindex + 1;
    } else {
      // At index 0 with a larger clock nothing lies to the left; the check also keeps right from
      // wrapping below zero.
      if (midindex == 0) break;
      right = midindex - 1;
    }
    midindex = (left + right) / 2;
  }
  return SIZE_MAX;
}

// Returns nullptr when the client is unknown or no struct covers the clock.
Item* DocImpl::find_item(ID id) const {
  auto it = clients.find(id.client);
  if (it == clients.end()) return nullptr;
  const size_t idx = find_index(it->second, id.clock);
  return idx == SIZE_MAX ? nullptr : it->second[idx];
}

// Writes one item, or its tail from offset on, in update format. A GC item writes only its tag and
// remaining length. When offset > 0 the written part starts mid-item, so its left origin is the
// item's own clock just before the cut: an item at clock 10 with offset 3 gives origin clock 12.
// The info byte holds the content ref in its low five bits, plus 0x80 for origin, 0x40 for right
// origin and 0x20 for a key.
void write_item(Encoder& enc, const DocImpl& doc, const Item& item, uint64_t offset) {
  if (item.is_gc()) {
    enc.write_u8(kRefGC);
    enc.write_var_uint(item.length - offset);
    return;
  }
  const bool has_origin = offset > 0 || item.has_origin();
  const ID origin = offset > 0 ? ID{item.id.client, item.id.clock + offset - 1} : has_origin ? doc.origin(item) : ID{};
  const uint8_t info = (item.ref & 0x1f) | (has_origin ? 0x80 : 0) | (item.has_right_origin() ? 0x40 : 0) |
                       (item.sub ? 0x20 : 0);
  enc.write_u8(info);
  if (has_origin) {
    enc.write_var_uint(origin.client);
    enc.write_var_uint(origin.clock);
  }
  if (item.has_right_origin()) {
    const ID ro = doc.right_origin(item);
    enc.write_var_uint(ro.client);
    enc.write_var_uint(ro.clock);
  }
  // Parent and key are written only when neither origin was written.
  if (!has_origin && !item.has_right_origin()) {
    const Branch* p = item.parent;
    // A root branch has no item, so flag 1 names it by its root string; flag 0 names a nested
    // branch by its item's ID.
    if (p->item == nullptr) {
      enc.write_var_uint(1);
      enc.write_var_string(*p->root_name);
    } else {
      enc.write_var_uint(0);
      enc.write_var_uint(p->item->id.client);
      enc.write_var_uint(p->item->id.clock);
    }
    if (item.sub) enc.write_var_string(*doc.key(item));
  }
  // The content is cut at the same offset, so its length matches the origin chosen above.
  content_write(enc, item.ref, item.data, offset, item.length);
}

// Merges structs into this client's pending map, keyed by start clock. Skip placeholders are
// dropped. An entry already held at the same clock stays unless the new one is longer, in which
// case the new one replaces it. Raw bytes are copied into the Entry so they outlive the caller's
// buffer.
void PendingStore::add(uint64_t client, std::vector<StructRef>& refs) {
  auto& mine = structs[client];
  for (StructRef& r : refs) {
    if (r.ref == kRefSkip) continue;
    auto it = mine.find(r.id.clock);
    if (it != mine.end() && it->second.s.length >= r.length) continue;  // already held
    Entry e;
    if (r.raw) e.raw.assign(r.raw, r.raw + r.raw_len);
    e.s = std::move(r);
    Entry& held = mine.insert_or_assign(e.s.id.clock, std::move(e)).first->second;
    // The pointer is reset only after the move into the map, because the map's copy of the vector
    // is the one that stays.
    if (held.s.raw) held.s.raw = held.raw.data();
  }
  // structs[client] created the entry above; it is removed again when nothing was added, so no
  // empty map is left behind.
  if (mine.empty()) structs.erase(client);
}

// Removes the client's wait from waits_for and from the waiters index of the awaited client, and
// drops that index when it empties. wait calls this first, so each client holds at most one wait.
void PendingStore::unwait(uint64_t client) {
  auto it = waits_for.find(client);
  if (it == waits_for.end()) return;
  auto w = waiters.find(it->second.client);
  if (w != waiters.end()) {
    auto [from, to] = w->second.equal_range(it->second.clock);
    for (auto e = from; e != to; ++e)
      if (e->second == client) {
        w->second.erase(e);
        break;
      }
    if (w->second.empty()) waiters.erase(w);
  }
  waits_for.erase(it);
}

// Records that this client's pending run cannot move until id.client's state passes id.clock.
// waiters is keyed by awaited client and then clock, so apply_decoded can release waiters below a
// new state in clock order.
void PendingStore::wait(uint64_t client, ID id) {
  unwait(client);
  waits_for.emplace(client, id);
  waiters[id.client].emplace(id.clock, client);
}

// Drops entries whose whole range lies below state. Example with state 10: an entry at 4 with
// length 6 ends at 10 and is dropped; an entry at 8 with length 5 stays.
void PendingStore::drop_held(uint64_t client, uint64_t state) {
  auto it = structs.find(client);
  if (it == structs.end()) return;
  auto& mine = it->second;
  // Entries are ordered by clock: the held ones lead, except one inside an
  // entry that reaches past the state, which integration skips.
  while (!mine.empty() && mine.begin()->first + mine.begin()->second.s.length <= state) mine.erase(mine.begin());
  if (mine.empty()) structs.erase(it);
}

// Removes and returns the run of entries that follows state without a gap. end grows to the
// farthest clock covered, so overlapping and adjacent entries join the run. Example with state 5:
// entries at 3 (length 4), 7 (length 2) and 12 make end 7, then 9, and the run stops before 12.
// keep must be non-null when an entry has raw bytes.
ClientStructs PendingStore::take_run(uint64_t client, uint64_t state, std::vector<std::vector<uint8_t>>* keep) {
  ClientStructs out{client, {}};
  auto it = structs.find(client);
  if (it == structs.end()) return out;
  auto& mine = it->second;
  uint64_t end = state;
  while (!mine.empty()) {
    auto first = mine.begin();
    Entry& e = first->second;
    if (e.s.id.clock > end) break;  // a gap: the rest waits for it
    end = std::max(end, e.s.id.clock + e.s.length);
    if (e.s.raw) keep->push_back(std::move(e.raw));  // moving keeps the bytes where s.raw points
    out.refs.push_back(std::move(e.s));
    mine.erase(first);
  }
  if (mine.empty()) structs.erase(it);
  return out;
}

// Records delete ranges per client, keyed by start clock. For two ranges at the same start, the
// longer length is kept. Ranges with different starts are not merged here; deletes_update merges
// them.
void PendingStore::add_deletes(const DeleteSet& ds) {
  for (const auto& [client, ranges] : ds) {
    if (ranges.empty()) continue;
    auto& mine = deletes[client];
    for (const DsRange& r : ranges) {
      uint64_t& len = mine[r.clock];
      len = std::max(len, r.len);
    }
  }
}

Bytes PendingStore::structs_update() const {
  // Written as one update: overlaps are cut, gaps become Skip structs.
  Encoder enc;
  enc.write_var_uint(structs.size());
  // The map iterates in ascending order, so going in reverse writes clients from the highest id
  // down.
  for (auto c = structs.rbegin(); c != structs.rend(); ++c) {
    const auto& mine = c->second;
    // A first pass counts what the second writes, because the count comes before the structs. An
    // entry wholly covered by earlier ones adds nothing, and each gap adds one Skip.
    uint64_t count = 0;
    uint64_t next = mine.begin()->first;
    for (const auto& [clock, e] : mine) {
      if (clock + e.s.length <= next) continue;
      if (clock > next) ++count;
      ++count;
      next = clock + e.s.length;
    }
    enc.write_var_uint(count);
    enc.write_var_uint(c->first);
    enc.write_var_uint(mine.begin()->first);
    next = mine.begin()->first;
    for (const auto& [clock, e] : mine) {
      if (clock + e.s.length <= next) continue;
      if (clock > next) {
        enc.write_u8(kRefSkip);
        enc.write_var_uint(clock - next);
      }
      // An entry that overlaps the previous one is written from next - clock. Example: an entry at
      // 5 with length 4 after next = 7 is written with offset 2 and covers clocks 7 and 8.
      write_struct_ref(enc, e.s, clock < next ? next - clock : 0);
      next = clock + e.s.length;
    }
  }
  // A zero client count: this structs-only update carries an empty delete set.
  enc.write_var_uint(0);
  return enc.take();
}

// Produces the pending deletes as an update with zero structs, followed by the sorted and merged
// delete set.
Bytes PendingStore::deletes_update() const {
  DeleteSet ds;
  for (const auto& [client, ranges] : deletes)
    for (const auto& [clock, len] : ranges) ds_add(ds, client, clock, len);
  ds_sort_and_merge(ds);
  Encoder enc;
  enc.write_var_uint(0);
  ds_write(enc, ds);
  return enc.take();
}

namespace {

// Integrates the update's structs, then whatever pending structs their arrival
// unblocks, round by round; then the deletes.
Status apply_decoded(DocImpl& doc, Transaction& tr, DecodedUpdate& u) {
  PendingStore& p = doc.pending;
  std::vector<ClientStructs> retry;
  std::vector<std::vector<uint8_t>> keep;  // bytes the retried structs point into
  std::vector<ClientStructs>* batch = &u.clients;
  while (true) {
    // Each root named as a parent is created through get_root before integration.
    for (const auto& cs : *batch)
      for (const auto& s : cs.refs)
        if (s.parent == StructRef::Parent::kRoot) doc.get_root(s.root_name);
    Blocked blocked;
    const uint64_t added_before = tr.added;
    integrate_structs(tr, *batch, &blocked);
    // The first round always counts as progress; a retry round counts only if it added structs.
    // This is what stops the loop at the !progress exit below.
    const bool progress = batch == &u.clients || tr.added != added_before;
    if (p.structs.empty() && blocked.rest.empty()) break;  // the common case

    // touched collects every client whose pending head may have changed: those in this batch plus
    // those released below.
    std::vector<uint64_t> touched;
    for (const auto& cs : *batch) touched.push_back(cs.client);
    for (auto& cs : blocked.rest) p.add(cs.client, cs.refs);
    std::unordered_map<uint64_t, ID> waits(blocked.waits.begin(), blocked.waits.end());
    // Clients whose first waiting struct may move now.
    std::vector<uint64_t> ready;
    // Releases every waiter whose awaited clock is now below the awaited client's state. Example:
    // a state of 8 releases waits on clocks 0 to 7.
    for (auto w = p.waiters.begin(); w != p.waiters.end();) {
      const uint64_t state = doc.get_state(w->first);
      auto& list = w->second;
      while (!list.empty() && list.begin()->first < state) {
        const uint64_t client = list.begin()->second;
        list.erase(list.begin());
        p.waits_for.erase(client);
        ready.push_back(client);
      }
      w = list.empty() ? p.waiters.erase(w) : std::next(w);
    }
    touched.insert(touched.end(), ready.begin(), ready.end());
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    ready.clear();
    for (uint64_t client : touched) {
      p.drop_held(client, doc.get_state(client));
      auto it = p.structs.find(client);
      if (it == p.structs.end()) {
        p.unwait(client);
        continue;
      }
      const StructRef& head = it->second.begin()->second.s;
      auto w = waits.find(client);
      // A gap before the pending head makes the client wait for the struct just before it.
      // Example: a head at 12 with state 9 waits for {client, 11}.
      if (head.id.clock > doc.get_state(client)) {
        p.wait(client, {client, head.id.clock - 1});
      } else if (w != waits.end() && !blocked.rest.empty() &&
                 std::any_of(blocked.rest.begin(), blocked.rest.end(), [&](const ClientStructs& cs) {
                   return cs.client == client && !cs.refs.empty() && cs.refs.front().id.clock == head.id.clock;
                 })) {
        // The head was just tried and blocked on w->second. It is retried only if that dependency
        // has arrived since; otherwise the client keeps waiting on it.
        if (doc.get_state(w->second.client) > w->second.clock) {
          p.unwait(client);
          ready.push_back(client);
        } else {
          p.wait(client, w->second);  // it was just tried and waits for this
        }
      } else {
        p.unwait(client);
        ready.push_back(client);
      }
    }
    // No client can move, so everything left stays pending.
    if (ready.empty()) break;
    if (!progress) {
      // Only histories no peer can make (one id with two contents) get here:
      // leave the rest until their own client moves.
      for (uint64_t client : ready) p.wait(client, {client, doc.get_state(client)});
      break;
    }
    retry.clear();
    keep.clear();
    // Each ready client yields its gap-free run from its current state. keep holds the raw bytes
    // those refs point into until the next round clears it.
    for (uint64_t client : ready) {
      retry.push_back(p.take_run(client, doc.get_state(client), &keep));
      // A running total of retried structs, exposed by Doc::pending_retries.
      doc.pending_retries += retry.back().refs.size();
    }
    batch = &retry;
  }

  // Deletes run after all struct rounds. Ranges that cannot apply are returned and parked below.
  DeleteSet unapplied = apply_delete_set(tr, u.ds);
  // Pending deletes of structs that have arrived since.
  DeleteSet now;
  for (auto& [client, ranges] : p.deletes) {
    const uint64_t state = doc.get_state(client);
    // Ranges are keyed by start clock. Those starting below the state may now hit arrived structs,
    // and the loop stops at the first start at or past the state.
    while (!ranges.empty() && ranges.begin()->first < state) {
      ds_add(now, client, ranges.begin()->first, ranges.begin()->second);
      ranges.erase(ranges.begin());
    }
  }
  std::erase_if(p.deletes, [](const auto& e) { return e.second.empty(); });
  if (!now.empty()) {
    DeleteSet still = apply_delete_set(tr, now);
    // Whatever still fails to apply goes back to pending.
    p.add_deletes(still);
  }
  p.add_deletes(unapplied);
  return Status::Ok();
}

}  // namespace

}  // namespace crdt::internal

namespace crdt {

using namespace internal;

Doc::Doc() : Doc(Options{}) {}
// Of the options, only gc is read here.
Doc::Doc(Options options) : impl_(std::make_unique<DocImpl>()) { impl_->gc = options.gc; }
Doc::~Doc() = default;
Doc::Doc(Doc&&) noexcept = default;
Doc& Doc::operator=(Doc&&) noexcept = default;

// A decode failure returns before any transaction opens, so the document is not touched. Otherwise
// cleanup_transaction always runs after apply_decoded.
Status Doc::apply_update(std::span<const uint8_t> update) {
  DecodedUpdate u;
  Status st = decode_update(update, &u);
  if (!st.ok()) return st;
  Transaction tr(*impl_);
  st = apply_decoded(*impl_, tr, u);
  cleanup_transaction(tr);
  return st;
}

// For each client, the next expected clock is the end of its last struct. Example: a last struct
// at clock 7 with length 3 gives 10. Clients with no structs are left out.
StateVector Doc::state_vector() const {
  StateVector sv;
  for (const auto& [client, structs] : impl_->clients)
    if (!structs.empty()) sv[client] = structs.back()->id.clock + structs.back()->length;
  return sv;
}

Bytes Doc::encode_state_vector() const { return crdt::encode_state_vector(state_vector()); }

Bytes Doc::encode_state_as_update() const {
  // A single zero count is an empty state vector, so every struct is written.
  static const uint8_t kEmptySv[] = {0};
  return encode_state_as_update(kEmptySv).value();
}

// Per client, writes the structs from the remote's clock on, then the whole delete set, then
// merges in pending data. It fails only if remote_sv or the pending diff cannot be decoded.
Result<Bytes> Doc::encode_state_as_update(std::span<const uint8_t> remote_sv) const {
  auto sv = decode_state_vector(remote_sv);
  if (!sv.ok()) return sv.status();
  const DocImpl& d = *impl_;
  // Clients with something the remote lacks, highest id first.
  std::vector<std::pair<uint64_t, uint64_t>> todo;
  for (const auto& [client, structs] : d.clients) {
    if (structs.empty()) continue;
    auto it = sv->find(client);
    const uint64_t clock = it == sv->end() ? 0 : it->second;
    if (d.get_state(client) > clock) todo.emplace_back(client, clock);
  }
  std::sort(todo.begin(), todo.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  Encoder enc;
  enc.write_var_uint(todo.size());
  for (auto [client, clock] : todo) {
    const auto& structs = d.clients.at(client);
    // A remote clock below the first held struct starts at that struct instead. Example: remote
    // clock 0 with the first struct at 4 writes from 4.
    clock = std::max(clock, structs.front()->id.clock);
    const size_t start = DocImpl::find_index(structs, clock);
    enc.write_var_uint(structs.size() - start);
    enc.write_var_uint(client);
    enc.write_var_uint(clock);
    // The first struct may straddle the remote clock, so it is written from that offset. Example:
    // a struct at 8 with length 5 and clock 10 is written with offset 2.
    write_item(enc, d, *structs[start], clock - structs[start]->id.clock);
    for (size_t i = start + 1; i < structs.size(); ++i) write_item(enc, d, *structs[i], 0);
  }
  // The delete set of the whole store.
  DeleteSet ds;
  for (const auto& [client, structs] : d.clients) {
    for (size_t i = 0; i < structs.size(); ++i) {
      if (!structs[i]->deleted()) continue;
      const uint64_t clock = structs[i]->id.clock;
      uint64_t len = structs[i]->length;
      while (i + 1 < structs.size() && structs[i + 1]->deleted()) len += structs[++i]->length;
      ds_add(ds, client, clock, len);
    }
  }
  ds_write(enc, ds);
  if (d.pending.empty()) return enc.take();
  std::vector<Bytes> updates;
  updates.push_back(enc.take());
  // Pending deletes are sent whole, while diff_update cuts pending structs to what the remote
  // lacks. The merge keeps data that was received but not yet integrated.
  if (!d.pending.deletes.empty()) updates.push_back(d.pending.deletes_update());
  if (!d.pending.structs.empty()) {
    auto diff = diff_update(d.pending.structs_update(), remote_sv);
    if (!diff.ok()) return diff.status();
    updates.push_back(std::move(diff.value()));
  }
  return merge_updates(updates);
}

uint64_t Doc::pending_retries() const { return impl_->pending_retries; }

bool Doc::has_pending() const { return !impl_->pending.empty(); }

// For each awaited client, returns the lowest clock that any pending run waits on.
StateVector Doc::pending_missing() const {
  StateVector out;
  for (const auto& [client, id] : impl_->pending.waits_for) {
    auto it = out.find(id.client);
    if (it == out.end() || it->second > id.clock) out[id.client] = id.clock;
  }
  return out;
}

std::vector<std::string> Doc::root_names() const {
  std::vector<std::string> out;
  for (const std::string* n : impl_->share_order) out.push_back(*n);
  return out;
}

// Only looks up the name. Unlike get_root it never creates a root, and it returns an empty
// TypeView when the name is absent.
TypeView Doc::root(std::string_view name) const {
  auto it = impl_->share.find(std::string(name));
  return it == impl_->share.end() ? TypeView() : TypeView(it->second.get());
}

size_t Doc::struct_count() const {
  size_t n = 0;
  for (const auto& [c, s] : impl_->clients) n += s.size();
  return n;
}

}  // namespace crdt
