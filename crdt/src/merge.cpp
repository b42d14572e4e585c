// Operations on updates without a document: merge, diff and the state vector
// of an update.
#include <algorithm>
#include <optional>

#include "crdt/update.h"
#include "store.h"

namespace crdt::internal {

namespace {

// Writes structs in sections of one client each, as Yjs's lazy struct writer.
class LazyWriter {
 public:
  // The hint reserves room only for the first section's encoder. flush() replaces the encoder with
  // an empty one, so later sections start without reserved space.
  explicit LazyWriter(size_t size_hint = 0) { cur_.reserve(size_hint); }
  // Structs must come grouped by client: each change of client closes the section and opens a new
  // one, so an interleaved client would get two sections. A section's header is its first struct's
  // client and its clock plus offset. For example, client 4 at clock 5 written with offset 2
  // starts a section at clock 7.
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
  // Output is the number of sections, then per section its struct count followed by its bytes
  // (which already begin with client and clock), then the delete set. `total` only sizes the
  // reservation: 16, plus 10 per section, plus 20 per delete client and 12 per range.
  Bytes finish(const DeleteSet& ds) {
    flush();
    Encoder out;
    size_t total = 16;
    for (const auto& sec : sections_) total += sec.second.size() + 10;
    for (const auto& [client, ranges] : ds) total += 20 + ranges.size() * 12;
    out.reserve(total);
    out.write_var_uint(sections_.size());
    for (auto& [n, bytes] : sections_) {
      out.write_var_uint(n);
      out.write_bytes_raw(bytes);
    }
    ds_write(out, ds);
    return out.take();
  }

