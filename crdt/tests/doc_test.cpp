// Fixed vectors written by Yjs 13.6 for encoding details that random sessions
// rarely reach. Each applies Yjs's updates and expects Yjs's own encoding of
// the resulting state, byte for byte, and its JSON content.
#include <gtest/gtest.h>

#include <optional>

#include "crdt/doc.h"
#include "crdt/encoding.h"
#include "test_util.h"

namespace crdt {
namespace {

using testing::hex;
using testing::to_hex;

struct Vector {
  const char* name;
  std::vector<const char*> updates;
  const char* state;
  const char* root;
  TypeKind kind;
  const char* json;
};

const Vector kVectors[] = {
    {"surrogate pair split by a delete",
     {"01010100040101740661f09f98806200", "000101010201"},
     "01030100040101740461efbfbd8101010184010201620101010201", "t", TypeKind::kText, "\"a\xEF\xBF\xBD" "b\""},
    {"subdocument with options",
     {"010103002901016d037375620267317602086175746f4c6f616478046d657461760101617d0100",
      "010103012801016d01780177017900"},
     "010203002901016d037375620267317602086175746f4c6f616478046d657461760101617d012801016d01780177017900", "m",
     TypeKind::kMap, "{\"sub\":{},\"x\":\"y\"}"},
    {"deleted nested map becomes GC structs",
     {"010109002701016d016e0100", "010109012800090001610177017800", "010109022800090001620175027d017d0200",
      "01010903080101610377017077017177017200", "000109010401", "000109010003"},
     "010509002101016d016e0100020801016101770170810903018809040177017201090200030401", "a", TypeKind::kArray,
     "[\"p\",\"r\"]"},
    {"deleted content arrives deleted (found by fuzzing)",
     {"010109002101016d016e0400"},
     "010109002101016d016e040109010004", "m", TypeKind::kMap, "{}"},
    {"numbers, bigint, object key order, client 2^32-1",
     {"0101ffffffff0f002801016d03626967017c4f00000000", "0101ffffffff0f012801016d046e65677a017d4000",
      "0101ffffffff0f022801016d03663332017c3fc0000000", "0101ffffffff0f032801016d03663634017b3fb999999999999a00",
      "0101ffffffff0f042801016d026269017a000001000000000000", "0101ffffffff0f052801016d036e6567017dc7da960100",
      "0101ffffffff0f062801016d036d6178017b433fffffffffffff00",
      "0101ffffffff0f072801016d036f626a017603013177036f6e650132770374776f0162770362656500"},
     "0108ffffffff0f002801016d03626967017c4f0000002801016d046e65677a017d402801016d03663332017c3fc000002801016d036636"
     "34017b3fb999999999999a2801016d026269017a00000100000000002801016d036e6567017dc7da96012801016d036d6178017b433fff"
     "ffffffffff2801016d036f626a017603013177036f6e650132770374776f0162770362656500",
     "m", TypeKind::kMap,
     "{\"big\":2147483648,\"negz\":0,\"f32\":1.5,\"f64\":0.1,\"bi\":1099511627776,\"neg\":-1234567,"
     "\"max\":9007199254740991,\"obj\":{\"1\":\"one\",\"2\":\"two\",\"b\":\"bee\"}}"},
};

TEST(DocVectors, StateAndContentMatchYjs) {
  for (const Vector& v : kVectors) {
    SCOPED_TRACE(v.name);
    Doc doc;
    for (const char* u : v.updates) ASSERT_TRUE(doc.apply_update(hex(u)).ok());
    EXPECT_EQ(to_hex(doc.encode_state_as_update()), v.state);
    auto json = type_to_json(doc.root(v.root), v.kind);
    ASSERT_TRUE(json.ok());
    EXPECT_EQ(json.value(), v.json);
    EXPECT_FALSE(doc.has_pending());

    // Any order of delivery, each update twice, gives the same state.
    Doc reversed;
    for (auto it = v.updates.rbegin(); it != v.updates.rend(); ++it) {
      ASSERT_TRUE(reversed.apply_update(hex(*it)).ok());
      ASSERT_TRUE(reversed.apply_update(hex(*it)).ok());
    }
    EXPECT_EQ(to_hex(reversed.encode_state_as_update()), v.state);

    // Loading the encoded state re-encodes it identically.
    Doc loaded;
    ASSERT_TRUE(loaded.apply_update(hex(v.state)).ok());
    EXPECT_EQ(to_hex(loaded.encode_state_as_update()), v.state);
  }
}

TEST(DocVectors, LargeClientIdInStateVector) {
  Doc doc;
  ASSERT_TRUE(doc.apply_update(hex("01018080808080200004010174017a00")).ok());  // client 2^40
  EXPECT_EQ(to_hex(doc.encode_state_vector()), "0180808080802001");
}

// Array [1, 2, 3] typed by client 7 as three updates; the merge of the first
// and last carries a Skip struct for the gap.
constexpr const char* kSkipU1 = "0101070008010161017d0100";
constexpr const char* kSkipU2 = "01010701880700017d0200";
constexpr const char* kSkipU3 = "01010702880701017d0300";
constexpr const char* kSkipMerged = "0103070008010161017d010a01880701017d0300";
constexpr const char* kSkipState = "0101070008010161037d017d027d0300";

TEST(DocPending, SkipStructWaitsForTheGap) {
  Doc doc;
  ASSERT_TRUE(doc.apply_update(hex(kSkipMerged)).ok());
  EXPECT_TRUE(doc.has_pending());
  EXPECT_EQ(to_hex(doc.encode_state_vector()), "010701");
  EXPECT_EQ(type_to_json(doc.root("a"), TypeKind::kArray).value(), "[1]");
  // The pending part is kept in the encoded state, as Yjs does.
  EXPECT_EQ(to_hex(doc.encode_state_as_update()), kSkipMerged);

  ASSERT_TRUE(doc.apply_update(hex(kSkipU2)).ok());
  EXPECT_FALSE(doc.has_pending());
  EXPECT_EQ(type_to_json(doc.root("a"), TypeKind::kArray).value(), "[1,2,3]");
  EXPECT_EQ(to_hex(doc.encode_state_as_update()), kSkipState);
}

TEST(DocPending, StructsArrivingAgainDoNotHoldBackTheRest) {
  // "abcde" typed by client 1, one update a character. "c" and "e" arrive
  // first and wait; then "abcd" as one update brings "c" again, and "e" must
  // follow it although the retry of the held "c" adds nothing.
  Doc doc;
  ASSERT_TRUE(doc.apply_update(hex("01010102840101016300")).ok());
  ASSERT_TRUE(doc.apply_update(hex("01010104840103016500")).ok());
  ASSERT_TRUE(doc.apply_update(hex("0104010004010174016184010001628401010163840102016400")).ok());
  EXPECT_EQ(doc.root("t").text(), "abcde");
  EXPECT_EQ(doc.state_vector(), (StateVector{{1, 5}}));
  EXPECT_FALSE(doc.has_pending());
  EXPECT_EQ(to_hex(doc.encode_state_as_update()), "010101000401017405616263646500");
}

TEST(DocPending, OutOfOrderStructsAndDeletes) {
  Doc doc;
  // The delete of "r"'s neighbour and the later inserts arrive before the first insert.
  ASSERT_TRUE(doc.apply_update(hex(kSkipU3)).ok());
  ASSERT_TRUE(doc.apply_update(hex("000107010101")).ok());  // delete clock 1 (the 2)
  EXPECT_TRUE(doc.has_pending());
  EXPECT_EQ(doc.state_vector().size(), 0u);
  ASSERT_TRUE(doc.apply_update(hex(kSkipU2)).ok());
  ASSERT_TRUE(doc.apply_update(hex(kSkipU1)).ok());
  EXPECT_FALSE(doc.has_pending());
  EXPECT_EQ(type_to_json(doc.root("a"), TypeKind::kArray).value(), "[1,3]");
}

// One character typed by `client` at `clock` after `origin` (the root "t"'s
// start when there is none), as an update of its own.
Bytes typed(uint64_t client, uint64_t clock, std::optional<std::pair<uint64_t, uint64_t>> origin, char c,
            size_t count = 1) {
  Encoder enc;
  enc.write_var_uint(1);
  enc.write_var_uint(count);
  enc.write_var_uint(client);
  enc.write_var_uint(clock);
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) origin = std::pair{client, clock + i - 1};
    enc.write_u8(origin ? 0x84 : 0x04);
    if (origin) {
      enc.write_var_uint(origin->first);
      enc.write_var_uint(origin->second);
    } else {
      enc.write_var_uint(1);
      enc.write_var_string("t");
    }
    enc.write_var_string(std::string(1, c));
  }
  enc.write_var_uint(0);
  return enc.take();
}

