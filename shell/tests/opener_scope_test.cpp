/*
 * Tests OpenerScope against the app's default patterns, a deny list and glob matching, and checks
 * the refusal text for a blocked URL.
 */
#include <gtest/gtest.h>

#include "shell/config.h"
#include "shell/opener_scope.h"

namespace shell {
namespace {

TEST(OpenerScope, TheDefaultScopeOfTheApp) {
  const OpenerScope scope({"mailto:*", "tel:*", "http://*", "https://*"});
  const std::pair<const char*, bool> cases[] = {
      {"https://example.com/desktop-auth/?state=1", true},
      {"http://127.0.0.1:8787/p/?id=x", true},
      {"HTTPS://Example.com/", true},
      {"mailto:someone@example.com", true},
      {"tel:+4912345", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"velvo://localhost/", false},
      {"scribbix://auth?state=1", false},
      {"ftp://example.com/", false},
      {"https:example.com", false},          // no "//": not under "https://*"
      {"https://", false},                    // names nothing
      {"https://example.com/a b", false},     // white space could split arguments
      {"https://example.com/\nX-Evil: 1", false},
      {"", false},
      {"://example.com", false},
      {"1http://example.com", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(scope.allows(url), allowed) << url;
}

TEST(OpenerScope, DenyWinsOverAllow) {
  // The deny list is the second argument; a URL matching both lists is refused.
  const OpenerScope scope({"https://*"}, {"https://blocked.example/*"});
  EXPECT_TRUE(scope.allows("https://fine.example/x"));
  EXPECT_FALSE(scope.allows("https://blocked.example/x"));
}

TEST(OpenerScope, GlobMatching) {
  EXPECT_TRUE(glob_match("*", ""));
  // '*' matches any run of characters, including an empty one; '?' matches exactly one character.
  EXPECT_TRUE(glob_match("a*b*c", "aXXbYYc"));
  EXPECT_FALSE(glob_match("a*b*c", "aXXbYY"));
  EXPECT_TRUE(glob_match("a?c", "abc"));
  EXPECT_FALSE(glob_match("a?c", "ac"));
  EXPECT_TRUE(glob_match("https://*", "https://x/y/z"));
  // Many stars over a long miss stays quick (no exponential backtracking).
  EXPECT_FALSE(glob_match("*a*a*a*a*a*a*a*b", std::string(5000, 'a')));
}

TEST(OpenerScope, RefusalText) {
  EXPECT_EQ(not_allowed_message("file:///x"), "Not allowed to open url file:///x");
}

}  // namespace
}  // namespace shell
