/*
 * Stores uploaded bytes under content-addressed keys, each made of 64 lowercase hex digits of the
 * SHA-256 digest, a dot and a known extension. media_extension maps a request's content type to an
 * extension through kKinds, and media_serving_of_key checks a key and gives back the type it is
 * served with and whether it shows inline. key_for builds keys and checks them the same way, so
 * the same bytes with the same extension give the same key and repeated puts store them once. Two
 * MediaStore backends share this scheme. One is a folder tree sharded by the key's first two
 * characters, written through a synced temporary file and a rename. The other is a PostgreSQL
 * table reached through a small, mutex-guarded pool of idle connections.
 */
#include "service/media_store.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "service/ids.h"

namespace scribbix::service {

namespace {

// kImage types are the only ones accepted for image uploads. kImage and kInPlace are served
// inline, and kDownload is not.
enum class Shown { kImage, kInPlace, kDownload };

// One row of kKinds: a content type, the extension stored in keys, and how the type is presented
// when served.
struct MediaKind {
  const char* type;
  const char* extension;
  Shown shown;
};

// The first entry of an extension gives the type it is served with; later
// ones are other names of the same type. Types that a browser would run as a
// page or script (HTML, XML, JavaScript) are deliberately absent: they are
// kept as "bin" and served as plain bytes.
constexpr std::array kKinds{
    MediaKind{"image/png", "png", Shown::kImage},
    MediaKind{"image/jpeg", "jpg", Shown::kImage},
    MediaKind{"image/gif", "gif", Shown::kImage},
    MediaKind{"image/webp", "webp", Shown::kImage},
    MediaKind{"image/bmp", "bmp", Shown::kImage},
    MediaKind{"image/svg+xml", "svg", Shown::kImage},
    MediaKind{"image/avif", "avif", Shown::kImage},
    MediaKind{"image/jfif", "jfif", Shown::kImage},
    MediaKind{"image/x-icon", "ico", Shown::kImage},
    MediaKind{"video/mp4", "mp4", Shown::kInPlace},
    MediaKind{"video/webm", "webm", Shown::kInPlace},
    MediaKind{"video/ogg", "ogv", Shown::kInPlace},
    MediaKind{"video/quicktime", "mov", Shown::kInPlace},
    MediaKind{"video/x-matroska", "mkv", Shown::kInPlace},
    MediaKind{"video/mpeg", "mpeg", Shown::kInPlace},
    MediaKind{"video/3gpp", "3gp", Shown::kInPlace},
    MediaKind{"video/x-msvideo", "avi", Shown::kInPlace},
    MediaKind{"audio/mpeg", "mp3", Shown::kInPlace},
    MediaKind{"audio/mp3", "mp3", Shown::kInPlace},
    MediaKind{"audio/mp4", "m4a", Shown::kInPlace},
    MediaKind{"audio/x-m4a", "m4a", Shown::kInPlace},
    MediaKind{"audio/aac", "aac", Shown::kInPlace},
    MediaKind{"audio/ogg", "ogg", Shown::kInPlace},
    MediaKind{"audio/opus", "opus", Shown::kInPlace},
    MediaKind{"audio/wav", "wav", Shown::kInPlace},
    MediaKind{"audio/x-wav", "wav", Shown::kInPlace},
    MediaKind{"audio/wave", "wav", Shown::kInPlace},
    MediaKind{"audio/webm", "weba", Shown::kInPlace},
    MediaKind{"audio/flac", "flac", Shown::kInPlace},
    MediaKind{"audio/x-flac", "flac", Shown::kInPlace},
    MediaKind{"application/pdf", "pdf", Shown::kDownload},
    MediaKind{"text/plain", "txt", Shown::kDownload},
    MediaKind{"text/csv", "csv", Shown::kDownload},
    MediaKind{"text/markdown", "md", Shown::kDownload},
    MediaKind{"application/json", "json", Shown::kDownload},
    MediaKind{"application/zip", "zip", Shown::kDownload},
    MediaKind{"application/gzip", "gz", Shown::kDownload},
    MediaKind{"application/x-tar", "tar", Shown::kDownload},
    MediaKind{"application/rtf", "rtf", Shown::kDownload},
    MediaKind{"application/msword", "doc", Shown::kDownload},
    MediaKind{"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx", Shown::kDownload},
    MediaKind{"application/vnd.ms-excel", "xls", Shown::kDownload},
    MediaKind{"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx", Shown::kDownload},
    MediaKind{"application/vnd.ms-powerpoint", "ppt", Shown::kDownload},
    MediaKind{"application/vnd.openxmlformats-officedocument.presentationml.presentation", "pptx",
              Shown::kDownload},
    MediaKind{"application/vnd.oasis.opendocument.text", "odt", Shown::kDownload},
    MediaKind{"application/vnd.oasis.opendocument.spreadsheet", "ods", Shown::kDownload},
    MediaKind{"application/vnd.oasis.opendocument.presentation", "odp", Shown::kDownload},
    MediaKind{"application/octet-stream", "bin", Shown::kDownload},
};

// type "/" subtype, each a run of the token characters types use in practice.
bool well_formed_type(const std::string& t) {
  // Rejects a missing slash, an empty type or subtype, and any length over 127. A second slash
  // fails the character test, so "a/b/c" is refused. Uppercase letters fail too; media_extension
  // lowercases the type before calling this.
  auto slash = t.find('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 == t.size() || t.size() > 127) return false;
  for (size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (i == slash) continue;
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == '_' ||
              c == '!' || c == '#' || c == '$' || c == '&' || c == '^';
    if (!ok) return false;
  }
  return true;
}

// Each digest byte becomes two lowercase hex digits, high nibble first, so 0xAB becomes "ab".
// SHA-256's 32 bytes give the 64 characters that media_serving_of_key expects.
std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("sha256 failed");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

// Keeps writing until every byte is written, because write may take only part of them. It retries
// on EINTR and gives up on any other error or on a zero-length write.
bool write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Syncing the directory makes the rename that was just done durable as well as the file's
// contents.
bool sync_dir(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// The extension is checked by validating the whole key, so any extension outside kKinds sets the
// error and returns no key.
std::optional<std::string> key_for(const std::string& bytes, const std::string& extension, std::string& error) {
  std::string key = sha256_hex(bytes) + "." + extension;
  if (!media_serving_of_key(key)) {
    error = "unknown extension";
    return std::nullopt;
  }
  return key;
}

class FolderMediaStore final : public MediaStore {
 public:
  explicit FolderMediaStore(std::string dir) : dir_(std::move(dir)) {}

  std::optional<std::string> put(const std::string& bytes, const std::string& extension,
                                 std::string& error) override {
    auto key = key_for(bytes, extension, error);
    if (!key) return std::nullopt;
    // A key "ab12….png" maps to dir/ab/ab12….png, spreading files over at most 256 subfolders.
    std::string path = path_of(*key);
    std::error_code ec;
    std::string folder = std::filesystem::path(path).parent_path().string();
    std::filesystem::create_directories(folder, ec);
    if (ec) {
      error = "cannot create " + folder + ": " + ec.message();
      return std::nullopt;
    }
    // Same content, same key: a file already there holds these very bytes.
    if (std::filesystem::exists(path, ec)) return key;

    // Written under a private name, synced, then renamed into place, so a key
    // never names a partial file, even after a crash.
    std::string tmp = folder + "/.upload-" + random_id(16);
    // O_EXCL together with a random name means two concurrent uploads never write into the same
    // temporary file.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      error = "cannot create " + tmp + ": " + std::strerror(errno);
      return std::nullopt;
    }
    bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
    // Taken before close, so the error reported is the one from writing or syncing if that step
    // failed.
    int saved = errno;
    ok = (::close(fd) == 0) && ok;
    // A rename within one folder replaces the target atomically. The key appears only once the
    // file's bytes are fully on disk.
    if (ok && ::rename(tmp.c_str(), path.c_str()) == 0 && sync_dir(folder)) return key;
    error = std::string("cannot store the file: ") + std::strerror(saved ? saved : errno);
    ::unlink(tmp.c_str());
    return std::nullopt;
  }

  Found get(const std::string& key, std::string& bytes, std::string& error) override {
    // The key is validated first, so path_of receives only hex digits, a dot and a listed
    // extension.
    if (!media_serving_of_key(key)) return Found::kNo;
    std::ifstream in(path_of(key), std::ios::binary | std::ios::ate);
    if (!in) return Found::kNo;
    // One read into a string of the file's size: no growing copies.
    bytes.resize(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)));
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!in) {
      error = "cannot read " + key;
      return Found::kFailed;
    }
    return Found::kYes;
  }

