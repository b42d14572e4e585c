// A fresh store (in memory unless open_store says otherwise) with one
// workspace and a person in every role.
#pragma once

#include <gtest/gtest.h>

#include "service/directory_rules.h"
#include "service/store.h"
#include "service/workspace_rules.h"
#include "test_stores.h"

namespace scribbix::service::testing {

// The email is built from the uid, so invites sent to who.email reach this person; verified
// defaults to true.
inline Identity person(const std::string& uid, bool verified = true) {
  Identity id;
  id.uid = uid;
  id.email = uid + "@acme.test";
  id.email_verified = verified;
  id.name = "Name of " + uid;
  return id;
}

class RulesFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = open_store();
    // Each person opens a session before any rule names them; the stranger does only this and
    // never joins kWs.
    for (auto* who : {&owner_, &editor_, &viewer_, &stranger_}) run([&](WorkspaceRules& r) {
        return r.session(*who, now_);
      });
    ASSERT_EQ(run([&](WorkspaceRules& r) { return r.create_workspace(owner_, Json{{"id", kWs}, {"name", "Acme"}}, now_); })
                  .status,
              201);
    // Editor and viewer join through an owner's invite that they accept, so their membership comes
    // from the invite rules.
    add_member(editor_, "editor");
    add_member(viewer_, "viewer");
  }

  // This is virtual so StoreRulesFixture can swap in its parameterised store; SetUp calls it after
  // the derived class's db_ is built.
  virtual std::unique_ptr<Store> open_store() { return open_sqlite_store(":memory:"); }

  // Runs one rule in its own transaction, as the storage thread would.
  Outcome run(const std::function<Outcome(WorkspaceRules&)>& fn) {
    store_->begin();
    WorkspaceRules rules(*store_);
    Outcome o = fn(rules);
    store_->commit();
    // Each call advances now_ by 1000, so every later rule sees a later time.
    now_ += 1000;
    return o;
  }

  OpResult op(const Identity& who, const std::string& op_id, const Json& op_json) {
    store_->begin();
    OpResult r = DirectoryRules(*store_).apply(who, kWs, op_id, op_json, now_);
    store_->commit();
    now_ += 1000;
    return r;
  }

  void add_member(const Identity& who, const std::string& role) {
    auto invited = run([&](WorkspaceRules& r) {
      return r.create_invite(owner_, Json{{"wsId", kWs}, {"email", who.email}, {"role", role}}, now_);
    });
    ASSERT_EQ(invited.status, 201) << invited.body.dump();
    // The invite id comes from the create response, and the invitee then answers that id.
    std::string id = invited.body["id"];
    ASSERT_EQ(run([&](WorkspaceRules& r) { return r.answer_invite(who, id, true, now_); }).status, 200);
  }

  Json workspace_of(const Identity& who) {
    auto list = run([&](WorkspaceRules& r) { return r.list_workspaces(who, now_); }).body["workspaces"];
    for (auto& ws : list)
      if (ws["id"] == kWs) return ws;
    // A null Json means kWs is not in the person's list.
    return nullptr;
  }

  static constexpr const char* kWs = "wsAcme01";
  std::unique_ptr<Store> store_;
  int64_t now_ = 1'700'000'000'000;
  Identity owner_ = person("owner");
  Identity editor_ = person("editor");
  Identity viewer_ = person("viewer");
  Identity stranger_ = person("stranger");
};

// The same on each store in turn: tests are TEST_P, the suite instantiated
// with SCRIBBIX_BOTH_STORES.
class StoreRulesFixture : public RulesFixture, public ::testing::WithParamInterface<StoreKind> {
 protected:
  std::unique_ptr<Store> open_store() override { return db_.open(); }
  // Built from the suite's parameter before SetUp runs.
  TestDatabase db_{GetParam()};
};

}  // namespace scribbix::service::testing
