// One window holding a web view on the app origin, with the page scripts,
// the script message handler of the command bridge and window dragging.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "shell/bridge.h"
#include "shell/config.h"

namespace shell::gtk {

class MainWindow {
 public:
  MainWindow(GtkApplication* app, WebKitWebContext* context, const AppConfig& config, const WindowConfig& window,
             Bridge& bridge, bool automation);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  const std::string& label() const { return label_; }
  GtkWindow* window() const { return window_; }
  WebKitWebView* web_view() const { return web_view_; }

  void load_start_page();
  Status start_dragging();
  Status toggle_maximize();
  Status minimize();
  nlohmann::ordered_json title_bar() const;
  void run_script(const std::string& script);
  nlohmann::ordered_json query(std::string_view what) const;

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
  static void on_close(WebKitWebView*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static gboolean on_edge_press(GtkWidget* edge, GdkEventButton* event, gpointer self);
  void install_actions(GtkApplication* app);
  GtkWidget* with_resize_edges(GtkWidget* content);
  // Tells the page of a changed title bar state (once per change).
  void title_bar_changed();

  const AppConfig& config_;
  const WindowConfig& window_config_;
  Bridge& bridge_;
  std::string label_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* web_view_ = nullptr;
  // The last primary-button press on the page: where a drag starts from.
  struct Press {
    bool valid = false;
    guint button = 0;
    gdouble x_root = 0, y_root = 0;
    guint32 time = 0;
  } press_;
  // Without system decorations: the page draws the title bar, and thin
  // strips along the window's border resize it.
  bool page_title_bar_ = false;
  std::vector<GtkWidget*> resize_edges_;
  GtkSettings* settings_ = nullptr;
  gulong layout_handler_ = 0;
  nlohmann::ordered_json last_title_bar_;
};

}  // namespace shell::gtk
