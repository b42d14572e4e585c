/*
 * Checks that StaticSite maps request paths to files the way a static host does, and that
 * parse_target and redact_target split, decode and shorten request targets. The fixture builds a
 * fresh tree under the temporary directory for each test: a site folder, and a secret.txt beside
 * it that a symlink inside the site points to. Each case resolves a path and compares the status
 * and the chosen file, named relative to the canonical base.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "service/http.h"
#include "service/static_site.h"

namespace scribbix::service {
namespace {

namespace fs = std::filesystem;

class StaticSiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel test processes apart, and remove_all clears whatever an
    // earlier run with the same id left behind.
    base_ = fs::temp_directory_path() / ("scribbix-static-" + std::to_string(::getpid()));
    fs::remove_all(base_);
    write("site/index.html", "home");
    write("site/404.html", "missing");
    write("site/notes/index.html", "notes");
    write("site/about.html", "about");
    write("site/assets/app.js", "js");
    write("secret.txt", "secret");
    // A link inside the site whose target lies outside it; the /leak.txt case expects the 404
    // page, not the secret.
    fs::create_symlink(base_ / "secret.txt", base_ / "site" / "leak.txt");
  }
  void TearDown() override { fs::remove_all(base_); }
  void write(const std::string& rel, const std::string& text) {
    fs::create_directories((base_ / rel).parent_path());
    std::ofstream(base_ / rel) << text;
  }
  // Names the chosen file relative to the canonical base, so a case can expect site/index.html; an
  // empty file maps to an empty name.
  std::string name_of(const StaticTarget& t) { return t.file.empty() ? "" : t.file.lexically_relative(fs::canonical(base_)).string(); }

  fs::path base_;
};

TEST_F(StaticSiteTest, ResolvesAsAStaticHostDoes) {
  StaticSite site(base_ / "site");
  struct Case {
    const char* path;
    int status;
    const char* file;
  };
  // A directory path gets its index.html with or without a trailing slash, and an extensionless
  // path gets its .html file. Anything reaching outside the site, through .. or through a link,
  // gets 404 with 404.html.
  const Case cases[] = {
      {"/", 200, "site/index.html"},
      {"/notes/", 200, "site/notes/index.html"},
      {"/notes", 200, "site/notes/index.html"},
      {"/about", 200, "site/about.html"},
      {"/assets/app.js", 200, "site/assets/app.js"},
      {"/nowhere", 404, "site/404.html"},
      {"/../secret.txt", 404, "site/404.html"},
      {"/assets/../../secret.txt", 404, "site/404.html"},
      {"/leak.txt", 404, "site/404.html"},
  };
  for (auto& tc : cases) {
    auto t = site.resolve(tc.path);
    EXPECT_EQ(t.status, tc.status) << tc.path;
    EXPECT_EQ(name_of(t), tc.file) << tc.path;
  }
  EXPECT_EQ(site.resolve("/assets/app.js").content_type, "text/javascript; charset=utf-8");
}

TEST(HttpTargetTest, DecodesPathAndQuery) {
  std::string path;
  std::vector<std::pair<std::string, std::string>> query;
  // uid appears twice and flag has no value, so four pairs come back in order; %20 and + both
  // decode to a space.
  ASSERT_TRUE(parse_target("/v1/users?uid=a%20b&email=x%40y.z&uid=c+d&flag", path, query));
  EXPECT_EQ(path, "/v1/users");
  ASSERT_EQ(query.size(), 4u);
  EXPECT_EQ(query[0].second, "a b");
  EXPECT_EQ(query[1].second, "x@y.z");
  EXPECT_EQ(query[2].second, "c d");
  // A truncated escape, an escaped NUL byte and a target without a leading slash are all refused.
  EXPECT_FALSE(parse_target("/bad%2", path, query));
  EXPECT_FALSE(parse_target("/nul%00", path, query));
  EXPECT_FALSE(parse_target("no-slash", path, query));
  // Decoded text that is not UTF-8 is refused wherever it is.
  for (const char* target : {"/v1/users?uid=%ff", "/v1/users?email=%ff%fe", "/v1/users?uid=abc%c3",
                             "/v1/users?%c3=x", "/v1/workspaces/%80"})
    EXPECT_FALSE(parse_target(target, path, query)) << target;
  // A complete two-byte UTF-8 sequence is accepted, unlike the lone %c3 above.
  EXPECT_TRUE(parse_target("/v1/users?email=%C3%A9@x.y", path, query));
  // The query, which here carries a token, is replaced by an ellipsis while the path is kept.
  EXPECT_EQ(redact_target("/v1/workspace/abc/socket?token=secret"), "/v1/workspace/abc/socket?…");
}

}  // namespace
}  // namespace scribbix::service
