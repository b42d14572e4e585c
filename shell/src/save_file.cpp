/*
 * Handles the save_file dialog command. The page sends base64 data and an optional suggested name,
 * the user picks a path, and the bytes replace that file. decode_base64 and suggested_file_name
 * clean the input and the platform's save dialog supplies the path. write_file_replacing then
 * writes a fresh temporary file beside it, syncs it and renames it over the target. An empty path
 * replies null; a finished save replies with the chosen path.
 */
#include "shell/save_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <random>

#include "shell/bridge.h"

namespace shell {

std::optional<std::string> decode_base64(std::string_view text) {
  // The table is built once. Each alphabet character maps to its 6-bit value and every other byte
  // to -1, so an '=' left inside the text or any stray character is rejected.
  static constexpr std::array<signed char, 256> kValues = [] {
    std::array<signed char, 256> v{};
    v.fill(-1);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
    return v;
  }();
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // After padding is stripped, one leftover character carries only 6 bits, too few for a byte; two
  // or three leftover characters yield 1 or 2 bytes.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    const int value = kValues[static_cast<unsigned char>(c)];
    if (value < 0) return std::nullopt;
    // Each 6-bit value is shifted in, and once 8 bits are pending the top byte is emitted.
    // Example: "TWE" gives 18 bits, so 'M' and 'a' are emitted and the last 2 bits are dropped.
    buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

std::string suggested_file_name(std::string_view name) {
  const std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::string out;
  // The directory part is cut off first, then control characters and DEL are dropped, then leading
  // dots and spaces are trimmed. For example, "../.hidden" becomes "hidden".
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) continue;
    out.push_back(c);
  }
  const std::size_t start = out.find_first_not_of(". ");
  out = start == std::string::npos ? std::string() : out.substr(start);
  return out.empty() ? "export" : out;
}

Status write_file_replacing(const std::string& path, std::string_view bytes) {
  // Created with the ordinary mode under the user's umask (an export is a
  // document, not a private temporary file), under a name nobody else holds.
  std::string temp;
  int fd = -1;
  std::random_device random;
  // Up to eight random names are tried. O_EXCL fails on a name that already exists, and any error
  // other than EEXIST ends the attempts at once.
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    temp = path + ".part-" + std::to_string(random());
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return Status::failure("cannot write beside " + path + ": " + std::strerror(errno));
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const std::string reason = std::strerror(errno);
      ::close(fd);
      ::unlink(temp.c_str());
      return Status::failure("cannot write " + path + ": " + reason);
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const std::string reason = std::strerror(errno);
    ::unlink(temp.c_str());
    return Status::failure("cannot write " + path + ": " + reason);
  }
  // rename replaces the target in one step, so the path holds either the old file or the complete
  // new one. The fsync before it pushes the data to disk first.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    ::unlink(temp.c_str());
    return Status::failure("cannot write " + path + ": " + reason);
  }
  return {};
}

CommandResult Bridge::dialog_command(std::string_view label, std::string_view name, const Json& args) {
  if (name != "save_file") return CommandResult::failure("unknown dialog command " + std::string(name));
  if (!args.contains("data") || !args["data"].is_string()) return CommandResult::failure("save_file needs the string data");
  const std::optional<std::string> bytes = decode_base64(args["data"].get_ref<const std::string&>());
  if (!bytes) return CommandResult::failure("save_file data must be base64");
  std::string suggested = "export";
  if (args.contains("defaultName")) {
    if (!args["defaultName"].is_string()) return CommandResult::failure("defaultName must be a string");
    suggested = suggested_file_name(args["defaultName"].get_ref<const std::string&>());
  }
  // The dialog runs its own main loop; a second save while it is up is refused.
  static bool saving = false;
  if (saving) return CommandResult::failure("a save dialog is already open");
  saving = true;
  std::string path;
  const Status chosen = platform_.choose_save_path(label, suggested, path);
  // The flag is cleared before the result is checked, so a failed dialog does not block later
  // saves.
  saving = false;
  if (!chosen.ok()) return CommandResult::failure(chosen.error);
  // An empty path from the dialog writes nothing and replies null.
  if (path.empty()) return CommandResult::success(nullptr);
  const Status written = write_file_replacing(path, *bytes);
  if (!written.ok()) return CommandResult::failure(written.error);
  return CommandResult::success(path);
}

}  // namespace shell