TEST(DocPending, OutOfOrderArrivalsRetryOnlyWhatTheyUnblock) {
  // Client 1 types n characters, one update each. Client 2's 500 characters
  // follow a struct of client 3 that never arrives, so they stay pending
  // throughout; no arrival of client 1 may take them up again.
  constexpr uint64_t n = 2000;
  std::vector<Bytes> chain;
  std::string expected;
  for (uint64_t k = 0; k < n; ++k) {
    const char c = static_cast<char>('a' + k % 26);
    chain.push_back(typed(1, k, k ? std::optional(std::pair<uint64_t, uint64_t>{1, k - 1}) : std::nullopt, c));
    expected += c;
  }
  struct Order {
    const char* name;
    std::vector<size_t> order;
  };
  std::vector<Order> orders{{"reversed", {}}, {"pairs swapped", {}}, {"odd first, then even", {}}};
  for (size_t k = n; k-- > 0;) orders[0].order.push_back(k);
  for (size_t k = 0; k < n; k += 2) orders[1].order.insert(orders[1].order.end(), {k + 1, k});
  for (size_t k = 1; k < n; k += 2) orders[2].order.push_back(k);
  for (size_t k = 0; k < n; k += 2) orders[2].order.push_back(k);
  for (const Order& o : orders) {
    SCOPED_TRACE(o.name);
    Doc doc;
    ASSERT_TRUE(doc.apply_update(typed(2, 0, std::pair<uint64_t, uint64_t>{3, 0}, 'z', 500)).ok());
    for (size_t k : o.order) ASSERT_TRUE(doc.apply_update(chain[k]).ok());
    EXPECT_EQ(doc.root("t").text(), expected);
    EXPECT_EQ(doc.state_vector(), (StateVector{{1, n}}));
    EXPECT_EQ(doc.pending_missing(), (StateVector{{3, 0}}));
    // Every struct of client 1 is retried at most once; client 2's never.
    EXPECT_LE(doc.pending_retries(), n);
    // The held structs are still part of the state and arrive with what they wait for.
    Doc other;
    ASSERT_TRUE(other.apply_update(doc.encode_state_as_update()).ok());
    ASSERT_TRUE(other.apply_update(typed(3, 0, std::nullopt, 'x')).ok());
    EXPECT_FALSE(other.has_pending());
    // Both start at the beginning of the text: the lower client id comes first.
    EXPECT_EQ(other.root("t").text(), expected + "x" + std::string(500, 'z'));
  }
}

