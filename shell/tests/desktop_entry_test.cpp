/*
 * Checks the generated desktop entry text. The Exec line quotes the executable path and passes the
 * URL as %u, and each deep-link scheme becomes an x-scheme-handler MIME type.
 */
#include <gtest/gtest.h>

#include "shell/desktop_entry.h"

namespace shell {
namespace {

TEST(DesktopEntry, ExecQuotesThePathAndTakesTheUrl) {
  DesktopEntry entry{"scribbix", "scribbix desktop shell", "/opt/my apps/scribbix", "com.corvidworks.scribbix",
                     "scribbix", {"scribbix"}};
  const std::string text = desktop_entry_text(entry);
  EXPECT_NE(text.find("Exec=\"/opt/my apps/scribbix\" %u\n"), std::string::npos) << text;
  EXPECT_NE(text.find("MimeType=x-scheme-handler/scribbix;\n"), std::string::npos);
  EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos);
  EXPECT_EQ(desktop_entry_file_name("com.corvidworks.scribbix"), "com.corvidworks.scribbix.desktop");
}

TEST(DesktopEntry, ReservedCharactersAreEscaped) {
  // " ` $ \ take a backslash inside the quotes, which the string value doubles; % is doubled.
  EXPECT_EQ(desktop_exec_argument("/a\"b"), R"("/a\\"b")");
  EXPECT_EQ(desktop_exec_argument("/a$b`c"), R"("/a\\$b\\`c")");
  EXPECT_EQ(desktop_exec_argument("/a\\b"), R"("/a\\\\b")");
  // A % is not escaped with a backslash but doubled, since a single % would start a field code.
  EXPECT_EQ(desktop_exec_argument("/100%"), R"("/100%%")");
}

}  // namespace
}  // namespace shell
