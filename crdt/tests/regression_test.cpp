// Recorded multi-client sessions (tests/data/<case>/): updates applied one by
// one in file order, or all at once as one merged update, must leave what
// Yjs 13.6 holds (expected.json): the same state vector, the same content of
// every root, nothing left pending.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "crdt/any.h"
#include "crdt/doc.h"
#include "crdt/update.h"

namespace crdt {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Recorded {
  std::vector<Bytes> updates;  // in file order
  Any expected;
};

Recorded load_case(const std::string& name) {
  const fs::path dir = fs::path(CRDT_TEST_DATA) / name;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".bin") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  Recorded r;
  for (const auto& f : files) {
    const std::string bytes = read_all(f);
    r.updates.emplace_back(bytes.begin(), bytes.end());
  }
  auto expected = parse_json(read_all(dir / "expected.json"));
  EXPECT_TRUE(expected.ok()) << expected.status().message();
  if (expected.ok()) r.expected = std::move(expected.value());
  return r;
}

// Contents run to hundreds of kilobytes: a failure shows where they part.
void expect_same_text(const std::string& got, const std::string& want) {
  if (got == want) return;
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  const size_t from = at < 60 ? 0 : at - 60;
  ADD_FAILURE() << "they differ at byte " << at << " of " << got.size() << " (expected " << want.size()
                << ")\n  got:      " << got.substr(from, 160) << "\n  expected: " << want.substr(from, 160);
}

// Map entries sorted by key, at every depth.
Any sorted_keys(const Any& v) {
  if (v.is_array()) {
    AnyArray items;
    for (const Any& item : v.as_array()) items.push_back(sorted_keys(item));
    return Any::Array(std::move(items));
  }
  if (!v.is_object()) return v;
  AnyObject entries;
  for (const auto& [key, value] : v.as_object()) entries.emplace_back(key, sorted_keys(value));
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return Any::Object(std::move(entries));
}

// Map keys list in the order their first entry was integrated, which follows
// the order of arrival: only the one-by-one application promises Yjs's order.
enum class KeyOrder { kAsYjs, kAny };

void expect_as_yjs(const Doc& doc, const Any& expected, KeyOrder order) {
  StateVector sv;
  for (const auto& [client, clock] : expected.get("stateVector")->as_object())
    sv[std::stoull(client)] = static_cast<uint64_t>(clock.as_number());
  EXPECT_EQ(doc.state_vector(), sv);
  EXPECT_FALSE(doc.has_pending());
  const Any* roots = expected.get("roots");
  for (const auto& [name, value] : expected.get("content")->as_object()) {
    SCOPED_TRACE(name);
    const Any* kind_name = roots->get(name);
    TypeKind kind = TypeKind::kUnknown;
    if (kind_name) kind = type_kind_from_name(kind_name->as_string()).value_or(TypeKind::kUnknown);
    auto json = type_to_json(doc.root(name), kind);
    ASSERT_TRUE(json.ok());
    if (order == KeyOrder::kAsYjs) {
      expect_same_text(json.value(), to_json(value));
    } else {
      auto got = parse_json(json.value());
      ASSERT_TRUE(got.ok());
      expect_same_text(to_json(sorted_keys(got.value())), to_json(sorted_keys(value)));
    }
  }
}

class RecordedSession : public ::testing::TestWithParam<const char*> {};

TEST_P(RecordedSession, OneByOneAndMergedEndAsYjs) {
  const Recorded r = load_case(GetParam());
  ASSERT_FALSE(r.updates.empty());
  ASSERT_TRUE(r.expected.is_object());

  Doc one_by_one;
  for (size_t i = 0; i < r.updates.size(); ++i) ASSERT_TRUE(one_by_one.apply_update(r.updates[i]).ok()) << i;
  {
    SCOPED_TRACE("one by one");
    expect_as_yjs(one_by_one, r.expected, KeyOrder::kAsYjs);
  }

  auto merged = merge_updates(r.updates);
  ASSERT_TRUE(merged.ok());
  Doc at_once;
  ASSERT_TRUE(at_once.apply_update(merged.value()).ok());
  {
    SCOPED_TRACE("merged");
    expect_as_yjs(at_once, r.expected, KeyOrder::kAny);
  }

  // The encoded state loads into the same document.
  Doc reloaded;
  ASSERT_TRUE(reloaded.apply_update(one_by_one.encode_state_as_update()).ok());
  SCOPED_TRACE("reloaded");
  expect_as_yjs(reloaded, r.expected, KeyOrder::kAny);
}

// The last updates bring structs again that were already pending; the
// pending ones behind them (a chain across clients) must still be taken up.
INSTANTIATE_TEST_SUITE_P(PendingChains, RecordedSession, ::testing::Values("pending-chain-a", "pending-chain-b"),
                         [](const auto& info) {
                           std::string n = info.param;
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

}  // namespace
}  // namespace crdt
