/*
 * Checks the permission layer from three sides. First, the built-in grant set answers
 * allows(window, command) for a fixed list of plugin commands, and only in the window named
 * "main". Second, the capability and permission JSON files in the build-configured directories
 * parse, and resolve to as many grants as the built-in set. Third, hand-built files show
 * resolution expanding named sets across prefixes and reporting unknown, self-including or
 * prefix-less ids in its error string, and parsing refuses JSON of the wrong shape.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/permissions.h"

namespace shell {
namespace {

// Slurps the whole file through its stream buffer; an unopenable path gives an empty string rather
// than an exception.
std::string read(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

TEST(Permissions, TheBuiltInSetGrantsWhatThePagesAndScriptsCall) {
  const PermissionSet set(builtin_grants());
  // Every command here must be granted to "main"; the streamed command names the failing entry in
  // the test output.
  for (const char* command : {"plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit",
                              "plugin:event|emit_to", "plugin:opener|open_url", "plugin:opener|reveal_item_in_dir",
                              "plugin:window|start_dragging", "plugin:window|toggle_maximize",
                              "plugin:window|internal_toggle_maximize", "plugin:deep-link|get_current",
                              "plugin:app|version", "plugin:title-bar|state", "plugin:title-bar|minimize",
                              "plugin:title-bar|toggle_maximize", "plugin:title-bar|close"}) {
    EXPECT_TRUE(set.allows("main", command)) << command;
  }
  // Near misses: other commands of the same plugins, a trailing space (matching is exact, not
  // trimmed) and an empty command must all be refused.
  for (const char* command : {"plugin:window|close", "plugin:window|set_title", "plugin:shell|execute",
                              "plugin:event|listen ", "plugin:opener|open_path", ""}) {
    EXPECT_FALSE(set.allows("main", command)) << command;
  }
  // The capability applies to the main window only.
  EXPECT_FALSE(set.allows("other", "plugin:event|listen"));
  // An empty window name grants nothing, just like an unknown one.
  EXPECT_FALSE(set.allows("", "plugin:event|listen"));
}

TEST(Permissions, TheShippedFilesResolveToTheBuiltInSet) {
  std::vector<Capability> capabilities;
  std::vector<PermissionFile> files;
  std::string error;
  // The directory comes from the build; each file is parsed in whatever order the directory
  // yields, and the first failure stops the test with the parser's message.
  for (const auto& e : std::filesystem::directory_iterator(SCRIBBIX_CAPABILITIES_DIR)) {
    Capability c;
    ASSERT_TRUE(parse_capability(read(e.path()), c, error)) << error;
    capabilities.push_back(c);
  }
  for (const auto& e : std::filesystem::directory_iterator(SCRIBBIX_PERMISSIONS_DIR)) {
    PermissionFile f;
    ASSERT_TRUE(parse_permission_file(read(e.path()), f, error)) << error;
    files.push_back(f);
  }
  Resolution r = resolve_permissions(capabilities, files);
  ASSERT_EQ(r.error, "");
  // Only the count is compared, so this catches a shipped file that adds or drops a grant, not one
  // that swaps a grant.
  EXPECT_EQ(r.grants.size(), builtin_grants().size());
}

TEST(Permissions, ResolutionExpandsSetsAndRefusesUnknownOrCyclicIds) {
  // "core:window:allow-start-dragging" resolves to the grant plugin:window|start_dragging: prefix
  // core:window, plugin window, and the allowed command with its hyphen turned back into an
  // underscore.
  PermissionFile window{"core:window", "window", {"start_dragging", "close"}, {{"default", {"core:window:allow-start-dragging"}}}};
  // "core:default" expands to "core:window:default", then to allow-start-dragging. "loop" names
  // itself, so expanding it must be caught as a cycle.
  PermissionFile core{"core", "core", {}, {{"default", {"core:window:default"}}, {"loop", {"core:loop"}}}};
  auto resolve = [&](std::vector<std::string> ids) {
    return resolve_permissions({Capability{"cap", {"main"}, std::move(ids)}}, {window, core});
  };

  Resolution ok = resolve({"core:default"});
  ASSERT_EQ(ok.error, "");
  ASSERT_EQ(ok.grants.size(), 1u);
  EXPECT_EQ(ok.grants[0], (std::pair<std::string, std::string>{"main", "plugin:window|start_dragging"}));

  // Three ids that reach start_dragging twice and close once give two grants, so duplicates
  // collapse.
  Resolution both = resolve({"core:default", "core:window:allow-close", "core:window:allow-start-dragging"});
  EXPECT_EQ(both.grants.size(), 2u);

  // "fly" is not among the window file's commands, and the error quotes the full id.
  EXPECT_NE(resolve({"core:window:allow-fly"}).error.find("unknown permission core:window:allow-fly"), std::string::npos);
  // No file has the prefix "tray".
  EXPECT_NE(resolve({"tray:default"}).error.find("unknown permission"), std::string::npos);
  EXPECT_NE(resolve({"core:loop"}).error.find("includes itself"), std::string::npos);
  // An id with no colon cannot be split into a prefix and a name.
  EXPECT_NE(resolve({"nocolon"}).error.find("names no plugin"), std::string::npos);
}

TEST(Permissions, MalformedFilesAreRefused) {
  std::string error;
  Capability c;
  // A top-level array, an empty window list and a non-string permission are each refused.
  EXPECT_FALSE(parse_capability("[]", c, error));
  EXPECT_FALSE(parse_capability(R"({"identifier":"x","windows":[],"permissions":[]})", c, error));
  EXPECT_FALSE(parse_capability(R"({"identifier":"x","windows":["main"],"permissions":[1]})", c, error));
  PermissionFile f;
  // A file missing plugin and sets, and a set given as a string instead of a list, are refused.
  EXPECT_FALSE(parse_permission_file(R"({"prefix":"a"})", f, error));
  EXPECT_FALSE(parse_permission_file(R"({"prefix":"a","plugin":"a","sets":{"d":"x"}})", f, error));
}

}  // namespace
}  // namespace shell
