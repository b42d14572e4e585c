/*
 * Serves the built-in site from a sorted table of brotli-compressed files. serve accepts only URLs
 * of the app origin. request_path turns the URL into a path by cutting the query and fragment,
 * decoding percent escapes and replacing invalid UTF-8. serve then tries a few keys with
 * SiteTable::find and decompresses the first entry that decodes. Misses and damaged files end in a
 * plain-text error response.
 */
#include "shell/site.h"

#include <algorithm>

#include <brotli/decode.h>

namespace shell {

const SiteEntry* SiteTable::find(std::string_view key) const {
  // This is a binary search, so entries_ must be sorted ascending by key or existing keys are
  // missed.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const SiteEntry& e, std::string_view k) { return e.key < k; });
  if (it == entries_.end() || it->key != key) return nullptr;
  return &*it;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" becomes the byte XX; a "%" without two hex digits stays as it is.
std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    // The '%' needs two characters after it. At the end of input, as in "50%", it is copied as is.
    if (in[i] == '%' && i + 2 < in.size()) {
      int hi = hex_value(in[i + 1]);
      int lo = hex_value(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(in[i]);
  }
  return out;
}

// Replaces every maximal invalid subsequence with U+FFFD, as lossy UTF-8
// decoders do (Unicode's "substitution of maximal subparts").
std::string utf8_lossy(std::string_view in) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(in.size());
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned char c = s[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    // Lead bytes C2–DF, E0–EF and F0–F4 start sequences of 2, 3 and 4 bytes. The narrowed
    // first-continuation ranges exclude overlong forms, surrogates and code points above U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      out.append(kReplacement);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool ok = true;
    for (std::size_t k = 0; k < need; ++k, ++j) {
      unsigned char lower = k == 0 ? lo : 0x80;
      unsigned char upper = k == 0 ? hi : 0xBF;
      if (j >= n || s[j] < lower || s[j] > upper) {
        ok = false;
        break;
      }
    }
    if (ok) {
      out.append(in.substr(i, need + 1));
    } else {
      out.append(kReplacement);
    }
    // j stops at the byte that broke the sequence, so that byte is examined again as a new start.
    // Example: E2 82 41 gives one U+FFFD for E2 82, then 'A'.
    i = j;
  }
  return out;
}

}  // namespace

std::string request_path(std::string_view url) {
  // Example: origin + "/notes/?q=1" becomes "notes", and the bare origin or origin + "/" becomes
  // "index.html". Only one leading slash is removed.
  url = url.substr(0, std::min(url.find_first_of("?#"), url.size()));
  if (url.starts_with(kAppOrigin)) url.remove_prefix(kAppOrigin.size());
  if (url.ends_with('/')) url.remove_suffix(1);
  std::string path = utf8_lossy(percent_decode(url));
  if (path.empty()) return "index.html";
  if (path.front() == '/') path.erase(0, 1);
  return path;
}

std::optional<std::string> decompress(std::span<const std::uint8_t> brotli) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::string out;
  std::size_t available_in = brotli.size();
  const std::uint8_t* next_in = brotli.data();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  std::uint8_t buffer[1 << 16];
  // While the decoder reports needing more output, it refills the 64 KiB stack buffer and each
  // round appends what it produced.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::size_t available_out = sizeof buffer;
    std::uint8_t* next_out = buffer;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
  }
  // A stream that ends early, or has bytes after its end, is damaged.
  const bool complete = result == BROTLI_DECODER_RESULT_SUCCESS && available_in == 0;
  BrotliDecoderDestroyInstance(state);
  if (!complete) return std::nullopt;
  return out;
}

SiteResponse serve(const SiteTable& table, std::string_view url) {
  // Only the app origin is served; "velvo://localhostile/" is another host.
  const std::string_view rest = url.starts_with(kAppOrigin) ? url.substr(kAppOrigin.size()) : std::string_view("x");
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') {
    SiteResponse response;
    response.status = 404;
    response.content_type = "text/plain";
    response.body = "not part of the built-in site: " + std::string(url);
    return response;
  }
  const std::string path = request_path(url);
  // Keys are tried in order. For the path "notes" they are "/notes", "/notes.html",
  // "/notes/index.html", then "/index.html" as the fallback for any path.
  const std::string candidates[] = {
      "/" + path,
      "/" + path + ".html",
      "/" + path + "/index.html",
      "/index.html",
  };
  std::string error = "no file for " + std::string(url);
  for (const std::string& key : candidates) {
    const SiteEntry* entry = table.find(key);
    if (!entry) continue;
    std::optional<std::string> bytes = decompress(entry->brotli);
    // A damaged entry does not stop the search. Its message replaces the earlier one and the next
    // key is tried.
    if (!bytes) {
      error = "the built-in file " + key + " is damaged";
      continue;
    }
    SiteResponse response;
    // The content type comes from the request path, not from the key that matched.
    response.content_type = content_type(path, *bytes);
    response.body = std::move(*bytes);
    return response;
  }
  SiteResponse response;
  response.status = 500;
  response.content_type = "text/plain";
  response.body = error;
  return response;
}

}  // namespace shell
