/*
 * Checks WorkspaceRules on both stores through StoreRulesFixture: who may change, list or leave
 * the workspace kWs, and how invitations are made, answered, revoked and shown as notifications.
 * It also covers joining by email domain and which profiles a caller may look up. Each call goes
 * through run, which hands the rules to a lambda and returns its Outcome with status, body and
 * events. workspace_of gives an identity's view of kWs, null for someone outside. The fixture's
 * owner, editor and viewer belong to kWs, named Acme, while stranger belongs to nothing.
 */
#include <gtest/gtest.h>

#include "rules_fixture.h"

namespace scribbix::service {
namespace {

using testing::person;

class WorkspaceRulesTest : public testing::StoreRulesFixture {};
SCRIBBIX_BOTH_STORES(WorkspaceRulesTest);

TEST_P(WorkspaceRulesTest, OnlyOwnersChangeTheWorkspaceAndStrangersSeeNothing) {
  // member2 gets a profile through session before joining as an editor, so the remove member case
  // has someone to remove.
  run([&](auto& r) { return r.session(person("member2"), now_); });
  add_member(person("member2"), "editor");
  using Call = std::function<Outcome(WorkspaceRules&, const Identity&)>;
  struct Case {
    const char* what;
    Call call;
  };
  // Each case is tried by a stranger, who gets 404 as if the workspace did not exist, then by
  // viewer and editor, who get 403.
  const Case cases[] = {
      {"rename", [](auto& r, auto& who) { return r.patch_workspace(who, kWs, Json{{"name", "New"}}); }},
      {"vibe", [](auto& r, auto& who) {
         return r.patch_workspace(who, kWs, Json{{"vibe", Json{{"v", 1}, {"preset", "paper"}}}});
       }},
      {"member role", [](auto& r, auto& who) { return r.patch_member(who, kWs, "viewer", Json{{"role", "editor"}}); }},
      {"invite", [this](auto& r, auto& who) {
         return r.create_invite(who, Json{{"wsId", kWs}, {"email", "new@acme.test"}, {"role", "viewer"}}, now_);
       }},
      {"remove member", [](auto& r, auto& who) { return r.remove_member(who, kWs, "member2"); }},
      {"delete", [](auto& r, auto& who) { return r.delete_workspace(who, kWs); }},
  };
  for (auto& tc : cases) {
    EXPECT_EQ(run([&](auto& r) { return tc.call(r, stranger_); }).status, 404) << tc.what;
    EXPECT_EQ(run([&](auto& r) { return tc.call(r, viewer_); }).status, 403) << tc.what;
    EXPECT_EQ(run([&](auto& r) { return tc.call(r, editor_); }).status, 403) << tc.what;
  }
  // The owner runs the cases in order, so member2 is removed before the workspace is deleted,
  // after which the owner sees nothing.
  for (auto& tc : cases) {
    auto o = run([&](auto& r) { return tc.call(r, owner_); });
    EXPECT_TRUE(o.ok()) << tc.what << ": " << o.body.dump();
  }
  EXPECT_TRUE(workspace_of(owner_).is_null());
}

TEST_P(WorkspaceRulesTest, ListsMembersInvitesAndTheCallersRole) {
  run([&](auto& r) {
    return r.create_invite(owner_, Json{{"wsId", kWs}, {"email", "Later@Acme.test "}, {"role", "viewer"}}, now_);
  });
  auto ws = workspace_of(editor_);
  ASSERT_FALSE(ws.is_null());
  EXPECT_EQ(ws["role"], "editor");
  EXPECT_EQ(ws["owner_uid"], "owner");
  // No domain is set, and domain_join reads as the number 0, not false.
  EXPECT_EQ(ws["domain"], nullptr);
  EXPECT_EQ(ws["domain_join"], 0);
  // owner, editor and viewer, with the owner listed first.
  ASSERT_EQ(ws["members"].size(), 3u);
  EXPECT_EQ(ws["members"][0]["uid"], "owner");
  EXPECT_EQ(ws["members"][0]["display_name"], "Name of owner");
  ASSERT_EQ(ws["invites"].size(), 1u);
  EXPECT_EQ(ws["invites"][0]["email"], "later@acme.test");
  EXPECT_EQ(ws["invites"][0]["invited_by"], "owner");
  EXPECT_TRUE(workspace_of(stranger_).is_null());
}

TEST_P(WorkspaceRulesTest, AWorkspaceAlwaysKeepsAnOwner) {
  // Demoting or removing the only owner fails with last owner.
  EXPECT_EQ(run([&](auto& r) { return r.patch_member(owner_, kWs, "owner", Json{{"role", "editor"}}); }).body["error"],
            "last owner");
  EXPECT_EQ(run([&](auto& r) { return r.remove_member(owner_, kWs, "owner"); }).body["error"], "last owner");
  // Transferring ownership: promote, then step down.
  EXPECT_TRUE(run([&](auto& r) { return r.patch_member(owner_, kWs, "editor", Json{{"role", "owner"}}); }).ok());
  // With editor promoted, the first owner may step down to editor.
  EXPECT_TRUE(run([&](auto& r) { return r.patch_member(owner_, kWs, "owner", Json{{"role", "editor"}}); }).ok());
  EXPECT_EQ(workspace_of(owner_)["role"], "editor");
  // editor is now the sole owner and so cannot leave.
  EXPECT_EQ(run([&](auto& r) { return r.remove_member(editor_, kWs, "editor"); }).body["error"], "last owner");
  // Anyone may leave; the former owner now is an editor and may go.
  EXPECT_TRUE(run([&](auto& r) { return r.remove_member(viewer_, kWs, "viewer"); }).ok());
  EXPECT_TRUE(workspace_of(viewer_).is_null());
  // A role change for someone not in the workspace gives 404; an unknown role name gives 400.
  EXPECT_EQ(run([&](auto& r) { return r.patch_member(editor_, kWs, "nobody", Json{{"role", "viewer"}}); }).status, 404);
  EXPECT_EQ(run([&](auto& r) { return r.patch_member(editor_, kWs, "owner", Json{{"role", "admin"}}); }).status, 400);
}

TEST_P(WorkspaceRulesTest, InvitationsAreCheckedAgainstMembersAndOpenInvites) {
  auto invite = [&](const std::string& email, const std::string& role) {
    return run([&](auto& r) { return r.create_invite(owner_, Json{{"wsId", kWs}, {"email", email}, {"role", role}}, now_); });
  };
  // Addresses are matched case-insensitively, with surrounding spaces ignored, against both
  // members and open invites.
  EXPECT_EQ(invite("EDITOR@acme.test", "viewer").body["error"], "already a member");
  EXPECT_EQ(invite("new@acme.test", "viewer").status, 201);
  EXPECT_EQ(invite(" New@Acme.Test", "editor").body["error"], "already invited");
  // Malformed addresses, including one whose domain has no dot, are refused, as is the owner role.
  // A body without email and role is refused too.
  EXPECT_EQ(invite("not-an-address", "viewer").status, 400);
  EXPECT_EQ(invite("a@b", "viewer").status, 400);
  EXPECT_EQ(invite("other@acme.test", "owner").status, 400);
  EXPECT_EQ(run([&](auto& r) { return r.create_invite(owner_, Json{{"wsId", kWs}}, now_); }).status, 400);
}

TEST_P(WorkspaceRulesTest, InvitationLifecycle) {
  Identity newcomer = person("newcomer");
  // Invited before having an account.
  auto sent = run([&](auto& r) {
    return r.create_invite(owner_, Json{{"wsId", kWs}, {"email", "newcomer@acme.test"}, {"role", "viewer"}}, now_);
  });
  std::string invite_id = sent.body["id"];
  // newcomer first appears through session after the invite was sent, and the invite still reaches
  // the feed.
  run([&](auto& r) { return r.session(newcomer, now_); });
  auto feed = run([&](auto& r) { return r.list_notifications(newcomer); }).body["notifications"];
  ASSERT_EQ(feed.size(), 1u);
  EXPECT_EQ(feed[0]["kind"], "invite");
  EXPECT_EQ(feed[0]["actionable"], true);
  EXPECT_EQ(feed[0]["inviteRole"], "viewer");
  EXPECT_EQ(feed[0]["wsName"], "Acme");
  EXPECT_EQ(feed[0]["actorEmail"], "owner@acme.test");
  EXPECT_EQ(feed[0]["subjectId"], invite_id);
  EXPECT_EQ(feed[0]["read"], false);

  // Nobody else can answer it, not even with the address unverified.
  Identity unverified = person("newcomer", false);
  // Same email as newcomer but unverified and under another uid, so it can neither answer the
  // invite nor see it.
  unverified.uid = "impostor";
  // Both get 404, so the invite stays hidden rather than refused.
  EXPECT_EQ(run([&](auto& r) { return r.answer_invite(stranger_, invite_id, true, now_); }).status, 404);
  EXPECT_EQ(run([&](auto& r) { return r.answer_invite(unverified, invite_id, true, now_); }).status, 404);
  EXPECT_TRUE(run([&](auto& r) { return r.list_notifications(unverified); }).body["notifications"].empty());

  EXPECT_TRUE(run([&](auto& r) { return r.answer_invite(newcomer, invite_id, true, now_); }).ok());
  EXPECT_EQ(workspace_of(newcomer)["role"], "viewer");
  // Accepting again is a harmless retry; declining now is too late.
  EXPECT_TRUE(run([&](auto& r) { return r.answer_invite(newcomer, invite_id, true, now_); }).ok());
  // Once accepted, a decline answers 404.
  EXPECT_EQ(run([&](auto& r) { return r.answer_invite(newcomer, invite_id, false, now_); }).status, 404);

  feed = run([&](auto& r) { return r.list_notifications(newcomer); }).body["notifications"];
  // After acceptance the entry stays in the feed but is no longer actionable, and the owner's
  // newest entry is invite_accepted.
  EXPECT_EQ(feed[0]["actionable"], false);
  EXPECT_EQ(feed[0]["inviteStatus"], "accepted");
  auto owner_feed = run([&](auto& r) { return r.list_notifications(owner_); }).body["notifications"];
  ASSERT_FALSE(owner_feed.empty());
  EXPECT_EQ(owner_feed[0]["kind"], "invite_accepted");
  EXPECT_EQ(owner_feed[0]["actorEmail"], "newcomer@acme.test");
  EXPECT_EQ(owner_feed[0]["actionable"], false);

  // Mark read: only one's own notifications.
  EXPECT_TRUE(run([&](auto& r) { return r.mark_read(stranger_, Json{{"ids", Json::array({owner_feed[0]["id"]})}}); }).ok());
  // The stranger's call succeeded yet changed nothing in the owner's feed.
  EXPECT_EQ(run([&](auto& r) { return r.list_notifications(owner_); }).body["notifications"][0]["read"], false);
  // An empty ids array marks every one of the caller's notifications read.
  EXPECT_TRUE(run([&](auto& r) { return r.mark_read(owner_, Json{{"ids", Json::array()}}); }).ok());
  auto all_read = run([&](auto& r) { return r.list_notifications(owner_); }).body["notifications"];
  for (auto& n : all_read) EXPECT_EQ(n["read"], true);
  // ids must be an array; the string all is refused with 400.
  EXPECT_EQ(run([&](auto& r) { return r.mark_read(owner_, Json{{"ids", "all"}}); }).status, 400);
}

TEST_P(WorkspaceRulesTest, RevokedAndDeclinedInvitationsAreNoLongerActionable) {
  Identity a = person("alpha"), b = person("beta");
  auto invite = [&](const Identity& who) {
    return run([&](auto& r) {
             return r.create_invite(owner_, Json{{"wsId", kWs}, {"email", who.email}, {"role", "editor"}}, now_);
           })
        .body["id"]
        .get<std::string>();
  };
  // Two editor invites, one for alpha and one for beta.
  std::string ia = invite(a), ib = invite(b);
  // Only owners revoke; a second revoke, or answering a revoked invite, gives 404.
  EXPECT_EQ(run([&](auto& r) { return r.revoke_invite(editor_, ia, now_); }).status, 403);
  EXPECT_TRUE(run([&](auto& r) { return r.revoke_invite(owner_, ia, now_); }).ok());
  EXPECT_EQ(run([&](auto& r) { return r.revoke_invite(owner_, ia, now_); }).status, 404);
  EXPECT_EQ(run([&](auto& r) { return r.answer_invite(a, ia, true, now_); }).status, 404);
  auto fa = run([&](auto& r) { return r.list_notifications(a); }).body["notifications"];
  EXPECT_EQ(fa[0]["actionable"], false);
  // The invitee's entry stays in the feed with status revoked.
  EXPECT_EQ(fa[0]["inviteStatus"], "revoked");

  // Declining succeeds and leaves beta outside, and the owner's newest notification becomes
  // invite_declined.
  EXPECT_TRUE(run([&](auto& r) { return r.answer_invite(b, ib, false, now_); }).ok());
  EXPECT_TRUE(workspace_of(b).is_null());
  auto fb = run([&](auto& r) { return r.list_notifications(b); }).body["notifications"];
  EXPECT_EQ(fb[0]["inviteStatus"], "declined");
  EXPECT_EQ(run([&](auto& r) { return r.list_notifications(owner_); }).body["notifications"][0]["kind"], "invite_declined");
  // A revoked address may be invited again.
  EXPECT_EQ(run([&](auto& r) {
              return r.create_invite(owner_, Json{{"wsId", kWs}, {"email", a.email}, {"role", "viewer"}}, now_);
            }).status,
            201);
}

TEST_P(WorkspaceRulesTest, DomainJoin) {
  Identity founder = person("founder");
  founder.email = "founder@corp.test";
  auto create = [&](const Json& body) { return run([&](auto& r) { return r.create_workspace(founder, body, now_); }); };
  // A public mail domain, a domain other than the founder's own, and a malformed one are refused.
  // @Corp.test is accepted and later reads as corp.test.
  EXPECT_EQ(create(Json{{"id", "wsCorp01"}, {"name", "Corp"}, {"domain", "gmail.com"}}).status, 400);
  EXPECT_EQ(create(Json{{"id", "wsCorp01"}, {"name", "Corp"}, {"domain", "other.test"}}).status, 400);
  EXPECT_EQ(create(Json{{"id", "wsCorp01"}, {"name", "Corp"}, {"domain", "not a domain"}}).status, 400);
  EXPECT_EQ(create(Json{{"id", "wsCorp01"}, {"name", "Corp"}, {"domain", "@Corp.test"}}).status, 201);

  Identity colleague = person("colleague");
  colleague.email = "colleague@corp.test";
  Identity unverified = colleague;
  unverified.uid = "unverified";
  unverified.email_verified = false;
  // Off until an owner turns it on.
  EXPECT_TRUE(run([&](auto& r) { return r.list_workspaces(colleague, now_); }).body["workspaces"].empty());
  // Only a workspace with a domain can turn domainJoin on; kWs has none, so the same patch there
  // gives 400.
  EXPECT_TRUE(run([&](auto& r) { return r.patch_workspace(founder, "wsCorp01", Json{{"domainJoin", true}}); }).ok());
  EXPECT_EQ(run([&](auto& r) { return r.patch_workspace(owner_, kWs, Json{{"domainJoin", true}}); }).status, 400);

  auto list = run([&](auto& r) { return r.list_workspaces(colleague, now_); }).body["workspaces"];
  ASSERT_EQ(list.size(), 1u);
  // A verified colleague from corp.test sees the workspace with role editor without an invitation;
  // the unverified twin does not.
  EXPECT_EQ(list[0]["role"], "editor");
  EXPECT_EQ(list[0]["domain"], "corp.test");
  EXPECT_EQ(list[0]["domain_join"], 1);
  EXPECT_TRUE(run([&](auto& r) { return r.list_workspaces(unverified, now_); }).body["workspaces"].empty());
  // Someone removed stays out.
  EXPECT_TRUE(run([&](auto& r) { return r.remove_member(founder, "wsCorp01", "colleague"); }).ok());
  // After removal the colleague is not let back in through the domain.
  EXPECT_TRUE(run([&](auto& r) { return r.list_workspaces(colleague, now_); }).body["workspaces"].empty());
}

TEST_P(WorkspaceRulesTest, CreateValidatesAndRetriesAreHarmless) {
  // A short id, a blank or missing name, a non-object body and a name of 101 characters are all
  // refused.
  EXPECT_EQ(run([&](auto& r) { return r.create_workspace(owner_, Json{{"id", "short"}, {"name", "X"}}, now_); }).status, 400);
  EXPECT_EQ(run([&](auto& r) { return r.create_workspace(owner_, Json{{"id", "wsNew001"}, {"name", "  "}}, now_); }).status, 400);
  EXPECT_EQ(run([&](auto& r) { return r.create_workspace(owner_, Json{{"id", "wsNew001"}}, now_); }).status, 400);
  EXPECT_EQ(run([&](auto& r) { return r.create_workspace(owner_, Json::array(), now_); }).status, 400);
  EXPECT_EQ(run([&](auto& r) {
              return r.create_workspace(owner_, Json{{"id", "wsNew001"}, {"name", std::string(101, 'x')}}, now_);
            }).status,
            400);
  // Recreating an existing id is harmless for its owner and leaves the name Acme; another member
  // gets 409.
  EXPECT_EQ(run([&](auto& r) { return r.create_workspace(owner_, Json{{"id", kWs}, {"name", "Again"}}, now_); }).status, 200);
  EXPECT_EQ(run([&](auto& r) { return r.create_workspace(editor_, Json{{"id", kWs}, {"name", "Mine"}}, now_); }).status, 409);
  EXPECT_EQ(workspace_of(owner_)["name"], "Acme");
}

TEST_P(WorkspaceRulesTest, VibeIsValidatedAndPushed) {
  // The radius is normalised to 3.5 both in the pushed wsMeta event, where vibe travels as a JSON
  // string, and in storage.
  auto o = run([&](auto& r) {
    return r.patch_workspace(owner_, kWs, Json{{"vibe", Json::parse(R"({"v":1,"preset":"paper","tune":{"radius":3.3}})")}});
  });
  ASSERT_TRUE(o.ok());
  ASSERT_EQ(o.events.size(), 1u);
  EXPECT_EQ(o.events[0].payload.dump(), R"({"t":"wsMeta","vibe":"{\"v\":1,\"preset\":\"paper\",\"tune\":{\"radius\":3.5}}"})");
  EXPECT_EQ(workspace_of(owner_)["vibe"], R"({"v":1,"preset":"paper","tune":{"radius":3.5}})");
  // An invalid vibe gives 400, null clears it and pushes a null vibe, and an empty patch gives
  // 400.
  EXPECT_EQ(run([&](auto& r) { return r.patch_workspace(owner_, kWs, Json{{"vibe", Json{{"v", 2}}}}); }).status, 400);
  o = run([&](auto& r) { return r.patch_workspace(owner_, kWs, Json{{"vibe", nullptr}}); });
  EXPECT_EQ(o.events.at(0).payload["vibe"], nullptr);
  EXPECT_EQ(workspace_of(owner_)["vibe"], nullptr);
  EXPECT_EQ(run([&](auto& r) { return r.patch_workspace(owner_, kWs, Json::object()); }).status, 400);
}

TEST_P(WorkspaceRulesTest, ProfilesAreVisibleOnlyToPeopleWhoShareSomething) {
  auto lookup = [&](const Identity& who, std::vector<std::string> keys) {
    return run([&](auto& r) { return r.lookup_profiles(who, keys); });
  };
  // Keys carry a uid: or email: prefix. Profiles of people sharing a workspace come back, unknown
  // or unrelated ones come back as null, and a key with neither prefix is left out.
  auto seen = lookup(editor_, {"uid:owner", "email:viewer@acme.test", "uid:stranger", "uid:ghost", "bogus"}).body["profiles"];
  EXPECT_EQ(seen["uid:owner"]["name"], "Name of owner");
  EXPECT_EQ(seen["uid:owner"]["email"], "owner@acme.test");
  EXPECT_EQ(seen["uid:owner"]["uid"], "owner");
  EXPECT_EQ(seen["email:viewer@acme.test"]["uid"], "viewer");
  EXPECT_EQ(seen["uid:stranger"], nullptr);
  EXPECT_EQ(seen["uid:ghost"], nullptr);
  EXPECT_FALSE(seen.contains("bogus"));
  EXPECT_EQ(lookup(stranger_, {"uid:owner"}).body["profiles"]["uid:owner"], nullptr);
  // A caller always sees their own profile.
  EXPECT_EQ(lookup(stranger_, {"uid:stranger"}).body["profiles"]["uid:stranger"]["name"], "Name of stranger");
  // An invitation links the invitee to the inviter.
  run([&](auto& r) { return r.create_invite(owner_, Json{{"wsId", kWs}, {"email", stranger_.email}, {"role", "viewer"}}, now_); });
  // Once the invite exists, stranger and owner see each other's profiles.
  EXPECT_EQ(lookup(stranger_, {"uid:owner"}).body["profiles"]["uid:owner"]["uid"], "owner");
  EXPECT_EQ(lookup(owner_, {"email:stranger@acme.test"}).body["profiles"]["email:stranger@acme.test"]["uid"], "stranger");
  // A lookup of 101 keys is refused with 400.
  std::vector<std::string> many(101, "uid:owner");
  EXPECT_EQ(lookup(owner_, many).status, 400);
}

}  // namespace
}  // namespace scribbix::service
