/*
 * Tests the note wire protocol. Frames must be built and read byte for byte as the client does.
 * Also covered: awareness update encoding, the colour and client id rules, presence state
 * rewritten to the signed-in person, and the memory cost of an update.
 */
#include "service/note_protocol.h"

#include <span>

#include "crdt/any.h"
#include "crdt/encoding.h"
#include "service/update_cost.h"

#include <gtest/gtest.h>

namespace scribbix::service {
namespace {

std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s.push_back(static_cast<char>(v));
  return s;
}

TEST(NoteProtocol, FramesMatchTheClientEncoding) {
  // An empty state vector's sync step 1, as the client encodes it.
  EXPECT_EQ(encode_sync_step1(bytes({0})), bytes({0, 0, 1, 0}));

  // An update-seq frame: type, seq as a varint, then the update with no length.
  auto f = decode_note_frame(bytes({2, 172, 2, 9, 8, 7}));
  // 172 has its continuation bit set and carries 44; the next byte 2 adds 2×128, so seq is 300,
  // and the remaining bytes are the update.
  EXPECT_EQ(f.kind, NoteFrame::Kind::kUpdateSeq);
  EXPECT_EQ(f.seq, 300u);
  EXPECT_EQ(f.bytes, bytes({9, 8, 7}));

  // Sync step 1 carries its state vector with a length prefix: the 1 before the final 0 is that
  // length.
  auto step1 = decode_note_frame(bytes({0, 0, 1, 0}));
  EXPECT_EQ(step1.kind, NoteFrame::Kind::kSyncStep1);
  EXPECT_EQ(step1.bytes, bytes({0}));

  auto aw = decode_note_frame(encode_awareness(bytes({1, 2})));
  EXPECT_EQ(aw.kind, NoteFrame::Kind::kAwareness);
  EXPECT_EQ(aw.bytes, bytes({1, 2}));
}

TEST(NoteProtocol, UndecodableFramesAreUnknown) {
  // Each is refused: empty input, {0,0,5,1} whose length 5 exceeds the one byte left, frame type
  // 7, and {2,0x80} whose varint sets its continuation bit with nothing after it.
  for (const auto& frame : {bytes({}), bytes({0, 3, 0}), bytes({0, 0, 5, 1}), bytes({7, 0}), bytes({2, 0x80}),
                            bytes({1, 3, 1})})
    EXPECT_EQ(decode_note_frame(frame).kind, NoteFrame::Kind::kUnknown);
}

TEST(NoteProtocol, AwarenessUpdatesRoundTrip) {
  // 9007199254740991 is 2^53−1, the largest integer a JavaScript number holds exactly, so the top
  // client id must survive the round trip.
  std::vector<AwarenessEntry> in{{7, 3, R"({"data":{"name":"A"}})"}, {9007199254740991ull, 0, "null"}};
  auto out = decode_awareness_update(encode_awareness_update(in));
  ASSERT_TRUE(out);
  ASSERT_EQ(out->size(), 2u);
  EXPECT_EQ((*out)[0].client_id, 7u);
  EXPECT_EQ((*out)[0].clock, 3u);
  EXPECT_EQ((*out)[0].state, in[0].state);
  EXPECT_EQ((*out)[1].state, "null");
  // A truncated update gives nullopt, not partial entries.
  EXPECT_FALSE(decode_awareness_update(bytes({2, 1, 1})));
}

TEST(NoteProtocol, ColorsMatchTheClient) {
  // Expected values computed by the client's colorForUid.
  const std::pair<const char*, const char*> cases[] = {
      {"", "#009664"},
      {"a", "#7c40e8"},
      {"Xy3kP0qLmN8uV2wRt5zB", "#be8200"},
      {"\xC3\xA9\xE6\xBC\xA2\xF0\x9F\x98\x80", "#d4457e"},
      {"zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz", "#009664"},
  };
  for (auto [uid, color] : cases) EXPECT_EQ(color_for_uid(uid), color) << uid;
}

TEST(NoteProtocol, ClientIds) {
  EXPECT_EQ(parse_client_id("0"), 0u);
  EXPECT_EQ(parse_client_id("9007199254740991"), 9007199254740991ull);
  // Only plain decimal up to 2^53−1 passes; one more, signs, exponents, spaces and 17 digits are
  // refused.
  for (const char* bad : {"", "-1", "1e3", "9007199254740992", "12345678901234567", " 1"})
    EXPECT_FALSE(parse_client_id(bad)) << bad;
}

TEST(NoteProtocol, PresenceNamesThePersonSignedIn) {
  const std::string me = R"({"clientId":7,"uid":"u1","name":"Ada","color":"#009664","photoURL":null,"email":"ada@x.y"})";
  struct Case {
    const char* state;
    std::optional<std::string> taken;
  };
  const Case cases[] = {
      {"null", "null"},
      {R"({"cursor":{"anchor":1}})", R"({"cursor":{"anchor":1}})"},
      {R"({"data":{"name":"Eve","color":"#000","photoURL":"x","email":"eve@x.y","extra":1},"draw":null})",
       R"({"data":{"name":"Ada","color":"#009664","photoURL":null,"email":"ada@x.y","extra":1},"draw":null})"},
      {R"({"data":"Eve"})", R"({"data":{"name":"Ada","color":"#009664","photoURL":null,"email":"ada@x.y"}})"},
      {"[1,2]", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
  };
  // When data is an object, its other keys stay and the name, colour, photo and email become the
  // signed-in person's. Data that is not an object is replaced whole, and state without data
  // passes unchanged. Anything that is neither a JSON object nor null gives nullopt.
  for (auto& tc : cases) EXPECT_EQ(presence_as(tc.state, me), tc.taken) << tc.state;
}

TEST(NoteProtocol, UpdateMemoryCostFollowsDecodedValuesNotBytes) {
  // One struct of client 1 holding `n` undefined values (content "any").
  auto undefineds = [](uint64_t n) {
    crdt::Encoder e;
    e.write_var_uint(1);  // clients
    e.write_var_uint(1);  // structs
    e.write_var_uint(1);  // client
    e.write_var_uint(0);  // clock
    e.write_u8(8);        // item with "any" content, parent named below
    e.write_var_uint(1);
    e.write_var_string("a");
    e.write_var_uint(n);
    for (uint64_t i = 0; i < n; ++i) e.write_u8(127);
    e.write_var_uint(0);  // delete set
    return e.take();
  };
  auto small = update_memory_cost(undefineds(10));
  auto big = update_memory_cost(undefineds(100000));
  ASSERT_TRUE(small && big);
  // Cost follows decoded values: 100000 one-byte undefined entries must cost at least 100000 Any
  // objects, far more than the input's size.
  EXPECT_GE(*big, 100000 * sizeof(crdt::Any));
  EXPECT_LT(*small, 4096u);
  // What does not decode has no cost to give.
  auto cut = undefineds(100);
  // Dropping the last 20 bytes leaves values missing, so decoding fails and no cost is given; an
  // empty span fails too.
  cut.resize(cut.size() - 20);
  EXPECT_FALSE(update_memory_cost(cut));
  EXPECT_FALSE(update_memory_cost(std::span<const uint8_t>()));
}

}  // namespace
}  // namespace scribbix::service
