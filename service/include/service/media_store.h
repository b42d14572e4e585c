// Uploaded note images: stored under the data folder by content hash, so
// that no part of a file's path comes from the request, and served back
// under an immutable public address.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace scribbix::service {

// The largest image accepted; a file of exactly this size is accepted.
inline constexpr size_t kMediaMaxBytes = 8388608;

// The file extension kept for a declared image type ("image/png" -> "png"),
// or nothing when the type is not accepted. Parameters after ";" and case
// are ignored.
std::optional<std::string> media_extension(const std::string& content_type);

// The type a stored key is served with, or nothing when `key` is not a key
// this store makes (64 hex digits, ".", a known extension).
std::optional<std::string> media_type_of_key(const std::string& key);

class MediaStore {
 public:
  explicit MediaStore(std::string dir) : dir_(std::move(dir)) {}

  // Stores the bytes (once per content and type) and gives their key, or
  // nothing when the disk refused; `error` says why. Blocking: call it off
  // the network thread.
  std::optional<std::string> put(const std::string& bytes, const std::string& extension, std::string& error) const;

  // Where a key's file lives; nothing for anything that is not a key.
  std::optional<std::string> path_of(const std::string& key) const;

 private:
  std::string dir_;
};

}  // namespace scribbix::service
