#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "shell/site.h"

namespace shell {
namespace {

// Quality 5 keeps the fixture fast. The buffer gets the encoder's worst-case size plus slack, and
// size goes in as capacity and comes back as the bytes written.
std::vector<std::uint8_t> compress(const std::string& bytes) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                                    reinterpret_cast<const std::uint8_t*>(bytes.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// The fonts start with the signatures content_type recognises, followed by text that the body
// checks can find.
const std::string kWoff2 = std::string("wOF2\0\1\0\0", 8) + "font data";
const std::string kTtf = std::string("\0\1\0\0\0\x10", 6) + "glyphs";

// A small site shaped like the export: route pages, payloads, a script, a
// font, the extension-less icon, and one damaged entry.
class SiteFixture : public ::testing::Test {
 protected:
  // The map iterates in key order, so keys_, streams_ and entries_ share one sorted index.
  void SetUp() override {
    const std::map<std::string, std::string> files = {
        {"/index.html", "<!DOCTYPE html><title>landing</title>"},
        {"/404.html", "<!DOCTYPE html><title>not found</title>"},
        {"/notes/index.html", "<!DOCTYPE html><title>notes</title>"},
        {"/w/n/index.html", "<!DOCTYPE html><title>note</title>"},
        {"/w/n/index.txt", "0:{\"route\":\"/w/n\"}"},
        {"/assets/app-1.js", "import{a}from\"./b.js\";console.log(a)"},
        {"/assets/font.woff2", kWoff2},
        {"/assets/font.ttf", kTtf},
        {"/assets/site.css", "body{margin:0}"},
        {"/icon", "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>"},
        {"/logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>"},
        {"/data.json", "{\"a\":1}"},
        {"/caf\xC3\xA9.txt", "accent"},
        {"/broken.js", ""},
    };
    for (const auto& [key, bytes] : files) {
      keys_.push_back(key);
      streams_.push_back(compress(bytes));
    }
    // Damaged: a stream cut in half.
    const std::size_t broken = std::find(keys_.begin(), keys_.end(), "/broken.js") - keys_.begin();
    streams_[broken] = compress(std::string(4000, 'x') + "tail");
    streams_[broken].resize(streams_[broken].size() / 2);
    // Entries are built only after the damaged stream has been cut, from the final streams_.
    for (std::size_t i = 0; i < keys_.size(); ++i) entries_.push_back({keys_[i], streams_[i]});
    table_ = SiteTable(entries_);
  }

  std::vector<std::string> keys_;
  std::vector<std::vector<std::uint8_t>> streams_;
  std::vector<SiteEntry> entries_;
  SiteTable table_;
};

TEST_F(SiteFixture, AnswersRequestsByTheFourCandidates) {
  struct Case {
    std::string url;
    int status;
    std::string body_contains;
    std::string type;
  };
  // Folders resolve to their index.html, and "/404" to 404.html with status 200. Any path with
  // nothing behind it, including a missing .js, gets the landing page. "/icon" has neither a
  // signature nor an extension, so it is served as text/html.
  const Case cases[] = {
      {"velvo://localhost", 200, "landing", "text/html"},
      {"velvo://localhost/", 200, "landing", "text/html"},
      {"velvo://localhost/index.html", 200, "landing", "text/html"},
      {"velvo://localhost/notes/", 200, "notes", "text/html"},
      {"velvo://localhost/w/n/?w=abcd1234&n=0123456789abcdef", 200, "note", "text/html"},
      {"velvo://localhost/w/n", 200, "note", "text/html"},
      {"velvo://localhost/w%2Fn/", 200, "note", "text/html"},
      {"velvo://localhost/w/n/index.txt?_rsc=1x2", 200, "route", "text/plain"},
      {"velvo://localhost/404", 200, "not found", "text/html"},
      {"velvo://localhost/download", 200, "landing", "text/html"},
      {"velvo://localhost/no/such/thing.js", 200, "landing", "text/html"},  // sniffed before the extension
      {"velvo://localhost/assets/app-1.js", 200, "console.log", "text/javascript"},
      {"velvo://localhost/assets/site.css#x", 200, "margin", "text/css"},
      {"velvo://localhost/assets/font.woff2", 200, "font data", "application/font-woff"},
      {"velvo://localhost/assets/font.ttf", 200, "glyphs", "application/font-sfnt"},
      {"velvo://localhost/icon?v=1", 200, "<svg", "text/html"},
      {"velvo://localhost/logo.svg", 200, "<svg", "image/svg+xml"},
      {"velvo://localhost/data.json", 200, "\"a\"", "application/json"},
      {"velvo://localhost/caf%C3%A9.txt", 200, "accent", "text/plain"},
  };
  // Every answer, the fallbacks included, carries the scheme's own origin in allow_origin.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    SiteResponse r = serve(table_, c.url);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.body.find(c.body_contains), std::string::npos) << r.body;
    EXPECT_EQ(r.content_type, c.type);
    EXPECT_EQ(r.allow_origin, "velvo://localhost");
  }
}

// The bare host, "/", "/index.html" and a query or fragment all reach one entry.
TEST_F(SiteFixture, TheLandingPageIsTheSameBytesUnderEveryName) {
  const std::string bare = serve(table_, "velvo://localhost").body;
  EXPECT_EQ(serve(table_, "velvo://localhost/").body, bare);
  EXPECT_EQ(serve(table_, "velvo://localhost/index.html").body, bare);
  EXPECT_EQ(serve(table_, "velvo://localhost/?q=1#top").body, bare);
}

TEST_F(SiteFixture, ADamagedEntryFallsThroughAndOnlyAnEmptyTableGives500) {
  // The damaged candidate counts as missing: the landing page answers.
  SiteResponse r = serve(table_, "velvo://localhost/broken.js");
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("landing"), std::string::npos);

