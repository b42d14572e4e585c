/*
 * Runs DirectoryRules against both store kinds via the shared StoreRulesFixture, wrapping each
 * direct call in its own begin/commit. The tests cover who may open a workspace's directory
 * snapshot, which operations each role may apply, idempotency by operation id including refusals,
 * refusal of malformed or foreign operations, folder removal, and cleanup when a workspace is
 * deleted.
 */
#include <gtest/gtest.h>

#include "rules_fixture.h"

namespace scribbix::service {
namespace {

using testing::person;

class DirectoryRulesTest : public testing::StoreRulesFixture {
 protected:
  // Each open runs in its own transaction so that its snapshot reflects every earlier committed
  // operation.
  DirectoryOpen open(const Identity& who, const std::string& ws = kWs) {
    store_->begin();
    auto o = DirectoryRules(*store_).open(who, ws, now_);
    store_->commit();
    return o;
  }
  // folderId defaults to null, meaning the note sits at the root.
  static Json create_note(const std::string& id, Json folder = nullptr, const std::string& kind = "note") {
    return Json{{"kind", "note.create"}, {"noteId", id}, {"folderId", folder}, {"noteKind", kind}};
  }
  // Returns the first event's payload, or a null Json when the result has no events, as for a
  // repeated operation.
  static Json delta_of(const OpResult& r) {
    return r.events.empty() ? Json() : r.events[0].payload;
  }
};

SCRIBBIX_BOTH_STORES(DirectoryRulesTest);

TEST_P(DirectoryRulesTest, OpenGivesTheSnapshotToMembersOnly) {
  // A stranger gets kCloseRevoked, while an unknown workspace gets kCloseNotFound.
  EXPECT_EQ(open(stranger_).close_code, kCloseRevoked);
  EXPECT_EQ(open(owner_, "wsNone01").close_code, kCloseNotFound);
  ASSERT_TRUE(op(editor_, "op-1", create_note("note000000000001")).applied);
  auto o = open(viewer_);
  EXPECT_EQ(o.close_code, 0);
  EXPECT_EQ(o.role, "viewer");
  EXPECT_EQ(o.snapshot["t"], "snapshot");
  ASSERT_EQ(o.snapshot["notes"].size(), 1u);
  auto& n = o.snapshot["notes"][0];
  EXPECT_EQ(n["id"], "note000000000001");
  EXPECT_EQ(n["folderId"], nullptr);
  EXPECT_EQ(n["title"], "");
  EXPECT_EQ(n["kind"], "note");
  EXPECT_EQ(n["status"], "active");
  EXPECT_EQ(n["preview"], "");
  // A freshly created note has an empty title and preview and no content.
  EXPECT_EQ(n["hasContent"], false);
  EXPECT_EQ(n["public"], false);
  EXPECT_EQ(n["createdBy"], "editor");
  EXPECT_TRUE(o.snapshot["folders"].is_array());
}

TEST_P(DirectoryRulesTest, WhoMayDoWhat) {
  ASSERT_TRUE(op(owner_, "setup-1", create_note("note000000000001")).applied);
  ASSERT_TRUE(op(owner_, "setup-2", Json{{"kind", "folder.create"}, {"folderId", "folder000001"}, {"name", "F"}, {"parentId", nullptr}}).applied);
  struct Case {
    const char* what;
    Json op;
    bool editor_may;
  };
  const Case cases[] = {
      {"create note", create_note("note000000000002"), true},
      {"rename note", Json{{"kind", "note.rename"}, {"noteId", "note000000000001"}, {"title", "T"}}, true},
      {"create folder", Json{{"kind", "folder.create"}, {"folderId", "folder000002"}, {"name", "G"}, {"parentId", nullptr}}, true},
      {"rename folder", Json{{"kind", "folder.rename"}, {"folderId", "folder000001"}, {"name", "F2"}}, true},
      {"move note", Json{{"kind", "note.move"}, {"noteId", "note000000000001"}, {"folderId", "folder000001"}}, false},
      {"remove folder", Json{{"kind", "folder.remove"}, {"folderId", "folder000002"}}, false},
      {"purge note", Json{{"kind", "note.purge"}, {"noteId", "note000000000002"}}, false},
  };
  int n = 0;
  for (auto& tc : cases) {
    // Each role uses its own op-id prefix, so no case is taken for a repeat of another role's
    // attempt.
    auto v = op(viewer_, "v-" + std::to_string(n), tc.op);
    EXPECT_FALSE(v.applied) << tc.what;
    EXPECT_EQ(v.reason, "viewer_write") << tc.what;
    EXPECT_FALSE(op(stranger_, "s-" + std::to_string(n), tc.op).applied) << tc.what;
    auto e = op(editor_, "e-" + std::to_string(n), tc.op);
    EXPECT_EQ(e.applied, tc.editor_may) << tc.what << " " << e.reason;
    if (!tc.editor_may) {
      // Operations the editor may not do are then applied by the owner. That moves the note into
      // folder000001, removes folder000002 and purges note000000000002.
      EXPECT_TRUE(op(owner_, "o-" + std::to_string(n), tc.op).applied) << tc.what;
    }
    ++n;
  }
  // The owner's snapshot should hold one note titled "T" in folder000001 and one folder renamed
  // "F2".
  auto snap = open(owner_).snapshot;
  EXPECT_EQ(snap["notes"].size(), 1u);
  EXPECT_EQ(snap["notes"][0]["title"], "T");
  EXPECT_EQ(snap["notes"][0]["folderId"], "folder000001");
  ASSERT_EQ(snap["folders"].size(), 1u);
  EXPECT_EQ(snap["folders"][0]["name"], "F2");
}

TEST_P(DirectoryRulesTest, AnOperationIsAppliedOnceUnderItsId) {
  auto first = op(editor_, "same-op", create_note("note000000000001"));
  ASSERT_TRUE(first.applied);
  EXPECT_FALSE(first.repeated);
  auto delta = delta_of(first);
  EXPECT_EQ(delta["t"], "delta");
  EXPECT_EQ(delta["notes"][0]["id"], "note000000000001");
  EXPECT_FALSE(delta.contains("removedNotes"));
  // Re-sent after a reconnection: acknowledged again, nothing applied.
  auto again = op(editor_, "same-op", Json{{"kind", "note.rename"}, {"noteId", "note000000000001"}, {"title", "X"}});
  EXPECT_TRUE(again.applied);
  EXPECT_TRUE(again.repeated);
  EXPECT_TRUE(again.events.empty());
  EXPECT_EQ(open(editor_).snapshot["notes"][0]["title"], "");
  // A refusal is remembered the same way.
  EXPECT_FALSE(op(editor_, "dup", create_note("note000000000001")).applied);
  // "dup" was refused because note000000000001 exists. Its second send with a new note id is still
  // refused, as a repeat.
  auto refused_again = op(editor_, "dup", create_note("note000000000009"));
  EXPECT_FALSE(refused_again.applied);
  EXPECT_TRUE(refused_again.repeated);
  EXPECT_EQ(open(editor_).snapshot["notes"].size(), 1u);
}

TEST_P(DirectoryRulesTest, RefusesMalformedAndUnknownOperations) {
  const Json bad[] = {
      Json("text"),
      Json{{"noteId", "note000000000001"}},
      Json{{"kind", "note.explode"}},
      create_note("short"),
      create_note("note00000000000!"),
      Json{{"kind", "note.rename"}, {"noteId", "note000000000404"}, {"title", "x"}},
      Json{{"kind", "note.rename"}, {"noteId", "note000000000001"}, {"title", 5}},
      Json{{"kind", "folder.create"}, {"folderId", "folder000001"}, {"name", "  "}},
      Json{{"kind", "folder.create"}, {"folderId", "folder000001"}, {"name", "x"}, {"parentId", "folder000002"}},
      Json{{"kind", "note.move"}, {"noteId", "note000000000001"}, {"folderId", "folder000404"}},
      Json{{"kind", "note.rename"}, {"noteId", "note000000000001"}, {"title", std::string(501, 'x')}},
  };
  ASSERT_TRUE(op(owner_, "setup", create_note("note000000000001")).applied);
  int n = 0;
  for (auto& b : bad) EXPECT_FALSE(op(owner_, "bad-" + std::to_string(n++), b).applied) << b.dump();
  // Notes of another workspace are out of reach.
  run([&](auto& r) { return r.create_workspace(stranger_, Json{{"id", "wsOther1"}, {"name", "Other"}}, now_); });
  store_->begin();
  // The stranger owns wsOther1, but the note belongs to kWs, so the purge is refused and the note
  // remains.
  auto other = DirectoryRules(*store_).apply(stranger_, "wsOther1", "x-1",
                                             Json{{"kind", "note.purge"}, {"noteId", "note000000000001"}}, now_);
  store_->commit();
  EXPECT_FALSE(other.applied);
  EXPECT_EQ(open(owner_).snapshot["notes"].size(), 1u);
}

TEST_P(DirectoryRulesTest, RemovingAFolderLeavesItsNotesLoose) {
  ASSERT_TRUE(op(owner_, "f", Json{{"kind", "folder.create"}, {"folderId", "folder000001"}, {"name", "F"}, {"parentId", nullptr}}).applied);
  ASSERT_TRUE(op(owner_, "n1", create_note("note000000000001", "folder000001", "todo")).applied);
  ASSERT_TRUE(op(owner_, "n2", create_note("note000000000002", "folder000001", "draw")).applied);
  auto r = op(owner_, "rm", Json{{"kind", "folder.remove"}, {"folderId", "folder000001"}});
  ASSERT_TRUE(r.applied);
  auto delta = delta_of(r);
  EXPECT_EQ(delta["removedFolders"], Json::array({"folder000001"}));
  ASSERT_EQ(delta["notes"].size(), 2u);
  // Removing a folder moves its notes to the root, and the delta lists them with a null folderId.
  for (auto& n : delta["notes"]) EXPECT_EQ(n["folderId"], nullptr);
  // A note created into a folder that is gone is kept, loose.
  auto late = op(editor_, "late", create_note("note000000000003", "folder000001"));
  ASSERT_TRUE(late.applied);
  EXPECT_EQ(delta_of(late)["notes"][0]["folderId"], nullptr);
  auto snap = open(owner_).snapshot;
  EXPECT_EQ(snap["notes"].size(), 3u);
  EXPECT_TRUE(snap["folders"].empty());
}

TEST_P(DirectoryRulesTest, DeletingTheWorkspaceRemovesItsDirectory) {
  ASSERT_TRUE(op(owner_, "n1", create_note("note000000000001")).applied);
  ASSERT_TRUE(op(owner_, "f", Json{{"kind", "folder.create"}, {"folderId", "folder000001"}, {"name", "F"}, {"parentId", nullptr}}).applied);
  ASSERT_TRUE(run([&](auto& r) { return r.delete_workspace(owner_, kWs); }).ok());
  // Deleting the workspace deletes its notes and folders from the store.
  EXPECT_FALSE(store_->note("note000000000001"));
  EXPECT_FALSE(store_->folder("folder000001"));
  EXPECT_EQ(open(owner_).close_code, kCloseNotFound);
  // The ids are free again for a new workspace.
  ASSERT_EQ(run([&](auto& r) { return r.create_workspace(owner_, Json{{"id", kWs}, {"name", "Fresh"}}, now_); }).status, 201);
  EXPECT_TRUE(op(owner_, "n1", create_note("note000000000001")).applied);
}

}  // namespace
}  // namespace scribbix::service
