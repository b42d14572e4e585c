/*
 * Tests the Bridge's message handling against a fake desktop that records each window action and
 * script it receives. BridgeTest builds the bridge with the token "secret", the built-in grants
 * and the default opener scope. send wraps a command and its arguments in a JSON message from the
 * window "main". The tests check that the token and the permission set gate commands, that window
 * and title-bar commands target the calling window, that events reach matching listeners, and how
 * deep links are stored and emitted. A last test checks the generated bridge page script.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/bridge.h"
#include "shell/page_scripts.h"

namespace shell {
namespace {

// Records what the bridge asks of the desktop.
class FakePlatform : public Platform {
 public:
  // Only "main" exists, so any other label counts as an unknown window.
  bool has_window(std::string_view label) const override { return label == "main"; }
  Status start_dragging(std::string_view label) override { return record("drag " + std::string(label)); }
  Status toggle_maximize(std::string_view label) override { return record("maximize " + std::string(label)); }
  Status close_window(std::string_view label) override { return record("close " + std::string(label)); }
  Status minimize(std::string_view label) override { return record("minimize " + std::string(label)); }
  // Returns a fixed title-bar state; the reply test checks its key order.
  nlohmann::ordered_json title_bar(std::string_view) override {
    return {{"buttonLayout", "close:"}, {"maximized", false}, {"fullscreen", false}, {"focused", true}};
  }
  // Answers only is_maximized; any other query gives null.
  nlohmann::ordered_json window_query(std::string_view, std::string_view query) override {
    if (query == "is_maximized") return false;
    return nullptr;
  }
  Status open_url(std::string_view url, std::string_view with_app) override {
    return record("open " + std::string(url) + (with_app.empty() ? "" : " with " + std::string(with_app)));
  }
  Status reveal_item_in_dir(std::string_view path) override { return record("reveal " + std::string(path)); }
  void run_script(std::string_view label, const std::string& script) override {
    scripts.push_back(std::string(label) + ": " + script);
  }
  Status record(std::string call) {
    calls.push_back(std::move(call));
    return {};
  }
  std::vector<std::string> calls;
  std::vector<std::string> scripts;
};

class BridgeTest : public ::testing::Test {
 protected:
  // config_ and platform_ are declared before bridge_, so they exist when it is built. The grants,
  // scope and version are set in the body, after bridge_ is constructed.
  BridgeTest() : bridge_(config_, platform_, "secret") {
    config_.permissions = PermissionSet(builtin_grants());
    config_.opener_scope = OpenerScope({"mailto:*", "tel:*", "http://*", "https://*"});
    config_.identity.version = "0.0.1";
  }
  CommandResult send(const std::string& cmd, Json args = Json::object(), std::string token = "secret") {
    Json message = {{"token", token}, {"cmd", cmd}, {"args", args}};
    return bridge_.handle_message("main", message.dump());
  }

  AppConfig config_;
  FakePlatform platform_;
  Bridge bridge_;
};

TEST_F(BridgeTest, AWrongOrMissingTokenReachesNothing) {
  // A wrong token, a missing token, text that is not JSON and a JSON array are each refused.
  for (const std::string& message : {
           std::string(R"({"token":"guess","cmd":"plugin:opener|open_url","args":{"url":"https://x.example"}})"),
           std::string(R"({"cmd":"plugin:opener|open_url","args":{"url":"https://x.example"}})"),
           std::string("not json"), std::string("[]")}) {
    CommandResult r = bridge_.handle_message("main", message);
    EXPECT_FALSE(r.ok) << message;
  }
  EXPECT_TRUE(platform_.calls.empty());
}

TEST_F(BridgeTest, CommandsOutsideThePermissionSetAreRefused) {
  CommandResult close = send("plugin:window|close", {{"label", "main"}});
  EXPECT_FALSE(close.ok);
  EXPECT_NE(close.error.find("not allowed"), std::string::npos);
  EXPECT_FALSE(send("plugin:shell|execute").ok);
  // Another window label gets nothing, even for granted commands.
  EXPECT_FALSE(bridge_.invoke("other", "plugin:event|listen", {{"event", "x"}, {"handler", 1}}).ok);
  EXPECT_TRUE(platform_.calls.empty());
}

TEST_F(BridgeTest, OpenerScopeAndRefusalText) {
  EXPECT_TRUE(send("plugin:opener|open_url", {{"url", "mailto:a@example.com"}}).ok);
  CommandResult file = send("plugin:opener|open_url", {{"url", "file:///etc/passwd"}});
  EXPECT_FALSE(file.ok);
  EXPECT_EQ(file.error, "Not allowed to open url file:///etc/passwd");
  EXPECT_EQ(file.reply(), R"({"err":"Not allowed to open url file:///etc/passwd"})");
  EXPECT_TRUE(send("plugin:opener|open_url", {{"url", "https://example.com/"}, {"with", "firefox"}}).ok);
  EXPECT_FALSE(send("plugin:opener|open_url", {{"url", 5}}).ok);
  // Only opens that pass the scope are recorded; the refused file URL and the non-string url leave
  // no call.
  EXPECT_EQ(platform_.calls, (std::vector<std::string>{"open mailto:a@example.com", "open https://example.com/ with firefox"}));
}

TEST_F(BridgeTest, WindowCommandsMeanTheCallingWindowWithoutALabel) {
  EXPECT_TRUE(send("plugin:window|start_dragging").ok);
  EXPECT_TRUE(send("plugin:window|toggle_maximize", {{"label", "main"}}).ok);
  // internal_toggle_maximize is recorded as a second maximize of the calling window.
  EXPECT_TRUE(send("plugin:window|internal_toggle_maximize").ok);
  // A named window must exist, so "ghost" is refused before any platform call.
  EXPECT_FALSE(send("plugin:window|start_dragging", {{"label", "ghost"}}).ok);
  CommandResult state = send("plugin:window|is_maximized");
  EXPECT_TRUE(state.ok);
  EXPECT_EQ(state.value, false);
  EXPECT_EQ(platform_.calls, (std::vector<std::string>{"drag main", "maximize main", "maximize main"}));
}

// The page's own title bar acts on the window it is in, whatever it names.
TEST_F(BridgeTest, TitleBarButtonsActOnTheCallingWindow) {
  CommandResult state = send("plugin:title-bar|state");
  ASSERT_TRUE(state.ok);
  EXPECT_EQ(state.reply(), R"({"ok":{"buttonLayout":"close:","maximized":false,"fullscreen":false,"focused":true}})");
  for (const char* command : {"plugin:title-bar|minimize", "plugin:title-bar|toggle_maximize", "plugin:title-bar|close"}) {
    // The label "ghost" is ignored and each button acts on "main".
    EXPECT_TRUE(send(command, {{"label", "ghost"}}).ok) << command;
  }
  EXPECT_FALSE(send("plugin:title-bar|set_layout").ok);
  EXPECT_FALSE(bridge_.invoke("other", "plugin:title-bar|close", Json::object()).ok);
  EXPECT_EQ(platform_.calls, (std::vector<std::string>{"minimize main", "maximize main", "close main"}));
}

TEST_F(BridgeTest, EventsReachMatchingListenersUntilUnlisten) {
  // Three listeners are registered: 7 for any target, 8 for windows labelled "main", and 9 on
  // another event. Emitting "note-saved" therefore runs two scripts.
  CommandResult any = send("plugin:event|listen", {{"event", "note-saved"}, {"target", {{"kind", "Any"}}}, {"handler", 7}});
  ASSERT_TRUE(any.ok);
  CommandResult labelled = send("plugin:event|listen",
                                {{"event", "note-saved"}, {"target", {{"kind", "AnyLabel"}, {"label", "main"}}}, {"handler", 8}});
  ASSERT_TRUE(labelled.ok);
  send("plugin:event|listen", {{"event", "other"}, {"target", {{"kind", "Any"}}}, {"handler", 9}});

  ASSERT_TRUE(send("plugin:event|emit", {{"event", "note-saved"}, {"payload", {{"z", 1}, {"a", 2}}}}).ok);
  ASSERT_EQ(platform_.scripts.size(), 2u);
  // Key order of the payload survives.
  EXPECT_NE(platform_.scripts[0].find(R"(deliver(7,{"event":"note-saved","id":1,"payload":{"z":1,"a":2}}))"),
            std::string::npos)
      << platform_.scripts[0];

  platform_.scripts.clear();
  // Targeting the label "elsewhere" runs no script in "main", not even for the Any listener 7.
  send("plugin:event|emit_to", {{"event", "note-saved"}, {"target", {{"kind", "AnyLabel"}, {"label", "elsewhere"}}}});
  EXPECT_TRUE(platform_.scripts.empty());

  // any.value is the id the listen call returned; after unlistening it, only handler 8 still
  // receives.
  ASSERT_TRUE(send("plugin:event|unlisten", {{"event", "note-saved"}, {"eventId", any.value}}).ok);
  send("plugin:event|emit", {{"event", "note-saved"}, {"payload", nullptr}});
  ASSERT_EQ(platform_.scripts.size(), 1u);
  EXPECT_NE(platform_.scripts[0].find("deliver(8,"), std::string::npos);

  // An event name with a space or '!', a handler given as a string, and an unknown target kind are
  // each refused.
  EXPECT_FALSE(send("plugin:event|listen", {{"event", "bad name!"}, {"handler", 1}}).ok);
  EXPECT_FALSE(send("plugin:event|listen", {{"event", "x"}, {"handler", "1"}}).ok);
  EXPECT_FALSE(send("plugin:event|listen", {{"event", "x"}, {"handler", 1}, {"target", {{"kind", "Nowhere"}}}}).ok);
}

TEST_F(BridgeTest, DeepLinksAreRememberedAndEmittedOnlyWhileRunning) {
  EXPECT_EQ(send("plugin:deep-link|get_current").value, nullptr);
  // Links given at start are what get_current returns afterwards.
  bridge_.deep_links({"scribbix://auth?state=1"}, /*at_start=*/true);
  EXPECT_EQ(send("plugin:deep-link|get_current").value, Json({"scribbix://auth?state=1"}));

  send("plugin:event|listen", {{"event", "deep-link://new-url"}, {"target", {{"kind", "Any"}}}, {"handler", 3}});
  EXPECT_TRUE(platform_.scripts.empty());  // the start URL is not an event
  // Later links are emitted as one event whose payload is the whole list, and they replace the
  // stored current links.
  bridge_.deep_links({"scribbix://auth?state=2", "scribbix://b"}, false);
  ASSERT_EQ(platform_.scripts.size(), 1u);
  EXPECT_NE(platform_.scripts[0].find(R"("payload":["scribbix://auth?state=2","scribbix://b"])"), std::string::npos);
  EXPECT_EQ(send("plugin:deep-link|get_current").value, Json({"scribbix://auth?state=2", "scribbix://b"}));

  // A reloaded page has no listeners any more.
  bridge_.page_loaded("main");
  // With no listeners left, this link runs no script, so the count stays at one.
  bridge_.deep_links({"scribbix://c"}, false);
  EXPECT_EQ(platform_.scripts.size(), 1u);
}

TEST(PageScripts, TheBridgeScriptCarriesItsValuesAsLiterals) {
  // The token holds a quote, to check that it is escaped inside the script's string literal.
  const std::string script = bridge_script("tok\"en", "velvo://localhost", "main");
  EXPECT_NE(script.find(R"(var token = "tok\"en";)"), std::string::npos);
  EXPECT_NE(script.find(R"(!== "velvo://localhost")"), std::string::npos);
  EXPECT_EQ(script.find('@'), std::string::npos);
  EXPECT_NE(random_token(), random_token());
  EXPECT_EQ(random_token().size(), 64u);
}

}  // namespace
}  // namespace shell
