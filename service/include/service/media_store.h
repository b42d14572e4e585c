// Uploaded note media: stored by content hash, so that nothing of a stored
// name comes from the request, and served back under an immutable public
// address. Kept in a folder under the data folder with the embedded store,
// and in the database itself with PostgreSQL, so every node of a service
// that shares one database serves every upload.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace scribbix::service {

// The largest upload of any kind; a file of exactly this size is accepted.
inline constexpr size_t kMediaMaxBytes = 8388608;

// What an upload route takes: images only, or any file (video, audio,
// documents, images too).
enum class UploadKind { kImage, kFile };

// The key extension kept for a declared type ("image/png" -> "png"), or
// nothing when the kind does not take the type. Files of a well-formed type
// that has no extension of its own are kept as "bin". Parameters after ";"
// and case are ignored.
std::optional<std::string> media_extension(const std::string& content_type, UploadKind kind = UploadKind::kImage);

// How a stored key is served: its type, and whether a browser may show it in
// place (images, video, audio) or must download it.
struct MediaServing {
  std::string type;
  bool in_place = false;
};

// Nothing when `key` is not a key this store makes (64 hex digits, ".", a
// known extension).
std::optional<MediaServing> media_serving_of_key(const std::string& key);

class MediaStore {
 public:
  virtual ~MediaStore() = default;

  enum class Found { kYes, kNo, kFailed };

  // Stores the bytes (once per content and type) and gives their key, or
  // nothing when storage refused; `error` says why. Blocking: call it off the
  // network thread; safe from several threads at once.
  virtual std::optional<std::string> put(const std::string& bytes, const std::string& extension,
                                         std::string& error) = 0;

  // Reads a stored file into `bytes`. Blocking, thread-safe as put.
  virtual Found get(const std::string& key, std::string& bytes, std::string& error) = 0;
};

// Files under `dir`, two hex digits of fan-out.
std::unique_ptr<MediaStore> open_folder_media_store(std::string dir);

// A table of the PostgreSQL database `conninfo` names (made by the store's
// migrations), reached through a few connections of its own.
std::unique_ptr<MediaStore> open_postgres_media_store(std::string conninfo);

}  // namespace scribbix::service