TEST(DocApply, ReapplyingIsANoOp) {
  Doc doc;
  for (const char* u : kVectors[2].updates) ASSERT_TRUE(doc.apply_update(hex(u)).ok());
  const Bytes before = doc.encode_state_as_update();
  const size_t structs = doc.struct_count();
  for (const char* u : kVectors[2].updates) ASSERT_TRUE(doc.apply_update(hex(u)).ok());
  ASSERT_TRUE(doc.apply_update(before).ok());
  EXPECT_EQ(doc.encode_state_as_update(), before);
  EXPECT_EQ(doc.struct_count(), structs);
}

TEST(DocApply, DiffAgainstStateVector) {
  Doc doc;
  ASSERT_TRUE(doc.apply_update(hex(kSkipState)).ok());
  // A peer at clock 1 of client 7 gets the rest, starting inside the merged item.
  auto diff = doc.encode_state_as_update(hex("010701"));
  ASSERT_TRUE(diff.ok());
  Doc peer;
  ASSERT_TRUE(peer.apply_update(hex(kSkipU1)).ok());
  ASSERT_TRUE(peer.apply_update(diff.value()).ok());
  EXPECT_EQ(peer.encode_state_as_update(), doc.encode_state_as_update());
  EXPECT_FALSE(doc.encode_state_as_update(hex("07")).ok());  // truncated state vector
}

TEST(DocApply, MalformedUpdatesAreRefusedWhole) {
  const Bytes good = hex(kSkipState);
  const std::vector<std::pair<const char*, Bytes>> bad = {
      {"empty", {}},
      {"truncated", Bytes(good.begin(), good.end() - 3)},
      {"huge struct count", hex("01ffffffff0f0700")},
      {"unknown content ref", hex("0101070008010161017f0100")},
      {"unknown type ref", hex("010107000701016109")},
      {"invalid UTF-8 string", hex("0101070004010174026161ff00")},
      {"invalid JSON content", hex("010107000201016101027b7d7b00")},
      {"zero-length GC", hex("01010700000000")},
      {"clock overflow", hex("01010780808080808080100001020000")},
      {"varint over 53 bits", hex("01010780808080808080808001000000")},
      {"deep any nesting", [] {
         Bytes b = hex("01010700080101610101");
         for (int i = 0; i < 2000; ++i) { b.push_back(117); b.push_back(1); }
         b.push_back(126);
         b.push_back(0);
         return b;
       }()},
  };
  for (const auto& [name, update] : bad) {
    SCOPED_TRACE(name);
    Doc doc;
    ASSERT_TRUE(doc.apply_update(good).ok());
    EXPECT_FALSE(doc.apply_update(update).ok());
    EXPECT_EQ(to_hex(doc.encode_state_as_update()), kSkipState);
  }
}

}  // namespace
}  // namespace crdt
