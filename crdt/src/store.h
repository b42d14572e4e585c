// Internal model of a document: items, GC ranges, shared types (branches), the
// struct store, and the decoded-but-not-integrated struct references that
// updates carry. Follows Yjs's decomposition (Item, AbstractType, StructStore).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "crdt/any.h"
#include "crdt/doc.h"
#include "crdt/encoding.h"

namespace crdt::internal {

struct ID {
  uint64_t client = 0;
  uint64_t clock = 0;
  bool operator==(const ID&) const = default;
};

// The content reference numbers of the update format (info & 0x1f).
enum ContentRef : uint8_t {
  kRefGC = 0,
  kRefDeleted = 1,
  kRefJSON = 2,
  kRefBinary = 3,
  kRefString = 4,
  kRefEmbed = 5,
  kRefFormat = 6,
  kRefType = 7,
  kRefAny = 8,
  kRefDoc = 9,
  kRefSkip = 10,
};

// Type references of ContentType.
enum TypeRef : uint8_t {
  kTypeArray = 0,
  kTypeMap = 1,
  kTypeText = 2,
  kTypeXmlElement = 3,
  kTypeXmlFragment = 4,
  kTypeXmlHook = 5,
  kTypeXmlText = 6,
};

struct Branch;

struct FormatData {
  std::string key;
  std::string value_json;  // as JSON.stringify wrote it
};

struct DocData {
  std::string guid;
  Any opts;
};

// A byte string in one machine word, for item content: up to 7 bytes are kept
// in the word itself, longer ones in one exact allocation (length, capacity,
// bytes). A document holds one per string item, so the word matters more than
// the speed of appending.
class CStr {
 public:
  CStr() { b_[0] = 1; }
  explicit CStr(std::string_view s) { assign(s); }
  CStr(const CStr& o) : CStr(o.view()) {}
  CStr(CStr&& o) noexcept : w_(o.w_) { o.b_[0] = 1; }
  CStr& operator=(const CStr& o) {
    if (this != &o) {
      CStr t(o);
      swap(t);
    }
    return *this;
  }
  CStr& operator=(CStr&& o) noexcept {
    CStr t(std::move(o));
    swap(t);
    return *this;
  }
  ~CStr() { release(); }

  size_t size() const { return is_inline() ? b_[0] >> 1 : heap()->size; }
  const char* data() const { return is_inline() ? reinterpret_cast<const char*>(b_ + 1) : heap()->bytes(); }
  std::string_view view() const { return {data(), size()}; }
  operator std::string_view() const { return view(); }

  void append(std::string_view s);
  // Keeps the first n bytes (n <= size()).
  void truncate(size_t n);
  void swap(CStr& o) noexcept { std::swap(w_, o.w_); }

