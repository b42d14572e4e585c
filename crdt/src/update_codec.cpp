// Reading and writing update format v1 and its delete sets and state vectors.
#include <algorithm>

#include "store.h"

namespace crdt::internal {

namespace {

// Follows JavaScript truthiness: undefined, null, false, 0, NaN, 0n and "" are false. Everything
// else, objects and arrays included, is true.
bool js_truthy(const Any& a) {
  switch (a.type()) {
    case Any::Type::kUndefined:
    case Any::Type::kNull: return false;
    case Any::Type::kBool: return a.as_bool();
    // x == x fails only for NaN, which makes NaN false.
    case Any::Type::kNumber: return a.as_number() != 0 && a.as_number() == a.as_number();
    case Any::Type::kBigInt: return a.as_bigint() != 0;
    case Any::Type::kString: return !a.as_string().empty();
    default: return true;
  }
}

// A subdocument's options as Yjs keeps them: only gc = false, autoLoad = true
// and meta survive, in that order.
Any normalize_doc_opts(const Any& opts) {
  AnyObject out;
  const Any* gc = opts.get("gc");
  // gc is kept only when present and falsy, so gc:0 becomes gc:false while gc:true is dropped.
  if (gc && !gc->is_undefined() && !js_truthy(*gc)) out.emplace_back("gc", Any::Bool(false));
  const Any* auto_load = opts.get("autoLoad");
  // autoLoad survives only when truthy, and is then written as true.
  if (auto_load && js_truthy(*auto_load)) out.emplace_back("autoLoad", Any::Bool(true));
  const Any* meta = opts.get("meta");
  if (meta && !meta->is_undefined() && !meta->is_null()) out.emplace_back("meta", *meta);
  return Any::Object(std::move(out));
}

ID read_id(Decoder& d) {
  ID id;
  id.client = d.read_var_uint();
  id.clock = d.read_var_uint();
  return id;
}

// The text is only checked for being valid JSON and is kept unparsed. On failure the decoder is
// failed as well.
bool read_json_text(Decoder& d, std::string* out) {
  *out = d.read_var_string();
  if (!d.ok()) return false;
  if (!parse_json(*out).ok()) {
    d.fail("invalid JSON content");
    return false;
  }
  return true;
}

// Reads an item's content; sets *len to its length.
bool read_content(Decoder& d, uint8_t ref, ContentData* data, uint64_t* len) {
  // length is the number of clock units the item takes: one per value for JSON and Any, UTF-16
  // units for strings, and 1 for binary, embed, format, type and doc.
  switch (ref) {
    case kRefDeleted:
      *len = d.read_var_uint();
      *data = std::monostate{};
      return d.ok();
    case kRefJSON: {
      const uint64_t n = d.read_count(1);
      std::vector<std::string> v;
      v.reserve(n);
      // The loop stops at the first decoder failure, so a bad element leaves d failed and the
      // function returns false.
      for (uint64_t i = 0; i < n && d.ok(); ++i) {
        std::string s = d.read_var_string();
        // "undefined" is accepted without parsing. content_value later yields an empty value for
        // it.
        if (d.ok() && s != "undefined" && !parse_json(s).ok()) d.fail("invalid JSON content");
        v.push_back(std::move(s));
      }
      *len = n;
      *data = std::make_unique<std::vector<std::string>>(std::move(v));
      return d.ok();
    }
    case kRefBinary: {
      auto b = d.read_var_bytes();
      *data = CStr(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
      *len = 1;
      return d.ok();
    }
    case kRefString: {
      std::string s = d.read_var_string();
      *len = utf16_length(s);
      *data = CStr(s);
      return d.ok();
    }
    case kRefEmbed: {
      std::string s;
      if (!read_json_text(d, &s)) return false;
      *data = CStr(s);
      *len = 1;
      return true;
    }
    case kRefFormat: {
      auto f = std::make_unique<FormatData>();
      f->key = d.read_var_string();
      if (!read_json_text(d, &f->value_json)) return false;
      *data = std::move(f);
      *len = 1;
      return true;
    }
    case kRefType: {
      const uint64_t tref = d.read_var_uint();
      auto b = std::make_unique<Branch>();
      switch (tref) {
        case kTypeArray: b->kind = TypeKind::kArray; break;
        case kTypeMap: b->kind = TypeKind::kMap; break;
        case kTypeText: b->kind = TypeKind::kText; break;
        case kTypeXmlElement: b->kind = TypeKind::kXmlElement; break;
        case kTypeXmlFragment: b->kind = TypeKind::kXmlFragment; break;
        case kTypeXmlHook: b->kind = TypeKind::kXmlHook; break;
        case kTypeXmlText: b->kind = TypeKind::kXmlText; break;
        // An unknown type reference fails the whole decode.
        default: d.fail("unknown type reference"); return false;
      }
      // Only elements and hooks carry a name string.
      if (tref == kTypeXmlElement || tref == kTypeXmlHook) b->name = d.read_var_string();
      *data = std::move(b);
      *len = 1;
      return d.ok();
    }
    case kRefAny: {
      const uint64_t n = d.read_count(1);
      std::vector<Any> v;
      v.reserve(n);
      for (uint64_t i = 0; i < n && d.ok(); ++i) v.push_back(d.read_any());
      *len = n;
      *data = std::make_unique<std::vector<Any>>(std::move(v));
      return d.ok();
    }
    case kRefDoc: {
      auto doc = std::make_unique<DocData>();
      doc->guid = d.read_var_string();
      Any opts = d.read_any();
      if (!d.ok()) return false;
      // A string "guid" inside the options overrides the guid read just before them.
      if (const Any* g = opts.get("guid"); g && g->is_string()) doc->guid = g->as_string();
      // Only the normalized options are kept, so re-encoding writes just gc, autoLoad and meta.
      doc->opts = normalize_doc_opts(opts);
      *data = std::move(doc);
      *len = 1;
      return true;
    }
    default:
      d.fail("unknown content reference");
      return false;
  }
}

}  // namespace

// Appends without ordering. Call ds_sort_and_merge before relying on ranges being sorted or
// disjoint.
void ds_add(DeleteSet& ds, uint64_t client, uint64_t clock, uint64_t len) {
  ds[client].push_back({clock, len});
}

// Each client's ranges are sorted by clock, and overlapping or touching ones are merged in place.
// For example, {0,2}, {2,3}, {4,6} become {0,10}: 0+2 >= 2 grows the length to 5, then 0+5 >= 4
// grows it to 4+6-0 = 10.
void ds_sort_and_merge(DeleteSet& ds) {
  for (auto& [client, dels] : ds) {
    std::sort(dels.begin(), dels.end(), [](const DsRange& a, const DsRange& b) { return a.clock < b.clock; });
    // j is the number of kept ranges, and dels[j-1] is the range being grown.
    size_t j = 1;
    for (size_t i = 1; i < dels.size(); ++i) {
      DsRange& left = dels[j - 1];
      const DsRange& right = dels[i];
      if (left.clock + left.len >= right.clock) {
        left.len = std::max(left.len, right.clock + right.len - left.clock);
      } else {
        dels[j++] = right;
      }
    }
    // The guard keeps an empty list from being resized to 1.
    if (!dels.empty()) dels.resize(j);
  }
}

// All ranges per client are concatenated first, then sorted and merged once.
DeleteSet ds_merge(const std::vector<DeleteSet>& sets) {
  DeleteSet merged;
  for (const DeleteSet& ds : sets)
    for (const auto& [client, dels] : ds) {
      auto& out = merged[client];
      out.insert(out.end(), dels.begin(), dels.end());
    }
  ds_sort_and_merge(merged);
  return merged;
}

void ds_write(Encoder& enc, const DeleteSet& ds) {
  size_t n = 0;
  // Clients with empty range lists are left out of both the count and the body, so the count
  // matches what follows.
  for (const auto& [client, dels] : ds) n += dels.empty() ? 0 : 1;
  enc.write_var_uint(n);
  for (const auto& [client, dels] : ds) {
    if (dels.empty()) continue;
    enc.write_var_uint(client);
    enc.write_var_uint(dels.size());
    for (const DsRange& r : dels) {
      enc.write_var_uint(r.clock);
      enc.write_var_uint(r.len);
    }
  }
}

bool ds_read(Decoder& d, DeleteSet* ds) {
  const uint64_t clients = d.read_count(2);
  for (uint64_t i = 0; i < clients && d.ok(); ++i) {
    const uint64_t client = d.read_var_uint();
    const uint64_t n = d.read_count(2);
    // A client with zero ranges is not added to ds, and reading goes on with the next client.
    if (n == 0 || !d.ok()) continue;
    auto& dels = (*ds)[client];
    for (uint64_t k = 0; k < n && d.ok(); ++k) {
      const uint64_t clock = d.read_var_uint();
      const uint64_t len = d.read_var_uint();
      // A range ending past kMaxSafeInteger fails the decoder. It is still pushed, but the caller
      // sees the failure through d.ok().
      if (clock + len > kMaxSafeInteger) d.fail("delete range out of range");
      dels.push_back({clock, len});
    }
  }
  // Ranges stay in read order and are not sorted here.
  return d.ok();
}

// The struct's ID is the (client, clock) the caller passes. In the info byte, the low five bits
// are the content ref, 0x80 flags an origin, 0x40 a right origin and 0x20 a parent key.
bool read_struct(Decoder& d, uint64_t client, uint64_t clock, StructRef* out) {
  StructRef& s = *out;
  s = StructRef{};
  const uint8_t* start = d.position();
  const uint8_t info = d.read_u8();
  const uint8_t ref = info & 0x1f;
  s.id = {client, clock};
  s.ref = static_cast<ContentRef>(ref);
  // GC and Skip structs carry only a length.
  if (ref == kRefGC || ref == kRefSkip) {
    s.length = d.read_var_uint();
  } else {
    if (info & 0x80) {
      s.has_origin = true;
      s.origin = read_id(d);
    }
    if (info & 0x40) {
      s.has_right_origin = true;
      s.right_origin = read_id(d);
    }
    // A parent is read only when neither origin is present.
    if ((info & 0xc0) == 0) {
      // 1 marks a named root type. Any other value is followed by the parent item's ID.
      if (d.read_var_uint() == 1) {
        s.parent = StructRef::Parent::kRoot;
        s.root_name = d.read_var_string();
      } else {
        s.parent = StructRef::Parent::kId;
        s.parent_id = read_id(d);
      }
      if (info & 0x20) {
        s.has_parent_sub = true;
        s.parent_sub = d.read_var_string();
      }
    }
    if (!read_content(d, ref, &s.data, &s.length)) return false;
  }
  if (!d.ok()) return false;
  // A zero-length struct would not advance the clock, so it is refused.
  if (s.length == 0) {
    d.fail("struct of length 0");
    return false;
  }
  // Checks that clock + length stays within kMaxSafeInteger without forming the sum, which could
  // wrap.
  if (s.length > kMaxSafeInteger - clock) {
    d.fail("clock out of range");
    return false;
  }
  // raw and raw_len span the struct's encoding from the info byte on, as the decoder's position
  // reported it. write_struct_ref copies these bytes back when it writes at offset 0.
  s.raw = start;
  s.raw_len = static_cast<size_t>(d.position() - start);
  return true;
}

// A lighter pass than decode_update: each struct becomes a LightStruct holding its ID, length, raw
// bytes, ref and update_index. Delete ranges are added to ds.
Status scan_update(std::span<const uint8_t> data, uint32_t update_index, std::vector<LightStruct>* out,
                   DeleteSet* ds) {
  Decoder d(data);
  StructRef s;
  // Each client block gives a struct count, the client ID and a starting clock. Each following
  // struct starts at the previous clock plus its length.
  const uint64_t nclients = d.read_count(3);
  for (uint64_t c = 0; c < nclients && d.ok(); ++c) {
    const uint64_t nstructs = d.read_count(2);
    const uint64_t client = d.read_var_uint();
    uint64_t clock = d.read_var_uint();
    for (uint64_t i = 0; i < nstructs && d.ok(); ++i) {
      // read_struct has already failed d, so this break also ends the outer loop through d.ok().
      if (!read_struct(d, client, clock, &s)) break;
      out->push_back({client, clock, s.length, s.raw, static_cast<uint32_t>(s.raw_len), s.ref, update_index});
      clock += s.length;
    }
  }
  // The delete set is read only after all structs decode. Either failure gives InvalidUpdate with
  // the decoder's message.
  if (d.ok()) ds_read(d, ds);
  if (!d.ok()) return Status::InvalidUpdate("malformed update: " + d.error());
  return Status::Ok();
}

Status decode_update(std::span<const uint8_t> data, DecodedUpdate* out) {
  Decoder d(data);
  const uint64_t nclients = d.read_count(3);
  out->clients.reserve(nclients);
  for (uint64_t c = 0; c < nclients && d.ok(); ++c) {
    const uint64_t nstructs = d.read_count(2);
    ClientStructs cs;
    cs.client = d.read_var_uint();
    uint64_t clock = d.read_var_uint();
    cs.refs.reserve(nstructs);
    for (uint64_t i = 0; i < nstructs && d.ok(); ++i) {
      StructRef s;
      if (!read_struct(d, cs.client, clock, &s)) break;
      clock += s.length;
      cs.refs.push_back(std::move(s));
    }
    // A client block is pushed even when its reading stopped early. The returned Status then
    // reports the failure.
    out->clients.push_back(std::move(cs));
  }
  if (d.ok()) ds_read(d, &out->ds);
  if (!d.ok()) return Status::InvalidUpdate("malformed update: " + d.error());
  return Status::Ok();
}

void write_struct_ref(Encoder& enc, const StructRef& s, uint64_t offset) {
  // At offset 0 with raw bytes available, the original encoding is copied. Otherwise the struct is
  // re-encoded from its fields.
  if (offset == 0 && s.raw) {
    // A parent key is only written for items without origins; a reader drops
    // the flag otherwise, and so do we.
    uint8_t info = s.raw[0];
    if (s.is_item() && (info & 0xc0) != 0) info &= static_cast<uint8_t>(~0x20);
    enc.write_u8(info);
    enc.write_bytes_raw({s.raw + 1, s.raw_len - 1});
    return;
  }
  if (s.ref == kRefGC || s.ref == kRefSkip) {
    enc.write_u8(s.ref);
    // Only the remaining length is written.
    enc.write_var_uint(s.length - offset);
    return;
  }
  const bool has_origin = offset > 0 || s.has_origin;
  // A nonzero offset makes the unit just before it the origin. For example, offset 2 into an item
  // at client 7, clock 5 gets origin (7, 6).
  const ID origin = offset > 0 ? ID{s.id.client, s.id.clock + offset - 1} : s.origin;
  uint8_t info = (s.ref & 0x1f) | (has_origin ? 0x80 : 0) | (s.has_right_origin ? 0x40 : 0) |
                 (s.has_parent_sub ? 0x20 : 0);
  enc.write_u8(info);
  if (has_origin) {
    enc.write_var_uint(origin.client);
    enc.write_var_uint(origin.clock);
  }
  if (s.has_right_origin) {
    enc.write_var_uint(s.right_origin.client);
    enc.write_var_uint(s.right_origin.clock);
  }
  // Parent fields are written only without either origin, matching what read_struct expects.
  if (!has_origin && !s.has_right_origin) {
    if (s.parent == StructRef::Parent::kRoot) {
      enc.write_var_uint(1);
      enc.write_var_string(s.root_name);
    } else {
      enc.write_var_uint(0);
      enc.write_var_uint(s.parent_id.client);
      enc.write_var_uint(s.parent_id.clock);
    }
    if (s.has_parent_sub) enc.write_var_string(s.parent_sub);
  }
  // content_write receives offset and the full length, for the content from offset onward.
  content_write(enc, s.ref, s.data, offset, s.length);
}

// Only clients with at least one struct are written. Each block's start clock is its first
// struct's clock, and a reader adds lengths from there, so each client's refs must be contiguous
// and in clock order.
Bytes encode_refs_update(const std::vector<ClientStructs>& clients, const DeleteSet& ds) {
  Encoder enc;
  size_t n = 0;
  for (const auto& cs : clients) n += cs.refs.empty() ? 0 : 1;
  enc.write_var_uint(n);
  for (const auto& cs : clients) {
    if (cs.refs.empty()) continue;
    enc.write_var_uint(cs.refs.size());
    enc.write_var_uint(cs.client);
    enc.write_var_uint(cs.refs.front().id.clock);
    for (const auto& s : cs.refs) write_struct_ref(enc, s, 0);
  }
  ds_write(enc, ds);
  return enc.take();
}

}  // namespace crdt::internal

namespace crdt {

Result<StateVector> decode_state_vector(std::span<const uint8_t> data) {
  Decoder d(data);
  StateVector sv;
  const uint64_t n = d.read_count(2);
  for (uint64_t i = 0; i < n && d.ok(); ++i) {
    const uint64_t client = d.read_var_uint();
    const uint64_t clock = d.read_var_uint();
    // A repeated client overwrites its earlier entry. Entries read after a failure are not stored.
    if (d.ok()) sv[client] = clock;
  }
  if (!d.ok()) return Status::InvalidUpdate("malformed state vector: " + d.error());
  return sv;
}

Bytes encode_state_vector(const StateVector& sv) {
  Encoder enc;
  enc.write_var_uint(sv.size());
  // Entries are written in reverse iteration order of sv.
  for (auto it = sv.rbegin(); it != sv.rend(); ++it) {
    enc.write_var_uint(it->first);
    enc.write_var_uint(it->second);
  }
  return enc.take();
}

Status validate_update(std::span<const uint8_t> update) {
  internal::DecodedUpdate u;
  // Decodes fully and discards the result, so only the Status is returned.
  return internal::decode_update(update, &u);
}

}  // namespace crdt
