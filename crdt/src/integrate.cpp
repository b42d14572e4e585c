// Integration of structs into the store: splitting, the conflict resolution
// of concurrent inserts, deletion, garbage collection and struct merging.
// This follows Yjs's Item.integrate / integrateStructs / cleanupTransactions so
// that every peer ends with the same order and the same encoding.
#include <algorithm>
#include <cassert>
#include <unordered_set>

#include "store.h"

namespace crdt::internal {

namespace {

// A set of items that stays a vector while small (the common case).
class ItemSet {
 public:
  // Clearing both containers puts the set back into vector mode, because add and has look at big_
  // first.
  void clear() {
    small_.clear();
    big_.clear();
  }
  // Once big_ holds anything, every insert goes there. Until then duplicates are filtered by a
  // linear scan of small_. On the 33rd distinct item the whole vector moves into the hash set and
  // small_ is emptied, so after any add only one of the two containers is non-empty.
  void add(const Item* it) {
    if (!big_.empty()) {
      big_.insert(it);
    } else if (std::find(small_.begin(), small_.end(), it) == small_.end()) {
      small_.push_back(it);
      if (small_.size() > 32) {
        big_.insert(small_.begin(), small_.end());
        small_.clear();
      }
    }
  }
  // Looks only in the container that is active, which is why add never leaves items in both.
  bool has(const Item* it) const {
    if (!big_.empty()) return big_.count(it) != 0;
    return std::find(small_.begin(), small_.end(), it) != small_.end();
  }