 private:
  struct Heap {
    uint32_t size;
    uint32_t cap;
    char* bytes() { return reinterpret_cast<char*>(this + 1); }
    const char* bytes() const { return reinterpret_cast<const char*>(this + 1); }
  };
  static constexpr size_t kInline = 7;
  // Heap blocks are aligned, so the low bit of the word tells the two apart.
  bool is_inline() const { return (b_[0] & 1) != 0; }
  Heap* heap() const { return w_; }
  void assign(std::string_view s);
  void release();
  union {
    Heap* w_;
    uint8_t b_[8];
  };
};
static_assert(sizeof(CStr) == 8 && std::endian::native == std::endian::little);

// Content payloads. Strings are UTF-8 and measured in UTF-16 code units.
// Every kind fits one word, so that an item stays small.
//  Deleted: monostate   String/Embed(JSON text)/Binary: CStr
//  JSON: raw JSON texts ("undefined" for undefined)   Any: values
using JsonTexts = std::unique_ptr<std::vector<std::string>>;
using AnyValues = std::unique_ptr<std::vector<Any>>;
using ContentData = std::variant<std::monostate, CStr, JsonTexts, AnyValues, std::unique_ptr<FormatData>,
                                 std::unique_ptr<Branch>, std::unique_ptr<DocData>>;

inline bool ref_countable(ContentRef r) { return r != kRefDeleted && r != kRefFormat && r != kRefGC && r != kRefSkip; }

// Splits content at `offset` (0 < offset < len): `data` keeps the left part,
// the right part is returned. A split inside a surrogate pair replaces both
// halves with U+FFFD, as Yjs does.
ContentData content_splice(ContentRef ref, ContentData& data, uint64_t offset);
// Appends right to left when the kind allows it (Deleted, JSON, Any, String).
bool content_merge(ContentRef ref, ContentData& left, ContentData& right);
void content_write(Encoder& enc, ContentRef ref, const ContentData& data, uint64_t offset, uint64_t len);
ContentData content_clone(ContentRef ref, const ContentData& data);

enum ItemFlags : uint8_t {
  kFlagDeleted = 1,
  kFlagKeep = 2,
  kFlagHasOrigin = 4,
  kFlagHasRightOrigin = 8,
};

// An integrated struct: either an Item or a GC range (ref == kRefGC). A
// document holds one per struct, so the layout is kept tight: origins name
// their client by its index in the document's client table and the map key
// by its index in the document's key table (see DocImpl).
struct Item {
  ID id;
  uint64_t length = 0;
  uint64_t origin_clock = 0;        // valid with kFlagHasOrigin
  uint64_t right_origin_clock = 0;  // valid with kFlagHasRightOrigin
  uint32_t origin_client = 0;
  uint32_t right_origin_client = 0;
  Item* left = nullptr;
  Item* right = nullptr;
  Branch* parent = nullptr;
  uint32_t sub = 0;  // the map key, 0 for none
  uint8_t flags = 0;
  ContentRef ref = kRefGC;
  ContentData data;

  bool is_gc() const { return ref == kRefGC; }
  bool deleted() const { return (flags & kFlagDeleted) != 0; }
  bool countable() const { return ref_countable(ref); }
  bool has_origin() const { return flags & kFlagHasOrigin; }
  bool has_right_origin() const { return flags & kFlagHasRightOrigin; }
  ID last_id() const { return {id.client, id.clock + length - 1}; }
};

// A shared type (Yjs AbstractType).
struct Branch {
  TypeKind kind = TypeKind::kUnknown;
  std::string name;                        // XmlElement node name, XmlHook name
  Item* item = nullptr;                    // the item holding it; null for roots
  const std::string* root_name = nullptr;  // for roots
  Item* start = nullptr;
  // Map entries: key (interned) -> the last item written under it.
  std::unordered_map<const std::string*, Item*> map;
  std::vector<const std::string*> map_order;
  uint64_t length = 0;  // visible countable length
  bool has_formatting = false;

  void map_set(const std::string* key, Item* item) {
    auto [it, inserted] = map.emplace(key, item);
    if (inserted) map_order.push_back(key);
    else it->second = item;
  }
  Item* map_get(const std::string* key) const {
    auto it = map.find(key);
    return it == map.end() ? nullptr : it->second;
  }
};

// A struct as an update carries it, before integration.
struct StructRef {
  ContentRef ref = kRefGC;  // kRefGC, kRefSkip or an item's content
  ID id;
  uint64_t length = 0;
  bool has_origin = false, has_right_origin = false;
  ID origin, right_origin;
  enum class Parent : uint8_t { kNone, kRoot, kId } parent = Parent::kNone;
  std::string root_name;
  ID parent_id;
  bool has_parent_sub = false;
  std::string parent_sub;
  ContentData data;
  // The struct's bytes in the update it came from, while they still describe
  // it: writing copies them instead of encoding again.
  const uint8_t* raw = nullptr;
  size_t raw_len = 0;

