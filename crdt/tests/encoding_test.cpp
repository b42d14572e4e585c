/*
 * Checks that unsigned varints written by Encoder read back unchanged through Decoder, which must
 * report no error.
 */
#include <gtest/gtest.h>

#include "crdt/encoding.h"

namespace crdt {
namespace {

TEST(Encoding, VarUintRoundTrip) {
  for (uint64_t v : {uint64_t{0}, uint64_t{127}, uint64_t{128}, uint64_t{300}, kMaxSafeInteger}) {
    Encoder e;
    e.write_var_uint(v);
    Decoder d(e.bytes());
    EXPECT_EQ(d.read_var_uint(), v);
    EXPECT_TRUE(d.ok());
  }
}

}  // namespace
}  // namespace crdt
