// Operations on updates without a document: merge, diff and the state vector
// of an update.
#include <algorithm>

#include "crdt/update.h"
#include "store.h"

namespace crdt::internal {

namespace {

// Writes structs in sections of one client each, as Yjs's lazy struct writer.
class LazyWriter {
 public:
  void write(const StructRef& s, uint64_t offset) {
    if (written_ > 0 && client_ != s.id.client) flush();
    if (written_ == 0) {
      client_ = s.id.client;
      cur_.write_var_uint(s.id.client);
      cur_.write_var_uint(s.id.clock + offset);
    }
    write_struct_ref(cur_, s, offset);
    ++written_;
  }
  Bytes finish(const DeleteSet& ds) {
    flush();
    Encoder out;
    out.write_var_uint(sections_.size());
    for (auto& [n, bytes] : sections_) {
      out.write_var_uint(n);
      out.write_bytes_raw(bytes);
    }
    ds_write(out, ds);
    return out.take();
  }

 private:
  void flush() {
    if (written_ == 0) return;
    sections_.emplace_back(written_, cur_.take());
    cur_ = Encoder();
    written_ = 0;
  }
  std::vector<std::pair<uint64_t, Bytes>> sections_;
  Encoder cur_;
  uint64_t client_ = 0;
  uint64_t written_ = 0;
};

// The part of s from `diff` units on.
StructRef slice_struct(const StructRef& s, uint64_t diff) {
  StructRef r;
  r.ref = s.ref;
  r.id = {s.id.client, s.id.clock + diff};
  r.length = s.length - diff;
  if (s.is_item()) {
    r.has_origin = true;
    r.origin = {s.id.client, s.id.clock + diff - 1};
    r.has_right_origin = s.has_right_origin;
    r.right_origin = s.right_origin;
    r.parent = s.parent;
    r.root_name = s.root_name;
    r.parent_id = s.parent_id;
    r.has_parent_sub = s.has_parent_sub;
    r.parent_sub = s.parent_sub;
    ContentData copy = content_clone(s.ref, s.data);
    r.data = content_splice(s.ref, copy, diff);
  }
  return r;
}

}  // namespace

}  // namespace crdt::internal

namespace crdt {

using namespace internal;

Result<Bytes> merge_updates(std::span<const std::span<const uint8_t>> updates) {
  if (updates.size() == 1) {
    Status st = validate_update(updates[0]);
    if (!st.ok()) return st;
    return Bytes(updates[0].begin(), updates[0].end());
  }
  std::vector<DecodedUpdate> decoded(updates.size());
  for (size_t i = 0; i < updates.size(); ++i) {
    Status st = decode_update(updates[i], &decoded[i]);
    if (!st.ok()) return st;
  }
  // Gather every struct per client; stable order by clock keeps earlier
  // updates first among equals, as Yjs's stable sort of its readers does.
  std::map<uint64_t, std::vector<StructRef*>, std::greater<>> by_client;
  for (auto& u : decoded)
    for (auto& cs : u.clients)
      for (auto& s : cs.refs)
        if (s.ref != kRefSkip) by_client[cs.client].push_back(&s);

  LazyWriter writer;
  for (auto& [client, list] : by_client) {
    std::stable_sort(list.begin(), list.end(),
                     [](const StructRef* a, const StructRef* b) { return a->id.clock < b->id.clock; });
    StructRef cur;  // the struct being written
    bool have = false;
    for (StructRef* sp : list) {
      if (!have) {
        cur = std::move(*sp);
        have = true;
        continue;
      }
      const uint64_t end = cur.id.clock + cur.length;
      if (sp->id.clock + sp->length <= end) continue;  // already covered
      if (end < sp->id.clock) {
        writer.write(cur, 0);
        StructRef skip;
        skip.ref = kRefSkip;
        skip.id = {client, end};
        skip.length = sp->id.clock - end;
        writer.write(skip, 0);
        cur = std::move(*sp);
        continue;
      }
      StructRef next = end > sp->id.clock ? slice_struct(*sp, end - sp->id.clock) : std::move(*sp);
      if (cur.ref == kRefGC && next.ref == kRefGC) {
        cur.length += next.length;
      } else {
        writer.write(cur, 0);
        cur = std::move(next);
      }
    }
    if (have) writer.write(cur, 0);
  }
  std::vector<DeleteSet> sets;
  sets.reserve(decoded.size());
  for (auto& u : decoded) sets.push_back(std::move(u.ds));
  return writer.finish(ds_merge(sets));
}

Result<Bytes> merge_updates(const std::vector<Bytes>& updates) {
  std::vector<std::span<const uint8_t>> spans(updates.begin(), updates.end());
  return merge_updates(std::span<const std::span<const uint8_t>>(spans));
}

Result<Bytes> diff_update(std::span<const uint8_t> update, std::span<const uint8_t> state_vector) {
  auto sv = decode_state_vector(state_vector);
  if (!sv.ok()) return sv.status();
  DecodedUpdate u;
  Status st = decode_update(update, &u);
  if (!st.ok()) return st;
  LazyWriter writer;
  for (auto& cs : u.clients) {
    auto it = sv->find(cs.client);
    const uint64_t sv_clock = it == sv->end() ? 0 : it->second;
    size_t i = 0;
    while (i < cs.refs.size()) {
      const StructRef& s = cs.refs[i];
      if (s.ref == kRefSkip) {  // the first written struct must not be a skip
        ++i;
        continue;
      }
      if (s.id.clock + s.length > sv_clock) {
        writer.write(s, sv_clock > s.id.clock ? sv_clock - s.id.clock : 0);
        for (++i; i < cs.refs.size(); ++i) writer.write(cs.refs[i], 0);
      } else {
        ++i;
      }
    }
  }
  return writer.finish(u.ds);
}

Result<Bytes> encode_state_vector_from_update(std::span<const uint8_t> update) {
  DecodedUpdate u;
  Status st = decode_update(update, &u);
  if (!st.ok()) return st;
  Encoder body;
  uint64_t size = 0;
  bool started = false;
  uint64_t cur_client = 0, cur_clock = 0;
  bool stop = false;
  for (const auto& cs : u.clients) {
    for (const auto& s : cs.refs) {
      if (!started) {
        started = true;
        cur_client = s.id.client;
        stop = s.id.clock != 0;
        cur_clock = 0;
      } else if (cur_client != s.id.client) {
        if (cur_clock != 0) {
          ++size;
          body.write_var_uint(cur_client);
          body.write_var_uint(cur_clock);
        }
        cur_client = s.id.client;
        cur_clock = 0;
        stop = s.id.clock != 0;
      }
      if (s.ref == kRefSkip) stop = true;
      if (!stop) cur_clock = s.id.clock + s.length;
    }
  }
  if (started && cur_clock != 0) {
    ++size;
    body.write_var_uint(cur_client);
    body.write_var_uint(cur_clock);
  }
  Encoder out;
  out.write_var_uint(size);
  out.write_bytes_raw(body.bytes());
  return out.take();
}

}  // namespace crdt
