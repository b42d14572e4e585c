/*
 * Estimates, without building anything, how much memory applying an encoded CRDT update would
 * take. update_memory_cost walks one Decoder through each client's structs and then the delete
 * set. It asks content_cost for each item's payload and any_cost for nested values. Figures are
 * summed with add, so an oversized update saturates instead of wrapping. Any decode failure,
 * including nesting past kMaxDepth, turns the whole result into nullopt.
 */
#include "service/update_cost.h"

#include <limits>
#include <string>

#include "crdt/any.h"
#include "crdt/encoding.h"

namespace scribbix::service {

namespace {

// An item in the struct store with its links and bookkeeping.
constexpr uint64_t kItemCost = 160;
constexpr uint64_t kValueCost = sizeof(crdt::Any);
constexpr uint64_t kStringCost = sizeof(std::string);
constexpr int kMaxDepth = 512;
// add never returns more than this, so a huge length claimed by the input caps the cost here.
constexpr uint64_t kUnaffordable = std::numeric_limits<uint64_t>::max() / 4;

// Example: a = kUnaffordable - 5 and b = 10 give kUnaffordable rather than the sum.
uint64_t add(uint64_t a, uint64_t b) { return a > kUnaffordable - b ? kUnaffordable : a + b; }

// Skips one "any" value, giving its cost.
uint64_t any_cost(crdt::Decoder& d, int depth) {
  // Failing the decoder ends every enclosing loop through d.ok(), and the update is then rejected.
  if (depth > kMaxDepth) {
    d.fail("too deep");
    return kUnaffordable;
  }
  // Every value costs at least kValueCost; numeric tags are read only to move the decoder past
  // them.
  uint64_t cost = kValueCost;
  switch (d.read_u8()) {
    case 125: (void)d.read_var_int(); break;
    case 124: (void)d.read_float32(); break;
    case 123: (void)d.read_float64(); break;
    case 122: (void)d.read_bigint64(); break;
    case 119:
    case 116: cost = add(cost, d.read_var_bytes().size()); break;
    case 118: {
      uint64_t n = d.read_count(2);
      for (uint64_t i = 0; i < n && d.ok(); ++i) {
        // Each entry pays for a key string plus its nested value.
        cost = add(cost, kStringCost + d.read_var_bytes().size());
        cost = add(cost, any_cost(d, depth + 1));
      }
      break;
    }
    case 117: {
      uint64_t n = d.read_count(1);
      for (uint64_t i = 0; i < n && d.ok(); ++i) cost = add(cost, any_cost(d, depth + 1));
      break;
    }
    default: break;  // undefined, null, booleans (and tags the engine refuses)
  }
  return cost;
}

uint64_t content_cost(crdt::Decoder& d, uint8_t ref) {
  switch (ref) {
    case 1: (void)d.read_var_uint(); return 0;  // deleted: a length
    case 2: {                                    // JSON strings
      uint64_t n = d.read_count(1), cost = 0;
      for (uint64_t i = 0; i < n && d.ok(); ++i) cost = add(cost, kValueCost + d.read_var_bytes().size());
      return cost;
    }
    case 3: return d.read_var_bytes().size();
    case 4: return d.read_var_bytes().size() * 2;  // text, with its UTF-16 positions
    case 5: return kValueCost + d.read_var_bytes().size() * 2;
    case 6: {
      uint64_t key = d.read_var_bytes().size();
      return kStringCost + kValueCost + key + d.read_var_bytes().size() * 2;
    }
    case 7: {
      uint64_t type = d.read_var_uint();
      uint64_t cost = 256;  // a type with its maps
      if (type == 3 || type == 5) cost += d.read_var_bytes().size();
      return cost;
    }
    case 8: {
      uint64_t n = d.read_count(1), cost = 0;
      for (uint64_t i = 0; i < n && d.ok(); ++i) cost = add(cost, any_cost(d, 0));
      return cost;
    }
    case 9: return add(d.read_var_bytes().size() + 256, any_cost(d, 0));
    // An unknown content ref fails the decoder, so the caller returns nullopt.
    default: d.fail("unknown content"); return 0;
  }
}

}  // namespace

std::optional<uint64_t> update_memory_cost(std::span<const uint8_t> update) {
  crdt::Decoder d(update);
  uint64_t cost = 0;
  uint64_t clients = d.read_count(3);
  for (uint64_t c = 0; c < clients && d.ok(); ++c) {
    uint64_t structs = d.read_count(1);
    (void)d.read_var_uint();  // client
    (void)d.read_var_uint();  // clock
    for (uint64_t s = 0; s < structs && d.ok(); ++s) {
      uint8_t info = d.read_u8();
      uint8_t ref = info & 0x1f;
      // These ranges carry only a length and are priced at a flat 32.
      if (ref == 0 || ref == 10) {  // GC range, skip
        (void)d.read_var_uint();
        cost = add(cost, 32);
        continue;
      }
      if (info & 0x80) (void)d.read_var_uint(), (void)d.read_var_uint();  // origin
      if (info & 0x40) (void)d.read_var_uint(), (void)d.read_var_uint();  // right origin
      // The parent is read only when neither origin bit is set.
      if ((info & 0xc0) == 0) {
        if (d.read_var_uint() == 1)
          cost = add(cost, d.read_var_bytes().size());  // parent named by its root key
        else
          (void)d.read_var_uint(), (void)d.read_var_uint();  // parent item id
        if (info & 0x20) cost = add(cost, kStringCost + d.read_var_bytes().size());  // map key
      }
      // Example: a text item (ref 4) with 10 bytes costs 160 + 20 = 180.
      cost = add(cost, kItemCost + content_cost(d, ref));
    }
  }
  // The delete set: ranges, cheap in memory.
  uint64_t deleting = d.read_count(2);
  for (uint64_t c = 0; c < deleting && d.ok(); ++c) {
    (void)d.read_var_uint();
    uint64_t ranges = d.read_count(2);
    for (uint64_t r = 0; r < ranges && d.ok(); ++r) (void)d.read_var_uint(), (void)d.read_var_uint();
    // Three ranges add 48, whatever their lengths.
    cost = add(cost, ranges * 16);
  }
  // A truncated or malformed update is refused outright rather than priced on the part that was
  // read.
  if (!d.ok()) return std::nullopt;
  return cost;
}

}  // namespace scribbix::service
