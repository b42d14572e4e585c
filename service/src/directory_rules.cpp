/*
 * Checks and applies directory operations on one workspace in store_: creating, renaming, moving
 * and purging notes, and creating, renaming and removing folders. Each applied operation is
 * answered with a single delta event. open admits an active member, letting a domain rule join a
 * first-time visitor, and returns their role and a snapshot of every note and folder. apply makes
 * operations idempotent by op_id: a recorded op_id returns its earlier verdict, while a new one
 * runs through apply_new and has its verdict stored. Editors and owners may create and rename;
 * only owners may move or purge notes and remove folders.
 */
#include "service/directory_rules.h"

#include <algorithm>

#include "service/workspace_rules.h"

namespace scribbix::service {

namespace {

// Sets only the reason; every other field keeps its default.
OpResult refused(std::string reason) {
  OpResult r;
  r.reason = std::move(reason);
  return r;
}

// A delta message with only the parts that carry something.
struct Delta {
  Json notes = Json::array();
  Json folders = Json::array();
  Json removed_notes = Json::array();
  Json removed_folders = Json::array();

  // Empty arrays are left out, so a rename delta carries only "notes" or "folders".
  Json message() const {
    Json m{{"t", "delta"}};
    if (!notes.empty()) m["notes"] = notes;
    if (!folders.empty()) m["folders"] = folders;
    if (!removed_notes.empty()) m["removedNotes"] = removed_notes;
    if (!removed_folders.empty()) m["removedFolders"] = removed_folders;
    return m;
  }
};

OpResult applied(const std::string& ws_id, const Delta& delta) {
  OpResult r;
  r.applied = true;
  r.events.push_back(LiveEvent{LiveEvent::Kind::kDelta, ws_id, "", "", delta.message()});
  return r;
}

std::optional<std::string> string_field(const Json& op, const char* name) {
  auto it = op.find(name);
  if (it == op.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// A folder id field: absent, null or "" mean none.
bool folder_field(const Json& op, std::optional<std::string>& out) {
  auto it = op.find("folderId");
  if (it == op.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  if (!it->get<std::string>().empty()) out = it->get<std::string>();
  return true;
}

std::optional<std::string> folder_name(const Json& op) {
  auto name = string_field(op, "name");
  if (!name) return std::nullopt;
  std::string n = trim(*name);
  // The name is trimmed first, so an all-blank name is refused. Its length is counted with
  // utf8_length against kMaxFolderNameLength.
  if (n.empty() || utf8_length(n) > DirectoryRules::kMaxFolderNameLength) return std::nullopt;
  return n;
}

}  // namespace

DirectoryOpen DirectoryRules::open(const Identity& who, const std::string& ws_id, int64_t now) {
  DirectoryOpen out;
  auto ws = store_.workspace(ws_id);
  if (!ws) {
    out.close_code = kCloseNotFound;
    return out;
  }
  auto me = store_.member(ws_id, who.uid);
  if (!me) {
    // A first visit by someone the workspace admits by domain.
    WorkspaceRules rules(store_);
    // May add the visitor as a member, so the membership is read again below.
    rules.apply_domain_joins(who, now);
    me = store_.member(ws_id, who.uid);
  }
  // A membership that exists but is not active closes the socket just as no membership does.
  if (!me || me->status != kMemberActive) {
    out.close_code = kCloseRevoked;
    return out;
  }
  out.role = me->role;
  Json notes = Json::array();
  for (auto& n : store_.notes(ws_id)) notes.push_back(to_json(n));
  Json folders = Json::array();
  for (auto& f : store_.folders(ws_id)) folders.push_back(to_json(f));
  out.snapshot = Json{{"t", "snapshot"}, {"notes", std::move(notes)}, {"folders", std::move(folders)}};
  return out;
}

OpResult DirectoryRules::apply(const Identity& who, const std::string& ws_id, const std::string& op_id,
                               const Json& op, int64_t now) {
  // A repeat returns the earlier applied flag with no events, so a retried op is not broadcast
  // twice.
  if (auto seen = store_.op_record(ws_id, op_id)) {
    OpResult r;
    r.applied = seen->applied;
    r.repeated = true;
    return r;
  }
  auto me = store_.member(ws_id, who.uid);
  if (!me || me->status != kMemberActive) return refused("revoked");  // not recorded: nothing was decided
  OpResult r = apply_new(who.uid, me->role, ws_id, op, now);
  // Refusals are recorded too, so a retry gets the same verdict even if the state has changed
  // since.
  store_.record_op(ws_id, op_id, OpRecord{r.applied}, now);
  return r;
}

OpResult DirectoryRules::apply_new(const std::string& uid, const std::string& role, const std::string& ws_id,
                                   const Json& op, int64_t now) {
  if (!op.is_object()) return refused("bad_op");
  auto kind = string_field(op, "kind");
  if (!kind) return refused("bad_op");
  const bool owner = role == kRoleOwner;
  const bool writer = owner || role == kRoleEditor;
  static const char* const kKinds[] = {"note.create", "note.rename", "note.move",    "note.purge",
                                       "folder.create", "folder.rename", "folder.remove"};
  // The kind is checked before the role, so a viewer sending an unknown kind gets unknown_op
  // rather than viewer_write.
  if (std::find(std::begin(kKinds), std::end(kKinds), *kind) == std::end(kKinds)) return refused("unknown_op");
  if (!writer) return refused("viewer_write");

  Delta delta;
  if (*kind == "note.create") {
    auto note_id = string_field(op, "noteId");
    if (!note_id || !is_client_id(*note_id, 16)) return refused("bad_op");
    std::optional<std::string> folder_id;
    if (!folder_field(op, folder_id)) return refused("bad_op");
    // Note ids are looked up across the whole store, so an id taken in any workspace is refused as
    // "exists".
    if (store_.note(*note_id)) return refused("exists");
    // A folder removed meanwhile leaves the new note loose rather than lost.
    if (folder_id) {
      auto folder = store_.folder(*folder_id);
      if (!folder || folder->ws_id != ws_id) folder_id.reset();
    }
    std::string note_kind = string_field(op, "noteKind").value_or("note");
    if (note_kind != "draw" && note_kind != "todo") note_kind = "note";
    NoteRow n;
    n.id = *note_id;
    n.ws_id = ws_id;
    n.folder_id = folder_id;
    n.kind = note_kind;
    // Creation time in seconds doubles as the ordering value, so later notes sort after earlier
    // ones.
    n.ord = static_cast<double>(now);
    n.created_by = uid;
    n.created_at = now;
    n.updated_at = now;
    store_.insert_note(n);
    delta.notes.push_back(to_json(n));
    return applied(ws_id, delta);
  }

  if (kind->rfind("note.", 0) == 0) {
    auto note_id = string_field(op, "noteId");
    if (!note_id) return refused("bad_op");
    auto note = store_.note(*note_id);
    // A note from another workspace is reported as not_found, the same as a missing one.
    if (!note || note->ws_id != ws_id) return refused("not_found");
    if (*kind == "note.rename") {
      auto title = string_field(op, "title");
      if (!title || utf8_length(*title) > kMaxTitleLength) return refused("bad_op");
      note->title = *title;
      note->updated_at = now;
      store_.update_note(*note);
      delta.notes.push_back(to_json(*note));
      return applied(ws_id, delta);
    }
    // Only renaming is open to editors; move and purge need the owner role.
    if (!owner) return refused("forbidden");
    if (*kind == "note.move") {
      std::optional<std::string> folder_id;
      if (!folder_field(op, folder_id)) return refused("bad_op");
      if (folder_id) {
        auto folder = store_.folder(*folder_id);
        if (!folder || folder->ws_id != ws_id) return refused("not_found");
      }
      // A null, empty or absent folderId moves the note out of any folder.
      note->folder_id = folder_id;
      store_.update_note(*note);
      delta.notes.push_back(to_json(*note));
      return applied(ws_id, delta);
    }
    // note.purge
    store_.delete_note(note->id);
    delta.removed_notes.push_back(note->id);
    return applied(ws_id, delta);
  }

  // Folders.
  auto folder_id = string_field(op, "folderId");
  if (!folder_id) return refused("bad_op");
  if (*kind == "folder.create") {
    if (!is_client_id(*folder_id, 12)) return refused("bad_op");
    auto name = folder_name(op);
    if (!name) return refused("bad_op");
    // Folders cannot nest: any non-null parentId is refused.
    if (auto parent = op.find("parentId"); parent != op.end() && !parent->is_null()) return refused("bad_op");
    if (store_.folder(*folder_id)) return refused("exists");
    FolderRow f{*folder_id, ws_id, *name, static_cast<double>(now)};
    store_.insert_folder(f);
    delta.folders.push_back(to_json(f));
    return applied(ws_id, delta);
  }
  auto folder = store_.folder(*folder_id);
  if (!folder || folder->ws_id != ws_id) return refused("not_found");
  if (*kind == "folder.rename") {
    auto name = folder_name(op);
    if (!name) return refused("bad_op");
    folder->name = *name;
    store_.update_folder(*folder);
    delta.folders.push_back(to_json(*folder));
    return applied(ws_id, delta);
  }
  // folder.remove: its notes stay, loose.
  if (!owner) return refused("forbidden");
  // The notes freed from the folder travel in the same delta as the folder's removal.
  for (auto& n : store_.release_folder_notes(folder->id)) delta.notes.push_back(to_json(n));
  store_.delete_folder(folder->id);
  delta.removed_folders.push_back(folder->id);
  return applied(ws_id, delta);
}

}  // namespace scribbix::service