 private:
  // Only for checked keys: hex digits, a dot and a known extension.
  std::string path_of(const std::string& key) const {
    return (std::filesystem::path(dir_) / key.substr(0, 2) / key).string();
  }
  std::string dir_;
};

// A few connections shared by the worker threads: each operation takes an
// idle one (or opens one), and gives it back unless it broke.
class PostgresMediaStore final : public MediaStore {
 public:
  explicit PostgresMediaStore(std::string conninfo) : conninfo_(std::move(conninfo)) {}
  // Only idle connections are finished here. Connections in use are not tracked by the store.
  ~PostgresMediaStore() override {
    for (auto* c : idle_) PQfinish(c);
  }

  std::optional<std::string> put(const std::string& bytes, const std::string& extension,
                                 std::string& error) override {
    auto key = key_for(bytes, extension, error);
    if (!key) return std::nullopt;
    PGconn* conn = take(error);
    if (!conn) return std::nullopt;
    // Milliseconds since the epoch, sent as text and cast to bigint by the statement.
    const std::string at = std::to_string(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    // Bytes go in binary: no escaping, no doubling of 8 MiB. One statement,
    // so no node ever sees part of a file; the same content twice is one row.
    const char* values[] = {key->c_str(), bytes.data(), at.c_str()};
    // libpq ignores lengths for text parameters. Only $2, which is binary, needs its size, which
    // also lets it contain zero bytes.
    const int lengths[] = {0, static_cast<int>(bytes.size()), 0};
    // Text for the key and the time, binary for the bytes.
    const int formats[] = {0, 1, 0};
    PGresult* r = PQexecParams(conn,
                               "INSERT INTO media(key, bytes, created_at) VALUES($1, $2, $3::bigint) "
                               "ON CONFLICT (key) DO NOTHING",
                               3, nullptr, values, lengths, formats, 0);
    bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok) error = "store the upload: " + message(conn, r);
    PQclear(r);
    give(conn);
    if (!ok) return std::nullopt;
    return key;
  }

