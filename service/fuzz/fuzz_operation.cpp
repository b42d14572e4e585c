// Fuzzes the JSON that clients send: directory operations from the
// workspace socket and the bodies of the workspace, member, invitation and
// notification endpoints, against a real (in-memory) store holding one
// workspace with a person in each role, a note and a folder. The first byte
// picks the caller and the rule; the rest is the JSON text. Invariant: every
// answer and every event renders as JSON text.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "service/directory_rules.h"
#include "service/store.h"
#include "service/workspace_rules.h"

namespace {

using namespace scribbix::service;

constexpr const char* kWs = "wsFuzz01";
constexpr int64_t kNow = 1'700'000'000'000;

Identity person(const std::string& uid) {
  Identity id;
  id.uid = uid;
  id.email = uid + "@acme.test";
  id.email_verified = true;
  id.name = uid;
  return id;
}

struct World {
  std::unique_ptr<Store> store = open_sqlite_store(":memory:");
  Identity people[4] = {person("owner"), person("editor"), person("viewer"), person("stranger")};

  World() {
    store->begin();
    WorkspaceRules rules(*store);
    for (auto& p : people) rules.session(p, kNow);
    rules.create_workspace(people[0], Json{{"id", kWs}, {"name", "Fuzz"}}, kNow);
    for (int i = 1; i <= 2; ++i) {
      auto invite = rules.create_invite(people[0], Json{{"wsId", kWs}, {"email", people[i].email},
                                                        {"role", i == 1 ? "editor" : "viewer"}}, kNow);
      rules.answer_invite(people[i], invite.body["id"].get<std::string>(), true, kNow);
    }
    DirectoryRules(*store).apply(people[0], kWs, "seed-note",
                                 Json{{"kind", "note.create"}, {"noteId", "noteFuzz00000001"}, {"noteKind", "note"}},
                                 kNow);
    DirectoryRules(*store).apply(people[0], kWs, "seed-folder",
                                 Json{{"kind", "folder.create"}, {"folderId", "folderFuzz01"}, {"name", "F"}}, kNow);
    store->commit();
  }
};

void render(const Outcome& o) {
  (void)json_text(o.body);
  for (auto& e : o.events) (void)json_text(e.payload);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  if (size < 1) return 0;
  const Identity& who = world.people[data[0] % 4];
  const int rule = (data[0] / 4) % 8;
  Json body = Json::parse(reinterpret_cast<const char*>(data + 1), reinterpret_cast<const char*>(data + size),
                          nullptr, false);
  if (body.is_discarded()) return 0;
  Store& store = *world.store;
  store.begin();
  WorkspaceRules rules(store);
  switch (rule) {
    case 0:
    case 1: {
      // As the workspace socket hands it over: the "op" member of the message.
      Json op = body.is_object() && body.contains("op") ? body["op"] : body;
      OpResult r = DirectoryRules(store).apply(who, kWs, "op-1", op, kNow);
      for (auto& e : r.events) (void)json_text(e.payload);
      if (r.applied) (void)json_text(DirectoryRules(store).open(who, kWs, kNow).snapshot);
      break;
    }
    case 2:
      render(rules.create_workspace(who, body, kNow));
      break;
    case 3:
      render(rules.patch_workspace(who, kWs, body));
      break;
    case 4:
      render(rules.patch_member(who, kWs, "editor", body));
      break;
    case 5:
      render(rules.create_invite(who, body, kNow));
      break;
    case 6:
      render(rules.mark_read(who, body));
      break;
    default:
      render(rules.list_workspaces(who, kNow));
      break;
  }
  store.rollback();
  return 0;
}
