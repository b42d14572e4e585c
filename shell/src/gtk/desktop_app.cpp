/*
 * Runs the GTK application that hosts the web views. DesktopApp implements Platform for the Bridge
 * and owns the GtkApplication, the shared WebKit context and the windows, keyed by label. run
 * initialises GTK, registers the single-instance application and blocks in g_application_run.
 * Every launch, including later ones forwarded from a second process, reaches on_command_line: the
 * first call creates the context and windows through start, and later calls pass deep links to the
 * bridge and raise the windows. A destroyed window leaves the map at once and is deleted on idle.
 */
#include "gtk/desktop_app.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <webkit2/webkit2.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gtk/main_window.h"
#include "gtk/save_dialog.h"
#include "gtk/scheme_handler.h"
#include "gtk/scheme_registration.h"
#include "gtk/system_opener.h"
#include "shell/bridge.h"
#include "shell/run.h"

namespace shell::gtk {

namespace {

class DesktopApp final : public Platform {
 public:
  // The Bridge gets this object as its Platform plus a token from random_token(). It is built
  // before any window exists.
  explicit DesktopApp(const AppConfig& config) : config_(config), bridge_(config, *this, random_token()) {}

  int run(int argc, char** argv) {
    // The desktop entry names the program "scribbix"; windows carry that class.
    g_set_prgname(config_.identity.product_name.c_str());
    g_set_application_name(config_.identity.product_name.c_str());
    // gtk_init_check fails when no display can be opened. The fatal message then shows the DISPLAY
    // value, or says that it is unset.
    if (!gtk_init_check(nullptr, nullptr)) {
      const char* display = g_getenv("DISPLAY");
      const std::string message = std::string("error while running the application: cannot open display ") +
                                  (display ? display : "(DISPLAY is not set)");
      fatal(message.c_str());
    }
    // G_APPLICATION_HANDLES_COMMAND_LINE routes every launch's arguments to the command-line
    // signal in the primary instance.
    app_ = gtk_application_new(config_.identity.identifier.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
    g_signal_connect(app_, "startup", G_CALLBACK(on_startup), this);
    g_signal_connect(app_, "command-line", G_CALLBACK(on_command_line), this);
    // Registration is where a second start finds the running one. (Without
    // a session bus it succeeds as a lone instance; an error means the app
    // cannot tell whether it is the first.)
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(app_), nullptr, &error)) {
      const std::string message = std::string("error while running the application: ") + (error ? error->message : "registration failed");
      g_clear_error(&error);
      fatal(message.c_str());
    }
    // Ctrl-C in a terminal, or `make run` stopping: close the window the
    // ordinary way so the web view's storage is shut down in order.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
      // The source stays installed, so a repeated signal asks to quit again. Quitting makes
      // g_application_run return.
      g_unix_signal_add(signal, [](gpointer app) -> gboolean {
        g_application_quit(G_APPLICATION(app));
        return G_SOURCE_CONTINUE;
      }, app_);
    }
    const int status = g_application_run(G_APPLICATION(app_), argc, argv);
    // After the loop, windows are destroyed first, then the shared web context, then the
    // application reference taken by gtk_application_new.
    windows_.clear();
    g_clear_object(&context_);
    g_object_unref(app_);
    return status;
  }

