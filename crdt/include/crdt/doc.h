// A CRDT document with the semantics of a Yjs document: it integrates updates
// from any number of peers in any order and encodes its state, its state
// vector and differences in the Yjs v1 formats.
//
// Updates whose dependencies have not arrived yet are held as pending and
// integrated as soon as they can be; they are part of every encoded state, so
// nothing a peer sent is lost. Deleted content is garbage-collected at the end
// of each applied update unless the document is made with gc = false.
//
// A Doc is not thread-safe; one owner thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crdt/any.h"
#include "crdt/encoding.h"
#include "crdt/status.h"
#include "crdt/update.h"

namespace crdt {

namespace internal {
struct Branch;
struct DocImpl;
}  // namespace internal

// What a shared type is. Root types carry no kind in the update format:
// they are kUnknown unless the reader says what it expects.
enum class TypeKind : uint8_t { kUnknown, kArray, kMap, kText, kXmlElement, kXmlFragment, kXmlHook, kXmlText };

const char* type_kind_name(TypeKind kind);
std::optional<TypeKind> type_kind_from_name(std::string_view name);

class TypeView;

// One value inside a shared type: a plain value (JSON, any, binary as Bytes,
// embeds), a nested shared type, or a subdocument reference.
struct Value {
  enum class Kind : uint8_t { kAny, kType, kDoc } kind = Kind::kAny;
  Any any;                      // kAny; for kDoc the document's options
  const internal::Branch* type = nullptr;  // kType
  std::string doc_guid;         // kDoc

  TypeView as_type() const;
};

// A run of a text's delta: text with its attributes, or one embedded value.
struct DeltaOp {
  Value insert;  // a string for text runs
  AnyObject attributes;
};

// Read-only view of a shared type inside a Doc. Valid while the Doc lives and
// no update is applied to it.
class TypeView {
 public:
  TypeView() = default;
  explicit TypeView(const internal::Branch* b) : b_(b) {}

  bool valid() const { return b_ != nullptr; }
  TypeKind kind() const;
  // Element name of an XmlElement, hook name of an XmlHook.
  const std::string& node_name() const;
  // Visible length in the type's own units (UTF-16 code units for text).
  uint64_t length() const;

  // Map entries, or an XmlElement's / XmlText's attributes, in insertion order.
  std::vector<std::pair<std::string, Value>> entries() const;
  std::optional<Value> get(std::string_view key) const;
  bool has_entries() const;
  // Sequence content (Array items, XML children, text embeds and characters).
  std::vector<Value> values() const;
  // The plain text: concatenated string content, embeds left out.
  std::string text() const;
  // Text runs with formatting attributes, and embeds.
  std::vector<DeltaOp> delta() const;
  // Nested types in the sequence (children of XML nodes).
  std::vector<TypeView> children() const;
  // Whether the sequence holds strings, formats or embeds (text-like) and
  // whether it holds any visible item at all.
  bool has_text_content() const;

  const internal::Branch* branch() const { return b_; }

 private:
  const internal::Branch* b_ = nullptr;
};

class Doc {
 public:
  struct Options {
    bool gc = true;
  };
  Doc();
  explicit Doc(Options options);
  ~Doc();
  Doc(const Doc&) = delete;
  Doc& operator=(const Doc&) = delete;
  Doc(Doc&&) noexcept;
  Doc& operator=(Doc&&) noexcept;

  // Applies an update. A malformed update is refused whole and leaves the
  // document unchanged. Re-applying a known update changes nothing.
  Status apply_update(std::span<const uint8_t> update);

  StateVector state_vector() const;
  Bytes encode_state_vector() const;
  // The whole state, or what a peer with the given encoded state vector lacks,
  // as one update (pending updates included).
  Bytes encode_state_as_update() const;
  Result<Bytes> encode_state_as_update(std::span<const uint8_t> remote_state_vector) const;

  // Whether updates wait for missing dependencies; what they wait for.
  bool has_pending() const;
  StateVector pending_missing() const;
  // Structs taken back from the pending updates to be integrated again, over
  // the document's life (diagnostics: each arrival retries only what it unblocks).
  uint64_t pending_retries() const;

  // Root types in the order they first appeared.
  std::vector<std::string> root_names() const;
  TypeView root(std::string_view name) const;

  // Number of structs held (items and GC ranges), for diagnostics.
  size_t struct_count() const;

 private:
  std::unique_ptr<internal::DocImpl> impl_;
};

// The value Yjs's toJSON gives for a type, as JSON text. `kind` says how to
// read a root (kUnknown: infer it from the content).
Result<std::string> type_to_json(const TypeView& type, TypeKind kind = TypeKind::kUnknown);
// Guess of a root's kind from what it holds.
TypeKind infer_root_kind(const TypeView& type);

}  // namespace crdt