  bool is_item() const { return ref != kRefGC && ref != kRefSkip; }
};

struct ClientStructs {
  uint64_t client = 0;
  std::vector<StructRef> refs;
};

struct DsRange {
  uint64_t clock;
  uint64_t len;
};
// Client (descending, the write order) to ranges.
using DeleteSet = std::map<uint64_t, std::vector<DsRange>, std::greater<>>;

void ds_add(DeleteSet& ds, uint64_t client, uint64_t clock, uint64_t len);
void ds_sort_and_merge(DeleteSet& ds);
DeleteSet ds_merge(const std::vector<DeleteSet>& sets);
void ds_write(Encoder& enc, const DeleteSet& ds);
// Reads a delete set; returns false (with dec failed) on malformed input.
bool ds_read(Decoder& dec, DeleteSet* ds);

struct DecodedUpdate {
  std::vector<ClientStructs> clients;  // in update order
  DeleteSet ds;
};

// Decodes a whole update; ranges and clocks are validated so that integration
// never sees impossible values.
Status decode_update(std::span<const uint8_t> data, DecodedUpdate* out);

// Reads one struct (client and clock given by its section).
bool read_struct(Decoder& d, uint64_t client, uint64_t clock, StructRef* out);

// What merging needs of a struct: where it is and where its bytes are.
struct LightStruct {
  uint64_t client;
  uint64_t clock;
  uint64_t length;
  const uint8_t* raw;
  uint32_t raw_len;
  ContentRef ref;
  uint32_t update;
};
// Reads an update's structs as LightStructs (validating everything).
Status scan_update(std::span<const uint8_t> data, uint32_t update_index, std::vector<LightStruct>* out,
                   DeleteSet* ds);

// Writes a struct reference starting `offset` units into it.
void write_struct_ref(Encoder& enc, const StructRef& s, uint64_t offset);
// Writes an update from per-client struct lists (clients written as given).
Bytes encode_refs_update(const std::vector<ClientStructs>& clients, const DeleteSet& ds);

class ItemPool {
 public:
  ItemPool() = default;
  ItemPool(const ItemPool&) = delete;
  ~ItemPool();
  Item* alloc();
  void free(Item* item);
  size_t live() const { return live_; }

 private:
  static constexpr size_t kBlock = 128;
  std::vector<std::unique_ptr<std::byte[]>> blocks_;
  std::vector<Item*> free_;
  size_t used_in_last_ = kBlock;
  size_t live_ = 0;
};

// Structs and deletes that wait for structs not received yet. Each client's
// waiting structs are kept by clock and the first of them is indexed by the id
// it waits for, so that an arrival retries only what it unblocks (many updates
// out of order cost a logarithm each, not a pass over everything held).
struct PendingStore {
  struct Entry {
    StructRef s;
    std::vector<uint8_t> raw;  // the struct's bytes when s.raw is set
  };
  std::map<uint64_t, std::map<uint64_t, Entry>> structs;      // client -> clock -> struct
  std::unordered_map<uint64_t, ID> waits_for;                 // client -> what its first struct needs
  std::map<uint64_t, std::multimap<uint64_t, uint64_t>> waiters;  // needed client -> clock -> waiting client
  std::map<uint64_t, std::map<uint64_t, uint64_t>> deletes;   // client -> clock -> length

