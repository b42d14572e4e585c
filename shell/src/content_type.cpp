/*
 * Chooses a Content-Type for a served file from its path and its bytes. content_type sniffs the
 * leading bytes first, except for .svg paths, then falls back to a fixed extension table, and uses
 * text/html when neither decides. sniff checks a fixed sequence of signatures in order, so an
 * earlier check wins where signatures overlap, and it ends with a test for an HTML start tag.
 */
#include <algorithm>
#include <array>
#include <cctype>

#include "shell/site.h"

namespace shell {

namespace {

// True only when the whole signature fits at offset. Shorter input never matches, so substr cannot
// run out of range.
bool starts_with_bytes(std::string_view bytes, std::string_view signature, std::size_t offset = 0) {
  return bytes.size() >= offset + signature.size() && bytes.substr(offset, signature.size()) == signature;
}

// An HTML document: optional byte-order mark and white space, then a tag
// that only HTML starts with.
bool looks_like_html(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  while (!bytes.empty() && std::isspace(static_cast<unsigned char>(bytes.front()))) bytes.remove_prefix(1);
  // The tags are written in lowercase, and the comparison lowercases only the input, so "<HTML"
  // and "<Html" match as well.
  static constexpr std::array<std::string_view, 6> kTags = {"<!doctype html", "<html", "<head", "<body", "<!--", "<script"};
  for (std::string_view tag : kTags) {
    if (bytes.size() < tag.size()) continue;
    // Compares the first tag.size() bytes. The length check just above guarantees the input is
    // long enough.
    bool same = std::equal(tag.begin(), tag.end(), bytes.begin(), [](char a, char b) {
      return a == std::tolower(static_cast<unsigned char>(b));
    });
    // The tag must end there ("<header" is not "<head").
    if (same && (bytes.size() == tag.size() || tag == "<!--" ||
                 std::string_view(" >\t\n\r").find(bytes[tag.size()]) != std::string_view::npos)) {
      // Accepted when the tag is the whole input, when it is the comment opener (which needs no
      // delimiter), or when it is followed by a space, tab, CR, LF or ">". So "<head>" matches and
      // "<header>" does not.
      return true;
    }
  }
  return false;
}

// The extension is the text after the last dot, and is empty when there is no dot. Matching is
// case-sensitive, so "STYLE.CSS" finds no row.
std::string_view extension_type(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
  struct Row {
    std::string_view ext, type;
  };
  static constexpr Row kTable[] = {
      {"css", "text/css"},         {"less", "text/css"},
      {"sass", "text/css"},        {"styl", "text/css"},
      {"csv", "text/csv"},         {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},   {"mjs", "text/javascript"},
      {"json", "application/json"}, {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},        {"bin", "application/octet-stream"},
      {"rtf", "application/rtf"},  {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
  };
  for (const Row& row : kTable) {
    if (row.ext == ext) return row.type;
  }
  // Fallback for any extension missing from the table, including an empty one.
  return "text/html";
}

}  // namespace

std::optional<std::string_view> sniff(std::string_view b) {
  using namespace std::string_view_literals;
  // Fonts.
  if (starts_with_bytes(b, "wOFF")) return "application/font-woff";
  if (starts_with_bytes(b, "wOF2")) return "application/font-woff";
  // The sv literals keep their embedded NUL bytes. A plain char literal would end at the first
  // NUL.
  if (starts_with_bytes(b, "\x00\x01\x00\x00\x00"sv)) return "application/font-sfnt";
  if (starts_with_bytes(b, "OTTO")) return "application/font-sfnt";
  // Images.
  if (starts_with_bytes(b, "\x89PNG\r\n\x1A\n")) return "image/png";
  if (starts_with_bytes(b, "\xFF\xD8\xFF")) return "image/jpeg";
  if (starts_with_bytes(b, "GIF87a") || starts_with_bytes(b, "GIF89a")) return "image/gif";
  if (starts_with_bytes(b, "RIFF") && starts_with_bytes(b, "WEBP", 8)) return "image/webp";
  // These two signatures also require more than 14 and more than 6 bytes of input, respectively.
  if (starts_with_bytes(b, "BM") && b.size() > 14) return "image/bmp";
  if (starts_with_bytes(b, "\x00\x00\x01\x00"sv) && b.size() > 6) return "image/x-icon";
  // Checked before the generic ftyp test below, so AVIF images are not reported as video/mp4.
  if (starts_with_bytes(b, "ftypavif", 4)) return "image/avif";
  // Archives and documents.
  if (starts_with_bytes(b, "PK\x03\x04")) return "application/zip";
  if (starts_with_bytes(b, "\x1F\x8B")) return "application/gzip";
  if (starts_with_bytes(b, "%PDF-")) return "application/pdf";
  if (starts_with_bytes(b, "\x00" "asm"sv)) return "application/wasm";
  // Media.
  if (starts_with_bytes(b, "ftyp", 4)) return "video/mp4";
  if (starts_with_bytes(b, "\x1A\x45\xDF\xA3")) return "video/webm";
  if (starts_with_bytes(b, "OggS")) return "audio/ogg";
  if (starts_with_bytes(b, "ID3")) return "audio/mpeg";
  // A RIFF file is told apart as WebP or WAV by the tag at offset 8.
  if (starts_with_bytes(b, "RIFF") && starts_with_bytes(b, "WAVE", 8)) return "audio/x-wav";
  if (starts_with_bytes(b, "fLaC")) return "audio/x-flac";
  if (looks_like_html(b)) return "text/html";
  // No signature matched and no HTML tag was found, so the caller decides by extension.
  return std::nullopt;
}

// Examples: "logo.png" with PNG bytes gives image/png; "notes.txt" with plain text sniffs nothing
// and gives text/plain; "data" with no dot and no HTML gives text/html. SVG skips sniffing because
// it can begin like HTML (for example with a comment) and would otherwise sniff as text/html.
std::string content_type(std::string_view path, std::string_view bytes) {
  if (!path.ends_with(".svg")) {
    std::optional<std::string_view> sniffed = sniff(bytes);
    // A sniffed text/plain would still defer to the extension.
    if (sniffed && *sniffed != "text/plain") return std::string(*sniffed);
  }
  return std::string(extension_type(path));
}

}  // namespace shell
