// The read API over a document written by Yjs 13.6: a rich-text element (an
// XmlText embedded in the root XmlText, with attributes and formatted runs)
// and an XML fragment holding an element.
#include <gtest/gtest.h>

#include "crdt/doc.h"
#include "test_util.h"

namespace crdt {
namespace {

constexpr const char* kUpdate =
    "010b0b00070107636f6e74656e740604000b0003486920860b0304626f6c640474727565840b04057468657265860b0904626f6c64046e"
    "756c6c28000b0004747970650177017028000b000269640177036162630701016603015007000b0d0604000b0e017428000b0d05636c6173"
    "730177017800";

TEST(TypeView, RichTextElementsAndRuns) {
  Doc doc;
  ASSERT_TRUE(doc.apply_update(testing::hex(kUpdate)).ok());
  const TypeView content = doc.root("content");
  const auto ops = content.delta();
  ASSERT_EQ(ops.size(), 1u);
  ASSERT_EQ(ops[0].insert.kind, Value::Kind::kType);
  const TypeView element = ops[0].insert.as_type();
  EXPECT_EQ(element.kind(), TypeKind::kXmlText);
  EXPECT_EQ(element.get("type")->any.as_string(), "p");
  EXPECT_EQ(element.entries().size(), 2u);

  const auto runs = element.delta();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].insert.any.as_string(), "Hi ");
  EXPECT_TRUE(runs[0].attributes.empty());
  EXPECT_EQ(runs[1].insert.any.as_string(), "there");
  ASSERT_EQ(runs[1].attributes.size(), 1u);
  EXPECT_EQ(runs[1].attributes[0].first, "bold");
  EXPECT_EQ(element.text(), "Hi there");
  EXPECT_EQ(element.length(), 8u);  // the two format markers do not count

  EXPECT_EQ(type_to_json(content, TypeKind::kXmlText).value(), "\"Hi <bold>there</bold>\"");
}

TEST(TypeView, XmlFragmentAndElement) {
  Doc doc;
  ASSERT_TRUE(doc.apply_update(testing::hex(kUpdate)).ok());
  const TypeView frag = doc.root("f");
  const auto children = frag.children();
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0].kind(), TypeKind::kXmlElement);
  EXPECT_EQ(children[0].node_name(), "P");
  EXPECT_EQ(children[0].get("class")->any.as_string(), "x");
  EXPECT_EQ(infer_root_kind(frag), TypeKind::kXmlFragment);
  EXPECT_EQ(type_to_json(frag).value(), "\"<p class=\\\"x\\\">t</p>\"");
  EXPECT_FALSE(doc.root("missing").valid());
}

}  // namespace
}  // namespace crdt
