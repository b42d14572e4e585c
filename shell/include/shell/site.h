// The built-in site: the web export, compressed into the executable at build
// time, and the answer to one request of the web view under the app origin.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

inline constexpr std::string_view kAppOrigin = "velvo://localhost";

// One file of the export: its key ("/w/n/index.html") and its bytes as one
// Brotli stream. Entries of a table are sorted by key, byte-wise, unique.
struct SiteEntry {
  std::string_view key;
  std::span<const std::uint8_t> brotli;
};

// Read-only map with exact-key lookup; shared by overlapping requests.
class SiteTable {
 public:
  constexpr SiteTable() = default;
  explicit constexpr SiteTable(std::span<const SiteEntry> entries) : entries_(entries) {}

  const SiteEntry* find(std::string_view key) const;
  std::size_t size() const { return entries_.size(); }

 private:
  std::span<const SiteEntry> entries_;
};

// The table generated from the web export (one per executable).
const SiteTable& builtin_site();

struct SiteResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  // Always the app origin; every answer carries it.
  std::string_view allow_origin = kAppOrigin;
};

// The request path P of a URL under the app origin: query and fragment cut,
// origin removed, one trailing "/" removed, percent-decoded (invalid UTF-8
// becomes U+FFFD), "index.html" for the bare origin, no leading "/".
std::string request_path(std::string_view url);

// Answers one request: the four candidates (P, P.html, P/index.html, the
// landing page), decompressed in full, typed from P.
SiteResponse serve(const SiteTable& table, std::string_view url);

// Decompresses one stored stream; nullopt when it is damaged.
std::optional<std::string> decompress(std::span<const std::uint8_t> brotli);

// The content type of the file at request path P with these bytes: a known
// signature first (except for ".svg"), then the extension of P.
std::string content_type(std::string_view path, std::string_view bytes);

// The type a file signature gives, or nullopt when none is recognised.
std::optional<std::string_view> sniff(std::string_view bytes);

}  // namespace shell
