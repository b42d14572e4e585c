// Update operations without a document, against outputs of Yjs 13.6.
#include <gtest/gtest.h>

#include "crdt/doc.h"
#include "crdt/update.h"
#include "test_util.h"

namespace crdt {
namespace {

using testing::hex;
using testing::to_hex;

// Three successive updates from one client that together build array "a" as [1,2,3]; kU3 follows
// kU2, so kU1 with kU3 alone leaves a gap.
constexpr const char* kU1 = "0101070008010161017d0100";
constexpr const char* kU2 = "01010701880700017d0200";
constexpr const char* kU3 = "01010702880701017d0300";

// The merge keeps both parts and fills the missing range with a Skip, matching Yjs byte for byte.
TEST(MergeUpdates, GapBecomesSkipAsInYjs) {
  auto merged = merge_updates(std::vector<Bytes>{hex(kU1), hex(kU3)});
  ASSERT_TRUE(merged.ok());
  EXPECT_EQ(to_hex(merged.value()), "0103070008010161017d010a01880701017d0300");
}

// Input order, repeats, and an already merged update fed back in must all give the same bytes as
// the plain merge.
TEST(MergeUpdates, OverlapsAndDuplicatesCollapse) {
  auto all = merge_updates(std::vector<Bytes>{hex(kU1), hex(kU2), hex(kU3)});
  auto dup = merge_updates(std::vector<Bytes>{hex(kU3), hex(kU1), hex(kU2), hex(kU1), all.value()});
  ASSERT_TRUE(all.ok());
  ASSERT_TRUE(dup.ok());
  EXPECT_EQ(dup.value(), all.value());
  Doc doc;
  ASSERT_TRUE(doc.apply_update(all.value()).ok());
  EXPECT_EQ(type_to_json(doc.root("a"), TypeKind::kArray).value(), "[1,2,3]");
}

// No input still yields a well-formed update, a single update comes back unchanged, and one
// malformed input fails the whole merge.
TEST(MergeUpdates, EdgeCases) {
  EXPECT_EQ(to_hex(merge_updates(std::vector<Bytes>{}).value()), "0000");
  EXPECT_EQ(to_hex(merge_updates(std::vector<Bytes>{hex(kU2)}).value()), kU2);
  EXPECT_FALSE(merge_updates(std::vector<Bytes>{hex(kU1), hex("0102")}).ok());
}

// Only clocks reachable without a gap from clock 0 are counted, so an update starting later gives
// an empty state vector.
TEST(StateVectorFromUpdate, StopsAtGaps) {
  const std::vector<std::pair<std::vector<const char*>, const char*>> cases = {
      {{kU1}, "010701"},
      {{kU1, kU2, kU3}, "010703"},
      {{kU1, kU3}, "010701"},  // the Skip stops counting
      {{kU3}, "00"},           // does not start at clock 0
  };
  for (const auto& [parts, expected] : cases) {
    std::vector<Bytes> updates;
    for (const char* p : parts) updates.push_back(hex(p));
    // Each case is merged first, so the state vector is read from one update.
    auto sv = encode_state_vector_from_update(merge_updates(updates).value());
    ASSERT_TRUE(sv.ok());
    EXPECT_EQ(to_hex(sv.value()), expected);
  }
}

// A state vector ending partway through a merged struct leaves only the remainder, here exactly
// kU3; one beyond everything leaves an empty update.
TEST(DiffUpdate, CutsInsideAStruct) {
  const Bytes all = merge_updates(std::vector<Bytes>{hex(kU1), hex(kU2), hex(kU3)}).value();
  auto diff = diff_update(all, hex("010702"));
  ASSERT_TRUE(diff.ok());
  EXPECT_EQ(to_hex(diff.value()), kU3);
  EXPECT_EQ(to_hex(diff_update(all, hex("010709")).value()), "0000");
}

// The encoding must match Yjs byte for byte, including a client id as large as 1<<40; malformed
// input is refused.
TEST(StateVector, RoundTripAndOrder) {
  StateVector sv{{1, 5}, {300, 2}, {uint64_t{1} << 40, 9}};
  const Bytes enc = encode_state_vector(sv);
  EXPECT_EQ(to_hex(enc), "0380808080802009ac0202" "0105");
  EXPECT_EQ(decode_state_vector(enc).value(), sv);
  EXPECT_FALSE(decode_state_vector(hex("0201")).ok());
}

}  // namespace
}  // namespace crdt
