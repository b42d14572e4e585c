#include "service/media_store.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "service/ids.h"

namespace scribbix::service {

namespace {

struct MediaKind {
  const char* type;
  const char* extension;
};

constexpr std::array<MediaKind, 9> kKinds{{
    {"image/png", "png"},
    {"image/jpeg", "jpg"},
    {"image/gif", "gif"},
    {"image/webp", "webp"},
    {"image/bmp", "bmp"},
    {"image/svg+xml", "svg"},
    {"image/avif", "avif"},
    {"image/jfif", "jfif"},
    {"image/x-icon", "ico"},
}};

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

bool sync_dir(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

std::optional<std::string> media_extension(const std::string& content_type) {
  std::string t = content_type.substr(0, content_type.find(';'));
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.erase(0, 1);
  for (auto& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (auto& k : kKinds)
    if (t == k.type) return std::string(k.extension);
  return std::nullopt;
}

std::optional<std::string> media_type_of_key(const std::string& key) {
  auto dot = key.find('.');
  if (dot != 64) return std::nullopt;
  for (size_t i = 0; i < 64; ++i) {
    char c = key[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  std::string ext = key.substr(65);
  for (auto& k : kKinds)
    if (ext == k.extension) return std::string(k.type);
  return std::nullopt;
}

std::optional<std::string> MediaStore::path_of(const std::string& key) const {
  if (!media_type_of_key(key)) return std::nullopt;
  return (std::filesystem::path(dir_) / key.substr(0, 2) / key).string();
}

std::optional<std::string> MediaStore::put(const std::string& bytes, const std::string& extension,
                                           std::string& error) const {
  std::string key = sha256_hex(bytes) + "." + extension;
  auto path = path_of(key);
  if (!path) {
    error = "unknown extension";
    return std::nullopt;
  }
  std::error_code ec;
  std::string folder = std::filesystem::path(*path).parent_path().string();
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    error = "cannot create " + folder + ": " + ec.message();
    return std::nullopt;
  }
  // Same content, same key: a file already there holds these very bytes.
  if (std::filesystem::exists(*path, ec)) return key;

  // Written under a private name, synced, then renamed into place, so a key
  // never names a partial file, even after a crash.
  std::string tmp = folder + "/.upload-" + random_id(16);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "cannot create " + tmp + ": " + std::strerror(errno);
    return std::nullopt;
  }
  bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
  int saved = errno;
  ok = (::close(fd) == 0) && ok;
  if (ok && ::rename(tmp.c_str(), path->c_str()) == 0 && sync_dir(folder)) return key;
  error = std::string("cannot store the file: ") + std::strerror(saved ? saved : errno);
  ::unlink(tmp.c_str());
  return std::nullopt;
}

}  // namespace scribbix::service