 private:
  // With nothing written it returns, so an empty writer produces zero sections.
  void flush() {
    if (written_ == 0) return;
    sections_.emplace_back(written_, cur_.take());
    cur_ = Encoder();  // later sections grow as needed: the hint covers the whole input
    written_ = 0;
  }
  std::vector<std::pair<uint64_t, Bytes>> sections_;
  Encoder cur_;
  uint64_t client_ = 0;
  uint64_t written_ = 0;
};

// The part of s from `diff` units on.
StructRef slice_struct(const StructRef& s, uint64_t diff) {
  // For an item, the remainder gets an origin at the unit just before the cut, on the same client,
  // which places it right after the left part. For example, clock 10 with length 5 and diff 2
  // gives clock 12, length 3 and origin clock 11. Content is spliced from a clone, so s keeps all
  // of its data. raw stays unset, so the slice is encoded, not copied. diff must be between 0 and
  // length, exclusive.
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

// A single update is validated and copied unchanged. Otherwise every struct of every update is
// scanned, then sorted and walked client by client, dropping repeats, filling gaps with skips and
// cutting overlaps.
Result<Bytes> merge_updates(std::span<const std::span<const uint8_t>> updates) {
  if (updates.size() == 1) {
    Status st = validate_update(updates[0]);
    if (!st.ok()) return st;
    return Bytes(updates[0].begin(), updates[0].end());
  }
  size_t input_bytes = 0;
  for (const auto& u : updates) input_bytes += u.size();
  std::vector<LightStruct> all;
  // Assumes about one struct per 8 input bytes.
  all.reserve(input_bytes / 8);
  DeleteSet deletes;  // every update's ranges; sorted and merged at the end
  for (size_t i = 0; i < updates.size(); ++i) {
    Status st = scan_update(updates[i], static_cast<uint32_t>(i), &all, &deletes);
    if (!st.ok()) return st;
  }
  // Input skips are dropped; the walk below recreates every gap from the clocks.
  all.erase(std::remove_if(all.begin(), all.end(), [](const LightStruct& s) { return s.ref == kRefSkip; }), all.end());
  // Highest client first, then by clock; among equals the earlier update
  // first, as Yjs's stable sort of its readers does.
  std::stable_sort(all.begin(), all.end(), [](const LightStruct& a, const LightStruct& b) {
    return a.client != b.client ? a.client > b.client : a.clock < b.clock;
  });

  // The reservation is capped at 1 << 26 bytes however large the input is.
  LazyWriter writer(std::min<size_t>(input_bytes, size_t{1} << 26));
  // The struct being written: a LightStruct, or a decoded one once it was cut.
  LightStruct cur{};
  std::optional<StructRef> cur_full;
  bool have = false;
  // A GC range may have been extended, so it is written from its length. Other structs reuse their
  // input bytes.
  auto write_cur = [&]() {
    if (cur_full) {
      writer.write(*cur_full, 0);
    } else {
      StructRef s;
      s.ref = cur.ref;
      s.id = {cur.client, cur.clock};
      s.length = cur.length;
      if (cur.ref != kRefGC) {  // GC ranges may have grown: written from their length
        s.raw = cur.raw;
        s.raw_len = cur.raw_len;
      }
      writer.write(s, 0);
    }
  };
  for (const LightStruct& sp : all) {
    if (have && cur.client != sp.client) {
      write_cur();
      have = false;
    }
    if (!have) {
      cur = sp;
      cur_full.reset();
      have = true;
      continue;
    }
    const uint64_t end = cur.clock + cur.length;
    // A struct that lies entirely within cur is dropped. For example, with cur at 0..10, a struct
    // at 3..8 is skipped.
    if (sp.clock + sp.length <= end) continue;  // already covered
    // A gap becomes a skip struct. For example, an end of 10 and a next clock of 15 give a skip at
    // clock 10 with length 5.
    if (end < sp.clock) {
      write_cur();
      StructRef skip;
      skip.ref = kRefSkip;
      skip.id = {sp.client, end};
      skip.length = sp.clock - end;
      writer.write(skip, 0);
      cur = sp;
      cur_full.reset();
      continue;
    }
    // Touching or overlapping GC ranges grow into one. For example, GC 0..4 followed by GC 4..9
    // gives cur length 9.
    if (cur.ref == kRefGC && !cur_full && sp.ref == kRefGC) {
      cur.length = sp.clock + sp.length - cur.clock;
      continue;
    }
    write_cur();
    cur = sp;
    cur_full.reset();
    // Equality means the new struct starts exactly at end and is taken whole. For example, cur
    // 0..10 and sp 7..15 are decoded and sliced by 3, giving clock 10 and length 5.
    if (end > sp.clock) {
      // Overlaps what was written: keep only the new part.
      StructRef full;
      Decoder d({sp.raw, sp.raw_len});
      read_struct(d, sp.client, sp.clock, &full);
      cur_full = slice_struct(full, end - sp.clock);
      cur.clock = end;
      cur.length = cur_full->length;
    }
  }
  if (have) write_cur();
  // Ranges from all updates may repeat or overlap until they are merged here.
  ds_sort_and_merge(deletes);
  return writer.finish(deletes);
}

// Views the byte vectors as spans for the span overload.
Result<Bytes> merge_updates(const std::vector<Bytes>& updates) {
  std::vector<std::span<const uint8_t>> spans(updates.begin(), updates.end());
  return merge_updates(std::span<const std::span<const uint8_t>>(spans));
}

// For each client, structs that lie wholly within the state vector clock are skipped. The first
// struct that reaches past it is written from that clock, and every later struct of the client is
// written whole. For example, sv_clock 7 and a struct at 5..10 give offset 2. The delete set is
// copied whole.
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
        // Consumes the rest of the client's structs, so the outer loop ends.
        for (++i; i < cs.refs.size(); ++i) writer.write(cs.refs[i], 0);
      } else {
        ++i;
      }
    }
  }
  return writer.finish(u.ds);
}

// Each client's clock is the end of its run of structs that starts at clock 0 and stops at the
// first skip. A client whose first struct starts above 0, or whose clock stays 0, is left out. For
// example, structs at 0..3 and 3..7, then a skip, then 9..12 give a clock of 7.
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
  // The entry count must precede the entries, so they were gathered in body first.
  Encoder out;
  out.write_var_uint(size);
  out.write_bytes_raw(body.bytes());
  return out.take();
}

}  // namespace crdt
