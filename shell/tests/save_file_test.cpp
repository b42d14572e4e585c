/*
 * Checks three helpers the page's save request relies on. decode_base64 yields the bytes, or
 * nullopt for malformed text. suggested_file_name reduces a page-supplied name to a plain file
 * name. write_file_replacing writes or overwrites a whole file with ordinary permissions, and
 * reports the path when it cannot.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "shell/save_file.h"

namespace shell {
namespace {

TEST(SaveFile, DecodesBase64AndRefusesMalformedText) {
  struct Case {
    std::string in;
    std::optional<std::string> out;
  };
  // Padding is optional ("TWE" gives "Ma"), but data after padding, a lone character, whitespace
  // and the URL-safe '-' and '_' are refused. The sized strings keep embedded NULs in the expected
  // bytes.
  const Case cases[] = {
      {"", std::string()},
      {"TQ==", std::string("M")},
      {"TWE=", std::string("Ma")},
      {"TWFu", std::string("Man")},
      {"TWE", std::string("Ma")},
      {"AP8A", std::string("\0\xff\0", 3)},
      {"++//", std::string("\xfb\xef\xff", 3)},
      {"TQ=x", std::nullopt},
      {"T", std::nullopt},
      {"TW Fu", std::nullopt},
      {"TW-_", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_base64(c.in), c.out) << c.in;
}

TEST(SaveFile, SuggestsOnlyAPlainNameFromThePage) {
  // Directory parts are cut at both '/' and '\\', control characters and leading dots are dropped
  // ("../../.bashrc" becomes "bashrc"), and a name left empty or ".." becomes "export"; non-ASCII
  // letters survive.
  const std::pair<std::string, std::string> cases[] = {
      {"Plans.md", "Plans.md"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"a\\b.zip", "b.zip"},
      {"tab\there.md", "tabhere.md"},
      {"..", "export"},
      {"", "export"},
      {"Café (2).md", "Café (2).md"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(suggested_file_name(in), out) << in;
}

// Binary mode, so the NUL and exact bytes compare unchanged.
std::string read_all(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream out;
  out << file.rdbuf();
  return out.str();
}

TEST(SaveFile, WritesAndReplacesWholeFilesLeavingNothingElse) {
  // The process id keeps concurrent runs apart; remove_all first clears anything a crashed run
  // left behind.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("scribbix-save-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "note.md").string();
  // The explicit length 13 keeps the embedded NUL, which a plain literal would end at.
  ASSERT_TRUE(write_file_replacing(path, std::string("first\0version", 13)).ok());
  EXPECT_EQ(read_all(path), std::string("first\0version", 13));
  ASSERT_TRUE(write_file_replacing(path, "second").ok());
  EXPECT_EQ(read_all(path), "second");
  // Exactly one entry after two writes, so no temporary or backup file is left beside the note.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
  struct stat info{};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // umask can only be read by setting it, so the old mask is restored at once. With mask 022 the
  // file must be 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask) << "an export is an ordinary document, not a private temporary file";

  // A missing parent directory fails, and the message names it.
  const Status missing = write_file_replacing((dir / "absent" / "x.md").string(), "x");
  EXPECT_FALSE(missing.ok());
  EXPECT_NE(missing.error.find("absent"), std::string::npos);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace shell