  // Platform
  bool has_window(std::string_view label) const override { return find(label) != nullptr; }
  // These calls expect a label that exists, since find returns nullptr for an unknown one.
  Status start_dragging(std::string_view label) override { return find(label)->start_dragging(); }
  Status toggle_maximize(std::string_view label) override { return find(label)->toggle_maximize(); }
  Status close_window(std::string_view label) override {
    // Closes as a user would, so the destroy handler then removes the window from windows_.
    gtk_window_close(find(label)->window());
    return {};
  }
  Status minimize(std::string_view label) override { return find(label)->minimize(); }
  nlohmann::ordered_json title_bar(std::string_view label) override { return find(label)->title_bar(); }
  nlohmann::ordered_json window_query(std::string_view label, std::string_view query) override {
    return find(label)->query(query);
  }
  Status open_url(std::string_view url, std::string_view with_app) override { return open_with_desktop(url, with_app); }
  Status reveal_item_in_dir(std::string_view path) override { return reveal_in_file_manager(path); }
  Status choose_save_path(std::string_view label, std::string_view suggested_name, std::string& path) override {
    MainWindow* window = find(label);
    // An unknown label still opens the dialog, only without a parent window.
    return gtk::choose_save_path(window ? window->window() : nullptr, suggested_name, path);
  }
  void run_script(std::string_view label, const std::string& script) override {
    // A script for a missing window is dropped.
    if (MainWindow* window = find(label)) window->run_script(script);
  }

 private:
  // Returns nullptr for an unknown label. The map's key type needs a std::string, so the label is
  // copied for the lookup.
  MainWindow* find(std::string_view label) const {
    auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second.get();
  }

  // Runs in the primary instance when it registers, before any command-line signal.
  static void on_startup(GApplication* app, gpointer data) {
    auto* self = static_cast<DesktopApp*>(data);
    self->install_shortcuts(GTK_APPLICATION(app));
  }

