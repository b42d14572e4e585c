// The generated table of the desktop tests' site against the files it was
// made from: every file is there under its exact key, byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/site.h"

namespace shell {
namespace {

namespace fs = std::filesystem;

// Keys are "/" plus the generic relative path, so w/n/index.html under the root must be stored as
// "/w/n/index.html".
TEST(BuiltInSite, EveryFileUnderItsExactKeyByteForByte) {
  const fs::path root = SCRIBBIX_TEST_SITE_DIR;
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    std::string key = "/";
    key += fs::relative(entry.path(), root).generic_string();
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const SiteEntry* stored = builtin_site().find(key);
    ASSERT_NE(stored, nullptr) << key;
    EXPECT_EQ(decompress(stored->brotli), bytes.str()) << key;
  }
  // Equal counts mean the table holds no entry beyond the files walked.
  EXPECT_EQ(builtin_site().size(), files);
  // find is an exact key lookup: neither the folder form nor a key without its leading slash
  // matches.
  EXPECT_EQ(builtin_site().find("/w/n/"), nullptr);
  EXPECT_EQ(builtin_site().find("w/n/index.html"), nullptr);
}

TEST(BuiltInSite, RoutePayloadsAndFolderPagesAreServedAsTheyAre) {
  // A route payload name with '!', dots and a _rsc query is served as stored, with no decoding or
  // rewriting.
  const SiteResponse payload = serve(builtin_site(), "velvo://localhost/w/n/__next.w.n.__PAGE__!x_y.txt?_rsc=abc");
  EXPECT_EQ(payload.status, 200);
  EXPECT_EQ(payload.content_type, "text/plain");
  EXPECT_NE(payload.body.find("\"route\":\"/w/n\""), std::string::npos);
  const SiteResponse page = serve(builtin_site(), "velvo://localhost/w/n/?w=abcd1234&n=0123456789abcdef");
  EXPECT_NE(page.body.find("note page"), std::string::npos);
  EXPECT_EQ(page.content_type, "text/html");
}

}  // namespace
}  // namespace shell
