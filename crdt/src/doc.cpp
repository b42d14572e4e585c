#include <algorithm>
#include <new>

#include "store.h"

namespace crdt::internal {

ItemPool::~ItemPool() {
  // Items still alive are destroyed with the blocks; free ones already were.
  std::unordered_set<Item*> freed(free_.begin(), free_.end());
  for (size_t b = 0; b < blocks_.size(); ++b) {
    const size_t n = (b + 1 == blocks_.size()) ? used_in_last_ : kBlock;
    Item* items = reinterpret_cast<Item*>(blocks_[b].get());
    for (size_t i = 0; i < n; ++i)
      if (!freed.count(&items[i])) items[i].~Item();
  }
}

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

void ItemPool::free(Item* item) {
  --live_;
  item->~Item();
  free_.push_back(item);
}

DocImpl::~DocImpl() = default;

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
      if (midindex == 0) break;
      right = midindex - 1;
    }
    midindex = (left + right) / 2;
  }
  return SIZE_MAX;
}

Item* DocImpl::find_item(ID id) const {
  auto it = clients.find(id.client);
  if (it == clients.end()) return nullptr;
  const size_t idx = find_index(it->second, id.clock);
  return idx == SIZE_MAX ? nullptr : it->second[idx];
}

void write_item(Encoder& enc, const Item& item, uint64_t offset) {
  if (item.is_gc()) {
    enc.write_u8(kRefGC);
    enc.write_var_uint(item.length - offset);
    return;
  }
  const bool has_origin = offset > 0 || item.has_origin();
  const ID origin = offset > 0 ? ID{item.id.client, item.id.clock + offset - 1} : item.origin;
  const uint8_t info = (item.ref & 0x1f) | (has_origin ? 0x80 : 0) | (item.has_right_origin() ? 0x40 : 0) |
                       (item.parent_sub ? 0x20 : 0);
  enc.write_u8(info);
  if (has_origin) {
    enc.write_var_uint(origin.client);
    enc.write_var_uint(origin.clock);
  }
  if (item.has_right_origin()) {
    enc.write_var_uint(item.right_origin.client);
    enc.write_var_uint(item.right_origin.clock);
  }
  if (!has_origin && !item.has_right_origin()) {
    const Branch* p = item.parent;
    if (p->item == nullptr) {
      enc.write_var_uint(1);
      enc.write_var_string(*p->root_name);
    } else {
      enc.write_var_uint(0);
      enc.write_var_uint(p->item->id.client);
      enc.write_var_uint(p->item->id.clock);
    }
    if (item.parent_sub) enc.write_var_string(*item.parent_sub);
  }
  content_write(enc, item.ref, item.data, offset, item.length);
}

namespace {

Status apply_decoded(DocImpl& doc, Transaction& tr, DecodedUpdate& u) {
  Bytes retry_update;  // refs decoded from it point into it: it lives as long as they do
  while (true) {
    for (const auto& cs : u.clients)
      for (const auto& s : cs.refs)
        if (s.parent == StructRef::Parent::kRoot) doc.get_root(s.root_name);

    std::optional<PendingStructs> rest = integrate_structs(tr, u.clients);
    bool retry = false;
    if (doc.pending_structs) {
      for (const auto& [client, clock] : doc.pending_structs->missing) {
        if (clock < doc.get_state(client)) {
          retry = true;
          break;
        }
      }
      if (rest) {
        auto& missing = doc.pending_structs->missing;
        for (const auto& [client, clock] : rest->missing) {
          auto it = missing.find(client);
          if (it == missing.end() || it->second > clock) missing[client] = clock;
        }
        auto merged = merge_updates(std::vector<Bytes>{doc.pending_structs->update, rest->update});
        if (!merged.ok()) return merged.status();
        doc.pending_structs->update = std::move(merged.value());
      }
    } else {
      doc.pending_structs = std::move(rest);
    }

    std::optional<Bytes> ds_rest = apply_delete_set(tr, u.ds);
    if (doc.pending_ds) {
      DecodedUpdate pending;
      Status st = decode_update(*doc.pending_ds, &pending);
      if (!st.ok()) return st;
      std::optional<Bytes> ds_rest2 = apply_delete_set(tr, pending.ds);
      if (ds_rest && ds_rest2) {
        auto merged = merge_updates(std::vector<Bytes>{*ds_rest, *ds_rest2});
        if (!merged.ok()) return merged.status();
        doc.pending_ds = std::move(merged.value());
      } else {
        doc.pending_ds = ds_rest ? std::move(ds_rest) : std::move(ds_rest2);
      }
    } else {
      doc.pending_ds = std::move(ds_rest);
    }

    if (!retry) return Status::Ok();
    // Something the pending structs waited for has arrived: apply them again.
    u = DecodedUpdate{};
    retry_update = std::move(doc.pending_structs->update);
    doc.pending_structs.reset();
    Status st = decode_update(retry_update, &u);
    if (!st.ok()) return st;
  }
}

}  // namespace

}  // namespace crdt::internal

namespace crdt {

using namespace internal;

Doc::Doc() : Doc(Options{}) {}
Doc::Doc(Options options) : impl_(std::make_unique<DocImpl>()) { impl_->gc = options.gc; }
Doc::~Doc() = default;
Doc::Doc(Doc&&) noexcept = default;
Doc& Doc::operator=(Doc&&) noexcept = default;

Status Doc::apply_update(std::span<const uint8_t> update) {
  DecodedUpdate u;
  Status st = decode_update(update, &u);
  if (!st.ok()) return st;
  Transaction tr(*impl_);
  st = apply_decoded(*impl_, tr, u);
  cleanup_transaction(tr);
  return st;
}

StateVector Doc::state_vector() const {
  StateVector sv;
  for (const auto& [client, structs] : impl_->clients)
    if (!structs.empty()) sv[client] = structs.back()->id.clock + structs.back()->length;
  return sv;
}

Bytes Doc::encode_state_vector() const { return crdt::encode_state_vector(state_vector()); }

Bytes Doc::encode_state_as_update() const {
  static const uint8_t kEmptySv[] = {0};
  return encode_state_as_update(kEmptySv).value();
}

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
    clock = std::max(clock, structs.front()->id.clock);
    const size_t start = DocImpl::find_index(structs, clock);
    enc.write_var_uint(structs.size() - start);
    enc.write_var_uint(client);
    enc.write_var_uint(clock);
    write_item(enc, *structs[start], clock - structs[start]->id.clock);
    for (size_t i = start + 1; i < structs.size(); ++i) write_item(enc, *structs[i], 0);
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
  if (!d.pending_ds && !d.pending_structs) return enc.take();
  std::vector<Bytes> updates;
  updates.push_back(enc.take());
  if (d.pending_ds) updates.push_back(*d.pending_ds);
  if (d.pending_structs) {
    auto diff = diff_update(d.pending_structs->update, remote_sv);
    if (!diff.ok()) return diff.status();
    updates.push_back(std::move(diff.value()));
  }
  return merge_updates(updates);
}

bool Doc::has_pending() const { return impl_->pending_structs.has_value() || impl_->pending_ds.has_value(); }

StateVector Doc::pending_missing() const {
  StateVector out;
  if (impl_->pending_structs)
    for (const auto& [c, k] : impl_->pending_structs->missing) out[c] = k;
  return out;
}

std::vector<std::string> Doc::root_names() const {
  std::vector<std::string> out;
  for (const std::string* n : impl_->share_order) out.push_back(*n);
  return out;
}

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