  bool empty() const { return structs.empty() && deletes.empty(); }
  void add(uint64_t client, std::vector<StructRef>& refs);
  // The client's first struct waits for `id` (replacing what it waited for).
  void wait(uint64_t client, ID id);
  void unwait(uint64_t client);
  // Forgets the client's structs that the store already holds whole (`state`
  // is the client's clock in the store): the same structs can arrive again
  // inside a later update, and a retry of them would integrate nothing.
  void drop_held(uint64_t client, uint64_t state);
  // Moves out the client's structs that follow the store's `state` without a
  // gap; their bytes go to *keep.
  ClientStructs take_run(uint64_t client, uint64_t state, std::vector<std::vector<uint8_t>>* keep);
  void add_deletes(const DeleteSet& ds);
  // The pending structs, and the pending deletes, as updates.
  Bytes structs_update() const;
  Bytes deletes_update() const;
};

struct DocImpl {
  bool gc = true;
  // Client ids by index (Item origins) and map keys by index (Item::sub; 0 is none).
  std::vector<uint64_t> client_ids;
  std::unordered_map<uint64_t, uint32_t> client_index;
  std::vector<const std::string*> keys{nullptr};
  std::unordered_map<const std::string*, uint32_t> key_index;
  std::unordered_set<std::string> interned;
  std::unordered_map<std::string, std::unique_ptr<Branch>> share;
  std::vector<const std::string*> share_order;
  std::unordered_map<uint64_t, std::vector<Item*>> clients;
  ItemPool pool;
  PendingStore pending;
  uint64_t pending_retries = 0;

  ~DocImpl();
  const std::string* intern(const std::string& s) { return &*interned.insert(s).first; }
  uint32_t client_ref(uint64_t client) {
    auto [it, added] = client_index.emplace(client, static_cast<uint32_t>(client_ids.size()));
    if (added) client_ids.push_back(client);
    return it->second;
  }
  uint32_t key_ref(const std::string* key) {
    if (!key) return 0;
    auto [it, added] = key_index.emplace(key, static_cast<uint32_t>(keys.size()));
    if (added) keys.push_back(key);
    return it->second;
  }
  ID origin(const Item& item) const { return {client_ids[item.origin_client], item.origin_clock}; }
  ID right_origin(const Item& item) const { return {client_ids[item.right_origin_client], item.right_origin_clock}; }
  const std::string* key(const Item& item) const { return keys[item.sub]; }
  void set_origin(Item& item, ID id) {
    item.origin_client = client_ref(id.client);
    item.origin_clock = id.clock;
  }
  void set_right_origin(Item& item, ID id) {
    item.right_origin_client = client_ref(id.client);
    item.right_origin_clock = id.clock;
  }
  Branch* get_root(const std::string& name);
  uint64_t get_state(uint64_t client) const {
    auto it = clients.find(client);
    if (it == clients.end() || it->second.empty()) return 0;
    const Item* last = it->second.back();
    return last->id.clock + last->length;
  }
  // Index of the struct holding clock, or SIZE_MAX.
  static size_t find_index(const std::vector<Item*>& structs, uint64_t clock);
  Item* find_item(ID id) const;
};

struct Transaction {
  DocImpl& doc;
  std::unordered_map<uint64_t, uint64_t> before_state;
  DeleteSet delete_set;
  std::vector<ID> merge_structs;
  uint64_t added = 0;  // structs integrated so far

  explicit Transaction(DocImpl& d);
  uint64_t before(uint64_t client) const {
    auto it = before_state.find(client);
    return it == before_state.end() ? doc.get_state(client) : it->second;
  }
};

// Integration (integrate.cpp).
Item* split_item(Transaction& tr, Item* left, uint64_t diff);
Item* get_item_clean_start(Transaction& tr, ID id);
Item* get_item_clean_end(Transaction& tr, ID id);
void delete_item(Transaction& tr, Item* item);
// What integration could not do yet: per client the structs from the first
// that could not be integrated, and for each such client the id it waits for.
struct Blocked {
  std::vector<ClientStructs> rest;
  std::vector<std::pair<uint64_t, ID>> waits;
};
// Integrates the given structs; what waits for missing structs goes to *blocked.
void integrate_structs(Transaction& tr, std::vector<ClientStructs>& clients, Blocked* blocked);
// Applies a delete set; returns the part for structs not received yet.
DeleteSet apply_delete_set(Transaction& tr, const DeleteSet& ds);
void cleanup_transaction(Transaction& tr);

// Encoding of the store (doc.cpp).
void write_item(Encoder& enc, const DocImpl& doc, const Item& item, uint64_t offset);

}  // namespace crdt::internal
