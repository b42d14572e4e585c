#include "service/relay.h"

#include <gtest/gtest.h>

namespace scribbix::service {
namespace {

// A missing port means 6379, and the user part splits at its first colon, so a password may hold
// colons. IPv6 hosts sit in brackets and come back without them. The path is the database number,
// 0 by default. Refused: other schemes, empty, non-numeric or out-of-range ports like 99999, and
// unclosed brackets.
TEST(RelayAddress, ParsesWhatRedisClientsTake) {
  struct Case {
    const char* url;
    bool ok;
    const char* host;
    int port;
    const char* user;
    const char* password;
    int db;
  };
  const Case cases[] = {
      {"redis://127.0.0.1:6380", true, "127.0.0.1", 6380, "", "", 0},
      {"redis://cache.internal", true, "cache.internal", 6379, "", "", 0},
      {"redis://:s3cret@h:1/2", true, "h", 1, "", "s3cret", 2},
      {"redis://relay:pw:with:colons@h:7000", true, "h", 7000, "relay", "pw:with:colons", 0},
      {"redis://[::1]:6390/", true, "::1", 6390, "", "", 0},
      {"redis://[::1]", true, "::1", 6379, "", "", 0},
      {"rediss://h:1", false, "", 0, "", "", 0},
      {"http://h:1", false, "", 0, "", "", 0},
      {"redis://", false, "", 0, "", "", 0},
      {"redis://h:", false, "", 0, "", "", 0},
      {"redis://h:99999", false, "", 0, "", "", 0},
      {"redis://h:12ab", false, "", 0, "", "", 0},
      {"redis://h:1/x", false, "", 0, "", "", 0},
      {"redis://[::1:1", false, "", 0, "", "", 0},
  };
  for (const auto& c : cases) {
    RelayAddress a;
    ASSERT_EQ(parse_relay_url(c.url, a), c.ok) << c.url;
    if (!c.ok) continue;
    EXPECT_EQ(a.host, c.host) << c.url;
    EXPECT_EQ(a.port, c.port) << c.url;
    EXPECT_EQ(a.user, c.user) << c.url;
    EXPECT_EQ(a.password, c.password) << c.url;
    EXPECT_EQ(a.db, c.db) << c.url;
  }
}

TEST(RelayMessage, RoundTripsAnyBytesAndRefusesTruncatedFrames) {
  // The body holds NUL bytes and newlines, which must come back untouched.
  std::string body("\x00\n\xff update \n bytes", 19);
  RelayMessage m{'n', 'u', "node-1", "0123456789abcdef", body};
  std::string wire = encode_relay_message(m);
  RelayMessage back;
  ASSERT_TRUE(decode_relay_message(wire, back));
  EXPECT_EQ(back.channel, 'n');
  EXPECT_EQ(back.type, 'u');
  EXPECT_EQ(back.origin, "node-1");
  EXPECT_EQ(back.room, "0123456789abcdef");
  EXPECT_EQ(back.body, body);

  // A message for every room of a channel names none.
  ASSERT_TRUE(decode_relay_message(encode_relay_message({'n', 'q', "b", "", ""}), back));
  EXPECT_EQ(back.room, "");
  EXPECT_EQ(back.body, "");

  // Frames that end before every field is present are refused rather than read in part.
  for (const std::string& bad : {std::string(""), std::string("nu"), std::string("nunode"),
                                 std::string("nunode\nroom"), std::string("nu\nroom\nbody")})
    EXPECT_FALSE(decode_relay_message(bad, back)) << bad;
}

}  // namespace
}  // namespace scribbix::service
