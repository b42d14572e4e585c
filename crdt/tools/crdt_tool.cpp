// crdt-tool: command-line access to the engine, for scripts and for the
// differential tests. Reads binary update files, writes to standard output.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "crdt/doc.h"
#include "crdt/summary.h"
#include "crdt/update.h"

namespace {

constexpr const char* kUsage =
    "usage: crdt-tool merge FILE...\n"
    "       crdt-tool state-vector FILE...\n"
    "       crdt-tool diff SV_FILE FILE...\n"
    "       crdt-tool dump [--type NAME=KIND]... FILE...\n"
    "       crdt-tool derive --kind note|draw|todo FILE...\n"
    "KIND is text, array, map, xmlfragment or xmltext.\n";

// Every user-facing error is thrown as this; main prints it to stderr and exits with 2.
struct BadInput {
  std::string message;
};

// Reads the whole file as raw bytes; binary mode keeps newline bytes untouched.
crdt::Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw BadInput{"cannot read " + path};
  return crdt::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An empty result writes nothing; a short write is reported as an error.
void write_out(const crdt::Bytes& bytes) {
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size())
    throw BadInput{"cannot write the output"};
}

// Applies each file in argument order to one fresh document; the first failing file stops the run,
// its name prefixed to the message.
crdt::Doc load_doc(const std::vector<std::string>& files) {
  if (files.empty()) throw BadInput{"no update files given"};
  crdt::Doc doc;
  for (const auto& f : files) {
    crdt::Status st = doc.apply_update(read_file(f));
    if (!st.ok()) throw BadInput{f + ": " + st.message()};
  }
  return doc;
}

// Quotes and escapes a string through the engine's JSON writer.
std::string json_string(const std::string& s) { return crdt::to_json(crdt::Any::String(s)); }

// Dispatches on argv[1]; `args` holds only what follows the command. Success returns 0, and every
// failure is thrown.
int run(int argc, char** argv) {
  if (argc < 2) throw BadInput{"missing command (try --help)"};
  const std::string cmd = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // Merges the raw updates without building a document.
  if (cmd == "merge") {
    if (args.empty()) throw BadInput{"no update files given"};
    std::vector<crdt::Bytes> updates;
    for (const auto& f : args) updates.push_back(read_file(f));
    auto merged = crdt::merge_updates(updates);
    if (!merged.ok()) throw BadInput{merged.status().message()};
    write_out(merged.value());
    return 0;
  }
  if (cmd == "state-vector") {
    write_out(load_doc(args).encode_state_vector());
    return 0;
  }
  // Loads every file after SV_FILE, then encodes what the document holds beyond that state vector;
  // a bad state vector is reported under SV_FILE's name.
  if (cmd == "diff") {
    if (args.size() < 2) throw BadInput{"diff needs SV_FILE and at least one update file"};
    const crdt::Bytes sv = read_file(args[0]);
    crdt::Doc doc = load_doc({args.begin() + 1, args.end()});
    auto diff = doc.encode_state_as_update(sv);
    if (!diff.ok()) throw BadInput{args[0] + ": " + diff.status().message()};
    write_out(diff.value());
    return 0;
  }
  // --type options may appear anywhere among the files.
  if (cmd == "dump") {
    std::map<std::string, crdt::TypeKind> hints;
    std::vector<std::string> hint_order;
    std::vector<std::string> files;
    for (size_t i = 0; i < args.size(); ++i) {
      if (args[i] == "--type") {
        if (i + 1 >= args.size()) throw BadInput{"--type needs NAME=KIND"};
        const std::string spec = args[++i];
        // The last '=' splits, so the name may itself contain '=': "a=b=map" names root "a=b" with
        // kind map.
        const size_t eq = spec.rfind('=');
        if (eq == std::string::npos) throw BadInput{"--type needs NAME=KIND, got " + spec};
        auto kind = crdt::type_kind_from_name(spec.substr(eq + 1));
        // Names that parse to XmlElement or XmlHook are refused like unknown ones.
        if (!kind || *kind == crdt::TypeKind::kXmlElement || *kind == crdt::TypeKind::kXmlHook)
          throw BadInput{"unknown kind " + spec.substr(eq + 1)};
        const std::string name = spec.substr(0, eq);
        // A repeated --type for the same name replaces its kind but keeps its first position.
        if (!hints.count(name)) hint_order.push_back(name);
        hints[name] = *kind;
      } else {
        files.push_back(args[i]);
      }
    }
    crdt::Doc doc = load_doc(files);
    // Roots the document holds come first, then hinted names it lacks, so every hinted name
    // appears in the output.
    std::vector<std::string> names = doc.root_names();
    for (const auto& h : hint_order)
      if (std::find(names.begin(), names.end(), h) == names.end()) names.push_back(h);
    std::string out = "{";
    for (size_t i = 0; i < names.size(); ++i) {
      auto it = hints.find(names[i]);
      // Without a hint, type_to_json is given kUnknown and picks the shape itself.
      const crdt::TypeKind kind = it == hints.end() ? crdt::TypeKind::kUnknown : it->second;
      auto json = crdt::type_to_json(doc.root(names[i]), kind);
      if (!json.ok()) throw BadInput{json.status().message()};
      // Writes a comma before each entry after the first, giving one JSON object on one line.
      if (i) out += ',';
      out += json_string(names[i]) + ':' + json.value();
    }
    out += "}\n";
    std::fputs(out.c_str(), stdout);
    return 0;
  }
  if (cmd == "derive") {
    std::string kind_name;
    std::vector<std::string> files;
    // A repeated --kind keeps the last value; without one, kind_name stays empty and the check
    // below throws.
    for (size_t i = 0; i < args.size(); ++i) {
      if (args[i] == "--kind") {
        if (i + 1 >= args.size()) throw BadInput{"--kind needs note, draw or todo"};
        kind_name = args[++i];
      } else {
        files.push_back(args[i]);
      }
    }
    crdt::NoteKind kind;
    if (kind_name == "note") kind = crdt::NoteKind::kNote;
    else if (kind_name == "draw") kind = crdt::NoteKind::kDraw;
    else if (kind_name == "todo") kind = crdt::NoteKind::kTodo;
    else throw BadInput{"--kind must be note, draw or todo"};
    crdt::Doc doc = load_doc(files);
    crdt::NoteSummary s = crdt::derive_summary(doc, kind);
    // Booleans are written as JSON literals; the strings go through json_string.
    std::string out = "{\"preview\":" + json_string(s.preview) + ",\"searchText\":" + json_string(s.search_text) +
                      ",\"hasContent\":" + (s.has_content ? "true" : "false") + "}\n";
    std::fputs(out.c_str(), stdout);
    return 0;
  }
  throw BadInput{"unknown command " + cmd + " (try --help)"};
}

}  // namespace

// stdout is flushed here so that a write failure still in its buffer becomes an error instead of a
// silent 0; errors outside BadInput that derive from std::exception also exit with 2.
int main(int argc, char** argv) {
  try {
    const int rc = run(argc, argv);
    if (std::fflush(stdout) != 0) throw BadInput{"cannot write the output"};
    return rc;
  } catch (const BadInput& e) {
    std::fprintf(stderr, "crdt-tool: %s\n", e.message.c_str());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "crdt-tool: %s\n", e.what());
    return 2;
  }
}