 private:
  std::vector<const Item*> small_;
  std::unordered_set<const Item*> big_;
};

// Origins of items of one document compare by client index and clock.
bool same_origin(const Item* a, const Item* b) {
  // Two items match when neither has an origin, or both have one with equal client and clock. An
  // item with an origin never matches one without.
  return a->has_origin() == b->has_origin() &&
         (!a->has_origin() || (a->origin_client == b->origin_client && a->origin_clock == b->origin_clock));
}
bool same_right_origin(const Item* a, const Item* b) {
  return a->has_right_origin() == b->has_right_origin() &&
         (!a->has_right_origin() ||
          (a->right_origin_client == b->right_origin_client && a->right_origin_clock == b->right_origin_clock));
}

// Records the client's state before this transaction only on the first struct added for that
// client. The state is the end clock of its last struct, or 0 when it has none. For example, a
// last struct at clock 10 with length 5 gives 15. The item is appended, so the list stays sorted
// by clock only if callers add structs in clock order.
void add_struct(Transaction& tr, Item* item) {
  auto& structs = tr.doc.clients[item->id.client];
  if (!tr.before_state.count(item->id.client)) {
    const uint64_t state = structs.empty() ? 0 : structs.back()->id.clock + structs.back()->length;
    tr.before_state.emplace(item->id.client, state);
  }
  structs.push_back(item);
  ++tr.added;
}

// What an item ref refers to once its dependencies are known.
struct Resolved {
  // left is the struct that ends at the origin and right the one that starts at the right origin.
  // A null parent means the ref is integrated as a GC range. parent_sub is an interned key, or
  // null for sequence content.
  Item* left = nullptr;
  Item* right = nullptr;
  Branch* parent = nullptr;
  const std::string* parent_sub = nullptr;
};

// A parent id that names a GC range or a non-type item yields no branch, so a ref under it becomes
// a GC range.
Branch* branch_of(Item* item) {
  if (item == nullptr || item->is_gc() || item->ref != kRefType) return nullptr;
  return std::get<std::unique_ptr<Branch>>(item->data).get();
}

// Returns the id of a missing struct the ref depends on, or resolves the
// ref's neighbours and parent into *res.
std::optional<ID> get_missing(Transaction& tr, StructRef& s, Resolved* res) {
  DocImpl& doc = tr.doc;
  // Dependencies on the ref's own client are not checked here. The caller has already compared
  // this client's local state with the ref's clock.
  if (s.ref == kRefGC) return std::nullopt;
  if (s.has_origin && s.origin.client != s.id.client && s.origin.clock >= doc.get_state(s.origin.client))
    return s.origin;
  if (s.has_right_origin && s.right_origin.client != s.id.client &&
      s.right_origin.clock >= doc.get_state(s.right_origin.client))
    return s.right_origin;
  if (s.parent == StructRef::Parent::kId && s.id.client != s.parent_id.client &&
      s.parent_id.clock >= doc.get_state(s.parent_id.client))
    return s.parent_id;

  *res = Resolved{};
  s.raw = nullptr;  // origins are normalised below
  bool unresolvable = false;
  // get_item_clean_end splits the store so that left ends exactly at the origin. The origin is
  // then rewritten to left's last id, which differs only when left is an unsplit GC range.
  if (s.has_origin) {
    res->left = get_item_clean_end(tr, s.origin);
    if (res->left) s.origin = res->left->last_id();
    else unresolvable = true;
  }
  if (s.has_right_origin) {
    res->right = get_item_clean_start(tr, s.right_origin);
    if (res->right) s.right_origin = res->right->id;
    else unresolvable = true;
  }
  // A missing or collected neighbour means the ref's place cannot be known, so the whole ref is
  // stored as deleted GC.
  if (unresolvable || (res->left && res->left->is_gc()) || (res->right && res->right->is_gc())) {
    res->parent = nullptr;  // integrates as a GC range
  } else if (s.parent == StructRef::Parent::kNone) {
    if (res->left) {
      res->parent = res->left->parent;
      res->parent_sub = doc.key(*res->left);
    } else if (res->right) {
      res->parent = res->right->parent;
      res->parent_sub = doc.key(*res->right);
    }
  } else {
    if (s.parent == StructRef::Parent::kRoot) {
      res->parent = doc.get_root(s.root_name);
    } else {
      res->parent = branch_of(doc.find_item(s.parent_id));
    }
    // The key is interned only once a parent was found, so parent_sub stays null for GC refs.
    if (res->parent && s.has_parent_sub) res->parent_sub = doc.intern(s.parent_sub);
  }
  return std::nullopt;
}

// The range starts already deleted. It owns no content, only the clock span from id.clock to
// id.clock + length.
void integrate_gc(Transaction& tr, const ID& id, uint64_t length) {
  Item* gc = tr.doc.pool.alloc();
  gc->id = id;
  gc->length = length;
  gc->ref = kRefGC;
  gc->flags = kFlagDeleted;
  add_struct(tr, gc);
}

void integrate_item(Transaction& tr, StructRef& s, uint64_t offset, Resolved res) {
  // A non-zero offset means this peer already holds the first part of the ref. For example, with
  // the ref at clock 5, length 4 and a local state of 7, the offset is 2. The id becomes 7, left
  // is the struct ending at clock 6, the content keeps its last 2 units and the length becomes 2.
  if (offset > 0) {
    s.raw = nullptr;
    s.id.clock += offset;
    res.left = get_item_clean_end(tr, {s.id.client, s.id.clock - 1});
    // A trimmed ref whose new left neighbour is missing or collected cannot be placed, so it falls
    // through to the GC path below.
    if (res.left == nullptr || res.left->is_gc()) res.parent = nullptr;
    else s.origin = res.left->last_id();
    s.has_origin = true;
    if (s.ref != kRefGC) s.data = content_splice(s.ref, s.data, offset);
    s.length -= offset;
  }
  if (s.ref == kRefGC || res.parent == nullptr) {
    integrate_gc(tr, s.id, s.length);
    return;
  }
  Branch* parent = res.parent;
  Item* item = tr.doc.pool.alloc();
  item->id = s.id;
  item->length = s.length;
  item->ref = s.ref;
  item->data = std::move(s.data);
  if (s.has_origin) tr.doc.set_origin(*item, s.origin);
  if (s.has_right_origin) tr.doc.set_right_origin(*item, s.right_origin);
  item->flags = static_cast<uint8_t>((s.has_origin ? kFlagHasOrigin : 0) | (s.has_right_origin ? kFlagHasRightOrigin : 0));
  item->left = res.left;
  item->right = res.right;
  item->parent = parent;
  item->sub = tr.doc.key_ref(res.parent_sub);
  const std::string* parent_sub = res.parent_sub;

  // The conflict scan is skipped only when the recorded neighbours are still adjacent: either
  // left's right is right, or there is no left and right is already first. With neither neighbour
  // the scan always runs, since concurrent items may sit at the start.
  if ((!item->left && (!item->right || item->right->left != nullptr)) ||
      (item->left && item->left->right != item->right)) {
    Item* left = item->left;
    Item* o;
    // The scan starts just after left. Without left it starts at the first item of the sequence,
    // or at the oldest entry of the key's chain, reached by walking left from the current value.
    if (left) {
      o = left->right;
    } else if (parent_sub) {
      o = parent->map_get(parent_sub);
      while (o && o->left) o = o->left;
    } else {
      o = parent->start;
    }
    // These sets are reused across calls to avoid reallocations. They must be cleared for each
    // item because they hold raw pointers from the previous scan.
    static thread_local ItemSet conflicting, before_origin;
    conflicting.clear();
    before_origin.clear();
    // Items between origin and this item's place: walk them and decide by
    // client id and by where their own origins point.
    while (o && o != item->right) {
      before_origin.add(o);
      conflicting.add(o);
      // With equal origins the item with the lower client id stays to the left. When the right
      // origins are equal too and o has the higher client id, the item goes before o.
      if (same_origin(item, o)) {
        if (o->id.client < item->id.client) {
          left = o;
          conflicting.clear();
        } else if (same_right_origin(item, o)) {
          break;
        }
      } else if (o->has_origin()) {
        const Item* oo = tr.doc.find_item(tr.doc.origin(*o));
        if (oo && before_origin.has(oo)) {
          if (!conflicting.has(oo)) {
            left = o;
            conflicting.clear();
          }
        } else {
          break;
        }
      } else {
        break;
      }
      o = o->right;
    }
    item->left = left;
  }
  // The item is linked after the chosen left. With no left it becomes the head of the sequence,
  // for which parent->start is updated, or the head of the key's chain.
  if (item->left) {
    item->right = item->left->right;
    item->left->right = item;
  } else {
    Item* r;
    if (parent_sub) {
      r = parent->map_get(parent_sub);
      while (r && r->left) r = r->left;
    } else {
      r = parent->start;
      parent->start = item;
    }
    item->right = r;
  }
  if (item->right) {
    item->right->left = item;
  } else if (parent_sub) {
    parent->map_set(parent_sub, item);
    if (item->left) delete_item(tr, item->left);  // an older value of this key
  }
  // The parent's length counts only countable, live sequence content, matching the subtraction in
  // delete_item.
  if (!parent_sub && item->countable() && !item->deleted()) parent->length += item->length;
  add_struct(tr, item);
  if (item->ref == kRefType) {
    std::get<std::unique_ptr<Branch>>(item->data)->item = item;
  } else if (item->ref == kRefFormat) {
    parent->has_formatting = true;
  } else if (item->ref == kRefDeleted) {
    // Deleted content arrives deleted.
    ds_add(tr.delete_set, item->id.client, item->id.clock, item->length);
    item->flags |= kFlagDeleted;
  }
  // The item is deleted at once when its parent type is already deleted, or when it is a map value
  // with a newer value to its right.
  if ((parent->item && parent->item->deleted()) || (parent_sub && item->right)) delete_item(tr, item);
}

// Garbage-collects a deleted item. When its parent is collected too the item
// becomes a GC range; otherwise only its content is dropped.
void gc_item(DocImpl& doc, Item* item) {
  std::vector<Item*> descendants;  // items to turn into GC ranges
  // Moves every item of a branch, sequence entries and every key's chain, onto the work list, then
  // empties the branch so nothing points at items that are about to be freed.
  auto collect_children = [&](Branch* b) {
    for (Item* c = b->start; c; c = c->right) descendants.push_back(c);
    for (auto& [key, last] : b->map)
      for (Item* c = last; c; c = c->left) descendants.push_back(c);
    b->start = nullptr;
    b->map.clear();
    b->map_order.clear();
  };
  // The item itself keeps its place in the store. Only its content is dropped and its ref becomes
  // kRefDeleted.
  if (item->ref == kRefType) collect_children(std::get<std::unique_ptr<Branch>>(item->data).get());
  item->ref = kRefDeleted;
  item->data = std::monostate{};
  // Each descendant is replaced in its client's list by a deleted GC range of the same id and
  // length, and then freed. Its own children are queued first so that nested types are collected
  // too.
  while (!descendants.empty()) {
    Item* d = descendants.back();
    descendants.pop_back();
    if (d->ref == kRefType) collect_children(std::get<std::unique_ptr<Branch>>(d->data).get());
    auto& structs = doc.clients[d->id.client];
    const size_t idx = DocImpl::find_index(structs, d->id.clock);
    Item* gc = doc.pool.alloc();
    gc->id = d->id;
    gc->length = d->length;
    gc->ref = kRefGC;
    gc->flags = kFlagDeleted;
    if (idx != SIZE_MAX && structs[idx] == d) {
      structs[idx] = gc;
      doc.pool.free(d);
    } else {
      doc.pool.free(gc);  // not in the store: cannot happen with a consistent store
    }
  }
}

bool merge_with(const DocImpl& doc, Item* left, Item* right) {
  // Two GC ranges merge just by adding their lengths. Callers pass neighbouring entries of one
  // client's list.
  if (left->is_gc() != right->is_gc()) return false;
  if (left->is_gc()) {
    left->length += right->length;
    return true;
  }
  if (left->ref != right->ref) return false;
  // Only these content kinds can be merged.
  if (left->ref != kRefDeleted && left->ref != kRefString && left->ref != kRefJSON && left->ref != kRefAny) return false;
  // right must have been typed directly after left: its origin is left's last unit and it is still
  // left's immediate right neighbour.
  if (!right->has_origin() || !(doc.origin(*right) == left->last_id()) || left->right != right) return false;
  if (!same_right_origin(left, right)) return false;
  if (left->id.client != right->id.client || left->id.clock + left->length != right->id.clock) return false;
  if (left->deleted() != right->deleted()) return false;
  if (!content_merge(left->ref, left->data, right->data)) return false;
  // A kept part keeps the merged whole, so collection cannot later drop it.
  if (right->flags & kFlagKeep) left->flags |= kFlagKeep;
  left->right = right->right;
  if (left->right) left->right->left = left;
  left->length += right->length;
  return true;
}

// Merges structs[pos] into its left neighbours as far as possible; returns
// how many structs were merged away.
size_t try_merge_with_lefts(DocImpl& doc, std::vector<Item*>& structs, size_t pos) {
  size_t i = pos;
  // For example, with pos 5, merges at i = 5 and i = 4 succeeding and i = 3 failing, merged is 2.
  // structs[4] and structs[5] are freed and erased, and structs[3] now holds all three.
  for (; i > 0; --i) {
    Item* right = structs[i];
    Item* left = structs[i - 1];
    if (left->deleted() != right->deleted() || left->is_gc() != right->is_gc()) break;
    if (!merge_with(doc, left, right)) break;
    // A map entry that pointed at the absorbed item must point at the survivor, or it would dangle
    // after the free below.
    if (!right->is_gc() && right->sub && right->parent->map_get(doc.key(*right)) == right)
      right->parent->map_set(doc.key(*right), left);
  }
  const size_t merged = pos - i;
  if (merged) {
    for (size_t k = pos + 1 - merged; k <= pos; ++k) doc.pool.free(structs[k]);
    structs.erase(structs.begin() + static_cast<ptrdiff_t>(pos + 1 - merged),
                  structs.begin() + static_cast<ptrdiff_t>(pos + 1));
  }
  return merged;
}

}  // namespace

Transaction::Transaction(DocImpl& d) : doc(d) {}

// left keeps the first diff units. right gets the rest, with its origin on left's last unit and
// left's right origin, parent, key and flags. For example, clock 10, length 5 and diff 2 give
// right the id 12, length 3 and origin clock 11, while left keeps length 2. The caller must insert
// right after left in the client's list. right's id is queued so that cleanup can merge the halves
// again.
Item* split_item(Transaction& tr, Item* left, uint64_t diff) {
  Item* right = tr.doc.pool.alloc();
  right->id = {left->id.client, left->id.clock + diff};
  right->length = left->length - diff;
  right->left = left;
  tr.doc.set_origin(*right, {left->id.client, left->id.clock + diff - 1});
  right->right = left->right;
  right->right_origin_client = left->right_origin_client;
  right->right_origin_clock = left->right_origin_clock;
  right->parent = left->parent;
  right->sub = left->sub;
  right->ref = left->ref;
  right->data = content_splice(left->ref, left->data, diff);
  right->flags = static_cast<uint8_t>(kFlagHasOrigin | (left->flags & (kFlagHasRightOrigin | kFlagDeleted | kFlagKeep)));
  left->right = right;
  if (right->right) right->right->left = right;
  tr.merge_structs.push_back(right->id);
  if (right->sub && !right->right) right->parent->map_set(tr.doc.key(*right), right);
  left->length = diff;
  return right;
}

// Returns the struct that starts exactly at id, splitting when needed. GC ranges are not split, so
// a range that starts before id can be returned. Returns null for an unknown client or clock.
Item* get_item_clean_start(Transaction& tr, ID id) {
  auto it = tr.doc.clients.find(id.client);
  if (it == tr.doc.clients.end()) return nullptr;
  auto& structs = it->second;
  const size_t idx = DocImpl::find_index(structs, id.clock);
  if (idx == SIZE_MAX) return nullptr;
  Item* s = structs[idx];
  if (s->id.clock < id.clock && !s->is_gc()) {
    Item* right = split_item(tr, s, id.clock - s->id.clock);
    structs.insert(structs.begin() + static_cast<ptrdiff_t>(idx + 1), right);
    return right;
  }
  return s;
}

// The split at id.clock - s.clock + 1 makes s end at id. For example, s at clock 10 with length 5
// and id clock 11 gives diff 2, so s covers clocks 10 and 11.
Item* get_item_clean_end(Transaction& tr, ID id) {
  auto it = tr.doc.clients.find(id.client);
  if (it == tr.doc.clients.end()) return nullptr;
  auto& structs = it->second;
  const size_t idx = DocImpl::find_index(structs, id.clock);
  if (idx == SIZE_MAX) return nullptr;
  Item* s = structs[idx];
  if (id.clock != s->id.clock + s->length - 1 && !s->is_gc()) {
    structs.insert(structs.begin() + static_cast<ptrdiff_t>(idx + 1), split_item(tr, s, id.clock - s->id.clock + 1));
  }
  return s;
}

void delete_item(Transaction& tr, Item* first) {
  if (first->deleted()) return;
  // An explicit work stack replaces recursion, so deeply nested types do not grow the call stack.
  std::vector<Item*> work{first};
  while (!work.empty()) {
    Item* item = work.back();
    work.pop_back();
    if (item->deleted()) continue;
    if (item->countable() && !item->sub) item->parent->length -= item->length;
    item->flags |= kFlagDeleted;
    ds_add(tr.delete_set, item->id.client, item->id.clock, item->length);
    if (item->ref != kRefType) continue;
    // Deleting a type deletes everything in it.
    Branch* b = std::get<std::unique_ptr<Branch>>(item->data).get();
    // Live children are queued for deletion. Children already deleted whose clock lies before the
    // transaction's start state are queued for merging instead.
    auto visit = [&](Item* c) {
      if (!c->deleted()) work.push_back(c);
      else if (c->id.clock < tr.before(c->id.client)) tr.merge_structs.push_back(c->id);
    };
    for (Item* c = b->start; c; c = c->right) visit(c);
    for (const std::string* key : b->map_order) visit(b->map.at(key));
  }
}

void integrate_structs(Transaction& tr, std::vector<ClientStructs>& clients, Blocked* blocked) {
  struct Target {
    std::vector<StructRef>* refs;
    size_t i = 0;
    bool removed = false;
    size_t size() const { return removed ? 0 : refs->size(); }
  };
  // Clients are taken from the highest id down, since ids is sorted ascending and consumed from
  // the back. When a ref needs a struct that another client's pending refs can still provide,
  // control jumps to that client. The waiting refs sit on the stack and are retried after each
  // step. If the need cannot be met, every stacked client is pulled out and its remaining refs go
  // to blocked->rest.
  std::unordered_map<uint64_t, Target> targets;
  for (auto& cs : clients) {
    targets[cs.client] = Target{&cs.refs};  // a repeated client: the last wins
    // A loaded state brings a client's structs at once: size the list for them
    // instead of doubling past them.
    if (cs.refs.empty()) continue;
    auto& structs = tr.doc.clients[cs.client];
    const size_t need = structs.size() + cs.refs.size();
    if (need > structs.capacity()) structs.reserve(std::max(need, structs.capacity() * 2));
  }
  std::vector<uint64_t> ids;
  ids.reserve(targets.size());
  for (auto& [client, t] : targets) ids.push_back(client);
  std::sort(ids.begin(), ids.end());
  if (ids.empty()) return;

  auto next_target = [&]() -> Target* {
    while (!ids.empty()) {
      Target& t = targets.at(ids.back());
      if (t.i < t.size()) return &t;
      ids.pop_back();
    }
    return nullptr;
  };
  Target* cur = next_target();
  if (!cur) return;

  // std::greater orders the refs that are kept back by descending client id.
  std::map<uint64_t, std::vector<StructRef>, std::greater<>> rest;
  std::vector<StructRef*> stack;
  std::vector<ID> needs;  // what each struct on the stack needs first
  // The structs on the stack wait, each for what it needs itself (Yjs records
  // only what the last one needs, which can leave a struct waiting for more
  // than it needs).
  auto add_stack_to_rest = [&]() {
    for (size_t k = 0; k < stack.size(); ++k) {
      StructRef* s = stack[k];
      const uint64_t client = s->id.client;
      auto it = targets.find(client);
      if (it != targets.end() && !it->second.removed) {
        blocked->waits.emplace_back(client, needs[k]);
        Target& t = it->second;
        // t.i already points past the last struct taken from this client, so that struct and
        // everything after it is moved out.
        const size_t from = t.i - 1;  // the struct we could not apply
        auto& out = rest[client];
        out.assign(std::make_move_iterator(t.refs->begin() + static_cast<ptrdiff_t>(from)),
                   std::make_move_iterator(t.refs->end()));
        t.removed = true;
        t.i = 0;
      }
      // A removed client leaves the rotation, so next_target never resumes it.
      ids.erase(std::remove(ids.begin(), ids.end(), client), ids.end());
    }
    stack.clear();
    needs.clear();
  };

  StructRef* head = &(*cur->refs)[cur->i++];
  while (true) {
    if (head->ref != kRefSkip) {
      const uint64_t client = head->id.client;
      const uint64_t local = tr.doc.get_state(client);
      // A gap in the ref's own client: it needs the clock just before its own.
      if (local < head->id.clock) {
        stack.push_back(head);
        needs.push_back({client, head->id.clock - 1});
        add_stack_to_rest();
      } else {
        const uint64_t offset = local - head->id.clock;
        Resolved res;
        std::optional<ID> missing = get_missing(tr, *head, &res);
        if (missing) {
          stack.push_back(head);
          needs.push_back(*missing);
          auto it = targets.find(missing->client);
          if (it == targets.end() || it->second.i >= it->second.size()) {
            add_stack_to_rest();
          } else {
            // Jumps to the pending client that should provide the missing struct. The current ref
            // waits on the stack.
            head = &(*it->second.refs)[it->second.i++];
            continue;
          }
        } else if (offset == 0 || offset < head->length) {
          integrate_item(tr, *head, offset, res);
        }
      }
    }
    // A waiting ref is retried before the current client advances, so dependants follow right
    // after what they needed.
    if (!stack.empty()) {
      head = stack.back();
      stack.pop_back();
      needs.pop_back();
    } else if (cur && cur->i < cur->size()) {
      head = &(*cur->refs)[cur->i++];
    } else {
      cur = next_target();
      if (!cur) break;
      head = &(*cur->refs)[cur->i++];
    }
  }
  for (auto& [client, refs] : rest) blocked->rest.push_back({client, std::move(refs)});
}

DeleteSet apply_delete_set(Transaction& tr, const DeleteSet& ds) {
  DeleteSet unapplied;
  // Each range is cut at the local state. For example, with a state of 10 and a range at clock 8
  // of length 5, clocks 10 to 12 go to unapplied and clocks 8 and 9 are deleted.
  for (const auto& [client, ranges] : ds) {
    auto cit = tr.doc.clients.find(client);
    const uint64_t state = tr.doc.get_state(client);
    for (const DsRange& r : ranges) {
      const uint64_t clock = r.clock;
      const uint64_t end = r.clock + r.len;
      if (r.len == 0) continue;
      if (clock >= state) {
        ds_add(unapplied, client, clock, r.len);
        continue;
      }
      if (state < end) ds_add(unapplied, client, state, end - state);
      auto& structs = cit->second;
      size_t idx = DocImpl::find_index(structs, clock);
      if (idx == SIZE_MAX) continue;
      Item* s = structs[idx];
      // Splits so that the deletion starts exactly at clock. A struct that is already deleted is
      // left whole.
      if (!s->deleted() && s->id.clock < clock) {
        structs.insert(structs.begin() + static_cast<ptrdiff_t>(idx + 1), split_item(tr, s, clock - s->id.clock));
        ++idx;
      }
      while (idx < structs.size()) {
        s = structs[idx++];
        if (s->id.clock >= end) break;
        if (!s->deleted()) {
          // Splits off the part past the range. It is inserted at idx, so the next iteration
          // reaches it and stops because its clock equals end.
          if (end < s->id.clock + s->length) {
            structs.insert(structs.begin() + static_cast<ptrdiff_t>(idx), split_item(tr, s, end - s->id.clock));
          }
          delete_item(tr, s);
        }
      }
    }
  }
  return unapplied;
}

void cleanup_transaction(Transaction& tr) {
  DocImpl& doc = tr.doc;
  DeleteSet& ds = tr.delete_set;
  // The ranges must be sorted and merged before the collection and merge passes below rely on
  // find_index over them.
  ds_sort_and_merge(ds);
  if (doc.gc) {
    for (auto& [client, ranges] : ds) {
      auto& structs = doc.clients[client];
      for (auto r = ranges.rbegin(); r != ranges.rend(); ++r) {
        const uint64_t end = r->clock + r->len;
        for (size_t si = DocImpl::find_index(structs, r->clock); si < structs.size() && structs[si]->id.clock < end;
             ++si) {
          Item* s = structs[si];
          // Structs flagged kFlagKeep survive collection.
          if (!s->is_gc() && s->deleted() && !(s->flags & kFlagKeep)) gc_item(doc, s);
        }
      }
    }
  }
  for (auto& [client, ranges] : ds) {
    auto& structs = doc.clients[client];
    // Ranges are walked from high clocks down. Erasing merged structs then shifts only indices
    // that have already been visited.
    for (auto r = ranges.rbegin(); r != ranges.rend(); ++r) {
      const size_t last = DocImpl::find_index(structs, r->clock + r->len - 1);
      if (last == SIZE_MAX) continue;
      // Starts one struct past the range's end so that the following struct can merge into the
      // range's last one. It walks left while structs still start inside the range.
      int64_t si = static_cast<int64_t>(std::min(structs.size() - 1, last + 1));
      while (si > 0 && structs[static_cast<size_t>(si)]->id.clock >= r->clock)
        si -= 1 + static_cast<int64_t>(try_merge_with_lefts(doc, structs, static_cast<size_t>(si)));
    }
  }
  for (const auto& [client, before] : tr.before_state) {
    auto& structs = doc.clients[client];
    if (structs.empty() || doc.get_state(client) == before) continue;
    const size_t found = DocImpl::find_index(structs, before);
    // Only structs added since before are merged. Index 0 is excluded because it has no left
    // neighbour.
    const int64_t first = std::max<int64_t>(found == SIZE_MAX ? 0 : static_cast<int64_t>(found), 1);
    for (int64_t i = static_cast<int64_t>(structs.size()) - 1; i >= first;)
      i -= 1 + static_cast<int64_t>(try_merge_with_lefts(doc, structs, static_cast<size_t>(i)));
  }
  // Split points are revisited newest first. A result over 1 means structs[pos] was itself merged
  // into its left, so the second attempt is skipped.
  for (auto it = tr.merge_structs.rbegin(); it != tr.merge_structs.rend(); ++it) {
    auto& structs = doc.clients[it->client];
    const size_t pos = DocImpl::find_index(structs, it->clock);
    if (pos == SIZE_MAX) continue;
    if (pos + 1 < structs.size() && try_merge_with_lefts(doc, structs, pos + 1) > 1) continue;
    if (pos > 0) try_merge_with_lefts(doc, structs, pos);
  }
}

}  // namespace crdt::internal
