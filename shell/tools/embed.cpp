// Build-time generator for what the executable carries.
//
//   scribbix-embed site <export-dir> <out-prefix> [quality]
//     Compresses every file under the export as one Brotli stream and writes
//     <out-prefix>.bin (the streams back to back) and <out-prefix>.cpp (the
//     sorted key table and builtin_site(), pulling the blob in with .incbin).
//   scribbix-embed file <path> <out.cpp> <function>
//     Writes std::string_view shell::<function>() holding the file's bytes.
#include <brotli/encode.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

int fail(const std::string& message) {
  std::cerr << "scribbix-embed: " << message << "\n";
  return 1;
}

bool read_file(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  out = buffer.str();
  return !in.bad();
}

// Writes only when the content differs, so unchanged output keeps its time
// stamp and nothing downstream rebuilds.
bool write_if_changed(const fs::path& path, const std::string& content) {
  std::string old;
  if (read_file(path, old) && old == content) return true;
  const fs::path temp = path.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out.write(content.data(), static_cast<std::streamsize>(content.size()))) return false;
  }
  std::error_code ec;
  fs::rename(temp, path, ec);
  return !ec;
}

// A C++ string literal; octal escapes never swallow a following digit.
std::string cpp_literal(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c >= 0x20 && c < 0x7F && c != '?') {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

std::string asm_string(const std::string& text) {
  std::string out = "\\\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += "\\\\\\";
    out.push_back(c);
  }
  return out + "\\\"";
}

int embed_site(const fs::path& dir, const fs::path& prefix, int quality) {
  if (!fs::is_directory(dir) || !fs::exists(dir / "index.html")) {
    return fail("the web export " + dir.string() + " is missing or has no index.html; build it first (scripts/build-web local)");
  }
  struct File {
    std::string key;
    fs::path path;
  };
  std::vector<File> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::string key = "/" + fs::relative(entry.path(), dir).generic_string();
    files.push_back({std::move(key), entry.path()});
  }
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });

  // Quality 11 is slow on megabytes of script: two workers share the files
  // (the build itself runs with -j2).
  std::vector<std::string> compressed(files.size());
  std::vector<std::string> errors(files.size());
  std::vector<std::size_t> raw_sizes(files.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < files.size(); i = next++) {
      std::string bytes;
      if (!read_file(files[i].path, bytes)) {
        errors[i] = "cannot read " + files[i].path.string();
        continue;
      }
      raw_sizes[i] = bytes.size();
      std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 64, '\0');
      std::size_t size = out.size();
      if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                                 reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                                 reinterpret_cast<uint8_t*>(out.data()))) {
        errors[i] = "cannot compress " + files[i].path.string();
        continue;
      }
      out.resize(size);
      compressed[i] = std::move(out);
    }
  };
  {
    std::vector<std::jthread> workers;
    const unsigned count = std::clamp(std::thread::hardware_concurrency(), 1u, 2u);
    for (unsigned w = 0; w < count; ++w) workers.emplace_back(work);
  }

  std::string blob;
  std::string table;
  std::size_t raw_total = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!errors[i].empty()) return fail(errors[i]);
    raw_total += raw_sizes[i];
    table += "    {" + cpp_literal(files[i].key) + ", {kBlob + " + std::to_string(blob.size()) + ", " +
             std::to_string(compressed[i].size()) + "}},\n";
    blob += compressed[i];
  }

  const fs::path bin = prefix.string() + ".bin";
  const fs::path cpp = prefix.string() + ".cpp";
  if (!write_if_changed(bin, blob)) return fail("cannot write " + bin.string());
  std::string source;
  source += "// Generated by scribbix-embed from " + dir.generic_string() + "; do not edit.\n";
  source += "// " + std::to_string(files.size()) + " files, " + std::to_string(raw_total) + " bytes, " +
            std::to_string(blob.size()) + " compressed.\n";
  source += "#include <cstdint>\n\n#include \"shell/site.h\"\n\n";
  source += "__asm__(\".section .rodata\\n\"\n        \".balign 16\\n\"\n        \"scribbix_site_blob:\\n\"\n";
  source += "        \".incbin " + asm_string(fs::absolute(bin).generic_string()) + "\\n\"\n        \".byte 0\\n\"\n";
  source += "        \".previous\\n\");\n\n";
  source += "extern \"C\" const std::uint8_t scribbix_site_blob[];\n\nnamespace shell {\n\nnamespace {\n\n";
  source += "const std::uint8_t* const kBlob = scribbix_site_blob;\n\n";
  source += "const SiteEntry kEntries[] = {\n" + table + "};\n\n}  // namespace\n\n";
  source += "const SiteTable& builtin_site() {\n  static const SiteTable table(kEntries);\n  return table;\n}\n\n";
  source += "}  // namespace shell\n";
  // The blob's content is part of the object: a new blob must rebuild it.
  source += "// blob size " + std::to_string(blob.size()) + ", checksum " + std::to_string(std::hash<std::string>{}(blob)) + "\n";
  if (!write_if_changed(cpp, source)) return fail("cannot write " + cpp.string());
  std::cout << "built-in site: " << files.size() << " files, " << raw_total << " bytes, " << blob.size()
            << " compressed\n";
  return 0;
}

int embed_file(const fs::path& path, const fs::path& out, const std::string& function) {
  std::string bytes;
  if (!read_file(path, bytes)) return fail("cannot read " + path.string());
  std::string source = "// Generated by scribbix-embed from " + path.filename().generic_string() + "; do not edit.\n";
  source += "#include <string_view>\n\nnamespace shell {\n\nstd::string_view " + function + "() {\n";
  source += "  static constexpr unsigned char kBytes[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 20 == 0) source += "\n     ";
    source += ' ';
    source += std::to_string(static_cast<unsigned char>(bytes[i]));
    source += ',';
  }
  source += "\n  };\n  return {reinterpret_cast<const char*>(kBytes), sizeof kBytes};\n}\n\n}  // namespace shell\n";
  if (!write_if_changed(out, source)) return fail("cannot write " + out.string());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 3 && args[0] == "site") {
    const int quality = args.size() >= 4 ? std::stoi(args[3]) : BROTLI_MAX_QUALITY;
    return embed_site(args[1], args[2], quality);
  }
  if (args.size() == 4 && args[0] == "file") return embed_file(args[1], args[2], args[3]);
  return fail("usage: scribbix-embed site <dir> <out-prefix> [quality] | file <path> <out.cpp> <function>");
}
