/*
 * Lets workspace owners switch whether a note is public, and serves the anonymous view of a public
 * note: its metadata, and its content rebuilt from stored updates. publish checks the body, then
 * the note, then active membership, then the owner role. An unknown note and a non-member get the
 * same 404, so a non-member cannot learn whether a note exists. A real change is written to the
 * store and returned as a delta event for the workspace. A note that is private or not "active" is
 * not served.
 */
#include "service/publish_rules.h"

#include <span>

#include "crdt/doc.h"
#include "crdt/update.h"

namespace scribbix::service {

Outcome PublishRules::publish(const Identity& who, const std::string& note_id, const Json& body) {
  auto flag = body.find("public");
  if (!body.is_object() || flag == body.end() || !flag->is_boolean())
    return Outcome::fail(400, "expected `public` (true or false)");
  auto note = store_.note(note_id);
  if (!note) return Outcome::fail(404, kErrNotFound);
  auto me = store_.member(note->ws_id, who.uid);
  if (!me || me->status != kMemberActive) return Outcome::fail(404, kErrNotFound);
  if (me->role != kRoleOwner) return Outcome::fail(403, kErrForbidden);
  Outcome out;
  bool wanted = flag->get<bool>();
  // Asking for the current value is a success with no store write and no event.
  if (note->is_public == wanted) return out;
  note->is_public = wanted;
  store_.update_note(*note);
  // Workspace clients receive the updated note row, including its new "public" flag.
  out.events.push_back(LiveEvent{LiveEvent::Kind::kDelta, note->ws_id, "", "",
                                 Json{{"t", "delta"}, {"notes", Json::array({to_json(*note)})}}});
  return out;
}

std::optional<Json> PublishRules::public_note(const std::string& note_id) {
  auto note = store_.note(note_id);
  if (!note || !note->is_public || note->status != "active") return std::nullopt;
  return Json{{"note", {{"title", note->title}, {"updated_at", note->updated_at}, {"kind", note->kind}}}};
}

std::optional<std::string> PublishRules::public_state(const std::string& note_id) {
  auto note = store_.note(note_id);
  if (!note || !note->is_public || note->status != "active") return std::nullopt;
  auto updates = store_.note_updates(note_id);
  // A public note with no updates yet yields an empty state, not nullopt.
  if (updates.empty()) return std::string();
  crdt::Doc doc;
  // Updates are replayed in stored order into a fresh document, and the result of apply_update is
  // ignored.
  for (auto& u : updates) (void)doc.apply_update({reinterpret_cast<const uint8_t*>(u.data()), u.size()});
  auto state = doc.encode_state_as_update();
  return std::string(reinterpret_cast<const char*>(state.data()), state.size());
}

}  // namespace scribbix::service