  Found get(const std::string& key, std::string& bytes, std::string& error) override {
    if (!media_serving_of_key(key)) return Found::kNo;
    PGconn* conn = take(error);
    if (!conn) return Found::kFailed;
    const char* values[] = {key.c_str()};
    // The final 1 asks for binary results, so the bytes arrive raw, without bytea's text escaping.
    PGresult* r = PQexecParams(conn, "SELECT bytes FROM media WHERE key = $1", 1, nullptr, values, nullptr, nullptr, 1);
    Found found = Found::kFailed;
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
      error = "read an upload: " + message(conn, r);
    } else if (PQntuples(r) == 0) {
      found = Found::kNo;
    } else {
      // The length comes from PQgetlength, since binary data may contain zero bytes.
      bytes.assign(PQgetvalue(r, 0, 0), static_cast<size_t>(PQgetlength(r, 0, 0)));
      found = Found::kYes;
    }
    PQclear(r);
    give(conn);
    return found;
  }

 private:
  // At most two idle connections are kept; any connection handed back beyond that is finished.
  static constexpr size_t kIdleKept = 2;

  static std::string message(PGconn* conn, PGresult* r) {
    // With no result, the connection's own message is used. Trailing newlines and spaces are
    // trimmed so the text fits inside a longer error line.
    std::string m = r ? PQresultErrorMessage(r) : PQerrorMessage(conn);
    while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
    return m;
  }

  PGconn* take(std::string& error) {
    {
      // The lock guards only the idle list. Connecting happens outside it, so a slow connect does
      // not block other threads.
      std::lock_guard lock(mu_);
      if (!idle_.empty()) {
        PGconn* c = idle_.back();
        idle_.pop_back();
        return c;
      }
    }
    PGconn* c = PQconnectdb(conninfo_.c_str());
    if (!c || PQstatus(c) != CONNECTION_OK) {
      // The message names the server, never the password.
      error = "connect to PostgreSQL: " + (c ? message(c, nullptr) : std::string("out of memory"));
      if (c) PQfinish(c);
      return nullptr;
    }
    // A stalled server must not hold a worker thread for ever.
    PGresult* r = PQexec(c, "SET statement_timeout = '30s'");
    PQclear(r);
    return c;
  }

  void give(PGconn* c) {
    // Only a healthy connection outside any transaction goes back to the pool; every other
    // connection is finished.
    if (PQstatus(c) == CONNECTION_OK && PQtransactionStatus(c) == PQTRANS_IDLE) {
      std::lock_guard lock(mu_);
      if (idle_.size() < kIdleKept) {
        idle_.push_back(c);
        return;
      }
    }
    PQfinish(c);
  }

  std::string conninfo_;
  std::mutex mu_;
  std::vector<PGconn*> idle_;
};

}  // namespace

std::optional<std::string> media_extension(const std::string& content_type, UploadKind kind) {
  // Parameters after ';' are dropped, and the rest is trimmed and lowercased. Example: "
  // Image/PNG; charset=x" becomes "image/png", which maps to "png".
  std::string t = content_type.substr(0, content_type.find(';'));
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.erase(0, 1);
  for (auto& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The first match wins. Image uploads accept only kImage rows, so "video/mp4" with kImage falls
  // through here.
  for (auto& k : kKinds)
    if (t == k.type && (kind == UploadKind::kFile || k.shown == Shown::kImage)) return std::string(k.extension);
  // An unlisted but well-formed type is kept as "bin" for file uploads only; image uploads get
  // nullopt.
  if (kind == UploadKind::kFile && well_formed_type(t)) return std::string("bin");
  return std::nullopt;
}

std::optional<MediaServing> media_serving_of_key(const std::string& key) {
  // 64 hex digits, a dot and at least one extension character make 66 characters at the minimum.
  if (key.size() < 66 || key[64] != '.') return std::nullopt;
  for (size_t i = 0; i < 64; ++i) {
    char c = key[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  std::string ext = key.substr(65);
  // The first row with this extension gives the served type. For example, "mp3" is served as
  // "audio/mpeg", and "bin" as "application/octet-stream" for download.
  for (auto& k : kKinds)
    if (ext == k.extension) return MediaServing{k.type, k.shown != Shown::kDownload};
  return std::nullopt;
}

std::unique_ptr<MediaStore> open_folder_media_store(std::string dir) {
  return std::make_unique<FolderMediaStore>(std::move(dir));
}

std::unique_ptr<MediaStore> open_postgres_media_store(std::string conninfo) {
  return std::make_unique<PostgresMediaStore>(std::move(conninfo));
}

}  // namespace scribbix::service