  // With the landing page damaged too, nothing can answer.
  std::vector<SiteEntry> only_damaged = {
      {"/index.html", entries_[std::find(keys_.begin(), keys_.end(), "/broken.js") - keys_.begin()].brotli}};
  // The only entry is the landing page and it is damaged, so no fallback remains.
  SiteResponse failed = serve(SiteTable(only_damaged), "velvo://localhost/");
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.content_type, "text/plain");
  EXPECT_NE(failed.body.find("damaged"), std::string::npos);
  EXPECT_EQ(failed.allow_origin, "velvo://localhost");
}

TEST_F(SiteFixture, AnotherHostOfTheSchemeIsNotServed) {
  // The host must match exactly; "localhostile" merely starts with it.
  EXPECT_EQ(serve(table_, "velvo://localhostile/index.html").status, 404);
  EXPECT_EQ(serve(table_, "velvo://other/").status, 404);
}

TEST(RequestPath, CutsDecodesAndReplacesInvalidSequences) {
  // The scheme, host, query, fragment and one leading and one trailing slash are cut, and an empty
  // result means index.html. Escapes are decoded, %2F included, while broken escapes stay literal.
  // Each byte of invalid UTF-8 becomes U+FFFD, so the three-byte surrogate gives three replacement
  // characters.
  const std::pair<std::string, std::string> cases[] = {
      {"velvo://localhost", "index.html"},
      {"velvo://localhost/", "index.html"},
      {"velvo://localhost/?a=/b", "index.html"},
      {"velvo://localhost/#frag?x", "index.html"},
      {"velvo://localhost/notes/", "notes"},
      {"velvo://localhost/w%2Fn/", "w/n"},
      {"velvo://localhost/a%20b", "a b"},
      {"velvo://localhost/a%zz%4", "a%zz%4"},           // malformed escapes stay
      {"velvo://localhost/%FF.js", "\xEF\xBF\xBD.js"},   // invalid UTF-8
      {"velvo://localhost/%C3%28", "\xEF\xBF\xBD("},     // truncated sequence
      {"velvo://localhost/%E2%82%AC", "\xE2\x82\xAC"},   // euro sign
      {"velvo://localhost/%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"velvo://localhost//double", "/double"},
      {"velvo://localhost/a//", "a/"},
  };
  for (const auto& [url, path] : cases) EXPECT_EQ(request_path(url), path) << url;
}

TEST(ContentType, SignatureFirstThenExtension) {
  const std::string png = "\x89PNG\r\n\x1A\n....";
  struct Case {
    std::string path, bytes, type;
  };
  // Byte signatures win over the extension, except for .svg. An unknown or missing extension falls
  // back to text/html, and "<header>" is not taken for HTML.
  const Case cases[] = {
      {"notes", "<!DOCTYPE html><html>", "text/html"},
      {"page", "  \n<html lang=en>", "text/html"},
      {"a.woff", "wOFF....", "application/font-woff"},
      {"a.woff2", "wOF2....", "application/font-woff"},
      {"a.ttf", std::string("\0\1\0\0\0", 5) + "x", "application/font-sfnt"},
      {"image.bin", png, "image/png"},
      {"pic.svg", png, "image/svg+xml"},  // .svg is never sniffed
      {"icon", "<svg></svg>", "text/html"},
      {"a.css", "body{}", "text/css"},
      {"a.less", "x", "text/css"},
      {"a.sass", "x", "text/css"},
      {"a.styl", "x", "text/css"},
      {"a.csv", "a,b", "text/csv"},
      {"a.ico", "x", "image/vnd.microsoft.icon"},
      {"a.mjs", "export{}", "text/javascript"},
      {"a.jsonld", "{}", "application/ld+json"},
      {"a.mp4", "x", "video/mp4"},
      {"a.bin", "x", "application/octet-stream"},
      {"a.rtf", "x", "application/rtf"},
      {"a.txt", "plain", "text/plain"},
      {"a.unknown", "x", "text/html"},
      {".DS_Store", "\0\0\0\1Bud1", "text/html"},
      {"head.txt", "<header>not html", "text/plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(content_type(c.path, c.bytes), c.type) << c.path;
}

// decompress yields nothing for a stream with an extra byte, one missing its last byte, or no
// bytes at all.
TEST(Decompress, RejectsTrailingBytesAndTruncation) {
  std::vector<std::uint8_t> stream = compress("hello");
  EXPECT_EQ(decompress(stream), "hello");
  std::vector<std::uint8_t> trailing = stream;
  trailing.push_back(0);
  EXPECT_FALSE(decompress(trailing));
  EXPECT_FALSE(decompress(std::span(stream).first(stream.size() - 1)));
  EXPECT_FALSE(decompress({}));
}

}  // namespace
}  // namespace shell