  // Every invocation lands here in the running instance: the first one
  // creates the window; later ones (a second start, or the desktop opening a
  // "scribbix:" URL) bring their URLs to it.
  static int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data) {
    auto* self = static_cast<DesktopApp*>(data);
    int argc = 0;
    char** argv = g_application_command_line_get_arguments(command_line, &argc);
    std::vector<std::string> urls;
    bool automation = false;
    // Starts at 1 to skip the program name. "--automation" sets a flag, deep links are collected,
    // and every other argument is ignored.
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      if (arg == "--automation") {
        automation = true;
      } else if (self->is_deep_link(arg)) {
        urls.push_back(arg);
      }
    }
    g_strfreev(argv);
    // Only the first invocation's "--automation" counts, because start reads automation_ once
    // while it creates the context and windows.
    const bool first = !self->started_;
    if (first) {
      self->started_ = true;
      self->automation_ = automation;
      self->start();
    }
    // The bridge gets the deep links on every invocation, even an empty list; first tells it
    // whether the windows were just created.
    self->bridge_.deep_links(urls, first);
    if (!first) {
      // A later launch raises every window, so the running app comes to the front.
      for (auto& [label, window] : self->windows_) gtk_window_present(window->window());
    }
    return 0;
  }

  bool is_deep_link(const std::string& arg) const {
    const std::size_t colon = arg.find(':');
    if (colon == std::string::npos) return false;
    const std::string scheme = g_ascii_strdown(arg.substr(0, colon).c_str(), -1);
    for (const std::string& s : config_.deep_link_schemes) {
      if (s == scheme) return true;
    }
    return false;
  }

  void start() {
    register_url_schemes(config_);

    // The web view's storage (local storage, IndexedDB) lives in the user's
    // data directory and is kept between runs.
    const std::string& id = config_.identity.identifier;
    // Both directories are named after the identity's identifier, under the user data and cache
    // directories.
    char* data_dir = g_build_filename(g_get_user_data_dir(), id.c_str(), nullptr);
    char* cache_dir = g_build_filename(g_get_user_cache_dir(), id.c_str(), nullptr);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir,
                                                                     "base-cache-directory", cache_dir, nullptr);
    g_free(data_dir);
    g_free(cache_dir);
    // One context serves every window, so storage and the app scheme are shared. The local
    // reference to the data manager is dropped once the context holds it.
    context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    // Registered before the windows below load their start pages.
    register_app_scheme(context_, *config_.site);
    if (automation_) {
      // Automation is allowed only when the first launch passed "--automation".
      webkit_web_context_set_automation_allowed(context_, TRUE);
      g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
    }

    for (const WindowConfig& window : config_.windows) {
      // Windows whose create flag is false are skipped.
      if (!window.create) continue;
      auto created = std::make_unique<MainWindow>(app_, context_, config_, window, bridge_, automation_);
      // A web view that fails to be created ends the whole start.
      if (!created->web_view()) fatal("Failed to setup app: the web view could not be created");
      // The destroy handler finds this window again through the label stored on the GtkWindow.
      g_signal_connect(created->window(), "destroy", G_CALLBACK(on_window_destroyed), this);
      created->load_start_page();
      windows_.emplace(window.label, std::move(created));
    }
  }

  static void on_window_destroyed(GtkWidget* widget, gpointer data) {
    auto* self = static_cast<DesktopApp*>(data);
    // The label string belongs to the MainWindow, which is released rather than deleted below, so
    // the pointer stays usable here.
    const char* label = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "scribbix-label"));
    if (!label) return;
    // The window object goes later, outside the signal handler of its widget.
    auto it = self->windows_.find(label);
    if (it == self->windows_.end()) return;
    // After the erase, find no longer sees this window. The idle callback then owns the MainWindow
    // and deletes it.
    auto* doomed = it->second.release();
    self->windows_.erase(it);
    g_idle_add([](gpointer p) -> gboolean {
      delete static_cast<MainWindow*>(p);
      return G_SOURCE_REMOVE;
    }, doomed);
  }

  // A WebDriver session drives the main window's web view.
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* self = static_cast<DesktopApp*>(data);
    // The session reports the product name and version 0.0.1 to the WebDriver client.
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->config_.identity.product_name.c_str());
    webkit_application_info_set_version(info, 0, 0, 1);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), self);
  }

  // Each session gets the existing main window's web view instead of a new one, or nullptr when
  // there is no main window.
  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    auto* self = static_cast<DesktopApp*>(data);
    MainWindow* main = self->find("main");
    return main ? main->web_view() : nullptr;
  }

  // The window has no menu bar (the page draws the title bar); the actions
  // and their shortcuts stay: quit here, the editing and window actions on
  // the window (MainWindow). The page sees each key first.
  void install_shortcuts(GtkApplication* app) {
    // Only app.quit lives on the application. The win.* actions named below come from
    // MainWindow::install_actions.
    GSimpleAction* quit = g_simple_action_new("quit", nullptr);
    g_signal_connect(quit, "activate",
                     G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer a) { g_application_quit(G_APPLICATION(a)); }), app);
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(quit));
    g_object_unref(quit);

    struct Accel {
      const char* action;
      const char* keys[3];
    };
    // Each keys list ends with nullptr, as gtk_application_set_accels_for_action requires. The
    // arrays have room for two accelerators plus the terminator, which redo uses.
    static constexpr Accel kAccels[] = {
        {"app.quit", {"<Primary>q", nullptr}},
        {"win.close", {"<Primary>w", nullptr}},
        {"win.undo", {"<Primary>z", nullptr}},
        {"win.redo", {"<Primary><Shift>z", "<Primary>y", nullptr}},
        {"win.cut", {"<Primary>x", nullptr}},
        {"win.copy", {"<Primary>c", nullptr}},
        {"win.paste", {"<Primary>v", nullptr}},
        {"win.select-all", {"<Primary>a", nullptr}},
        {"win.fullscreen", {"F11", nullptr}},
        {"win.minimize", {"<Primary>m", nullptr}},
    };
    for (const Accel& a : kAccels) gtk_application_set_accels_for_action(app, a.action, a.keys);
  }

  const AppConfig& config_;
  Bridge bridge_;
  GtkApplication* app_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  std::map<std::string, std::unique_ptr<MainWindow>> windows_;
  bool started_ = false;
  bool automation_ = false;
};

}  // namespace

// Blocks until the application exits and returns its status. DesktopApp keeps a reference to
// config, so config must outlive this call.
int run_desktop_app(const AppConfig& config, int argc, char** argv) {
  DesktopApp app(config);
  return app.run(argc, argv);
}

}  // namespace shell::gtk
