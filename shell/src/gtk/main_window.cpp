#include "gtk/main_window.h"

#include <string>

#include "gtk/system_opener.h"
#include "shell/page_scripts.h"

namespace shell::gtk {

namespace {

void add_script(WebKitUserContentManager* content, const std::string& source) {
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

GdkPixbuf* icon_pixbuf(const Icon& icon) {
  // The pixbuf borrows the configuration's pixels, which live as long as the process.
  return gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                  icon.width * 4, nullptr, nullptr);
}

}  // namespace

MainWindow::MainWindow(GtkApplication* app, WebKitWebContext* context, const AppConfig& config,
                       const WindowConfig& window, Bridge& bridge, bool automation)
    : config_(config), window_config_(window), bridge_(bridge), label_(window.label) {
  window_ = GTK_WINDOW(gtk_application_window_new(app));
  gtk_window_set_title(window_, window.title.c_str());
  // The sizes are the page's: the menu bar (which macOS keeps out of the
  // window) comes on top of them, so the window holds its own to measure it.
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window_), FALSE);
  GMenuModel* model = gtk_application_get_menubar(app);
  GtkWidget* menu_bar_widget = model ? gtk_menu_bar_new_from_model(model) : nullptr;
  gtk_window_set_resizable(window_, window.resizable);
  gtk_window_set_decorated(window_, window.decorations);
  gtk_window_set_deletable(window_, window.closable);
  if (!config.window_icon.rgba.empty()) {
    GdkPixbuf* icon = icon_pixbuf(config.window_icon);
    gtk_window_set_icon(window_, icon);
    g_object_unref(icon);
  }
  g_object_set_data(G_OBJECT(window_), "scribbix-label", const_cast<char*>(label_.c_str()));

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  add_script(content, bridge_script(bridge.token(), page_origin(config), label_));
  add_script(content, drag_region_script());
  add_script(content, link_click_script());
  const std::string handler(kMessageHandler);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(), nullptr);
  g_signal_connect(content, ("script-message-with-reply-received::" + handler).c_str(), G_CALLBACK(on_message), this);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, config.dev_url.has_value());

  web_view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                           "settings", settings, "is-controlled-by-automation", automation, nullptr));
  g_object_unref(settings);
  g_object_unref(content);

  g_signal_connect(web_view_, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(web_view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(web_view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(web_view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(web_view_, "close", G_CALLBACK(on_close), this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key_press), this);

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  if (menu_bar_widget) gtk_box_pack_start(GTK_BOX(column), menu_bar_widget, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(web_view_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), column);
  // Measured once it belongs to the window (its style comes from there).
  int menu_bar = 0;
  if (menu_bar_widget) {
    gtk_widget_show_all(menu_bar_widget);
    gtk_widget_get_preferred_height(menu_bar_widget, nullptr, &menu_bar);
  }
  gtk_window_set_default_size(window_, window.width, window.height + menu_bar);
  GdkGeometry hints{};
  hints.min_width = window.min_width;
  hints.min_height = window.min_height + menu_bar;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  install_actions(app);
  if (window.maximized) gtk_window_maximize(window_);
  if (window.fullscreen) gtk_window_fullscreen(window_);
  if (window.visible) gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_widget_grab_focus(GTK_WIDGET(web_view_));
}

void MainWindow::load_start_page() { webkit_web_view_load_uri(web_view_, start_url(config_, window_config_).c_str()); }

gboolean MainWindow::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  std::string message;
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    message = text;
    g_free(text);
  }
  // The reply is a JSON string: objects handed back to the page lose their key order.
  const std::string answer = self->bridge_.handle_message(self->label_, message).reply();
  JSCValue* result = jsc_value_new_string(jsc_value_get_context(value), answer.c_str());
  webkit_script_message_reply_return_value(reply, result);
  g_object_unref(result);
  return TRUE;
}

gboolean MainWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) {
    self->press_ = {true, event->button, event->x_root, event->y_root, event->time};
  }
  return FALSE;
}

// The page sees every key first, as on the system the app was designed for;
// only keys it leaves alone reach the menu's shortcuts. (WebKit hands an
// unhandled key back to the window once the page has seen it.) The window's
// own handler must not run after this: it would give the returned key to the
// web view again, which sends it to the page again, over and over.
gboolean MainWindow::on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer) {
  GtkWindow* window = GTK_WINDOW(widget);
  if (!gtk_window_propagate_key_event(window, event)) gtk_window_activate_key(window, event);
  return TRUE;
}

void MainWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  // A new document has no listeners; drop those of the old one.
  if (event == WEBKIT_LOAD_COMMITTED) self->bridge_.page_loaded(self->label_);
}

gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A file dropped on the page that the page does not take would replace the
  // app with the file; keep the app.
  if (uri && g_str_has_prefix(uri, "file:")) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// window.open and links the link-click script did not take: no second
// window exists in this app, so web addresses go to the system browser.
GtkWidget* MainWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri && self->config_.opener_scope.allows(uri) && webkit_navigation_action_is_user_gesture(action)) {
    open_with_desktop(uri, "");
  }
  return nullptr;
}

void MainWindow::on_close(WebKitWebView*, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  gtk_widget_destroy(GTK_WIDGET(self->window_));
}

Status MainWindow::start_dragging() {
  // Only while the press that asked for it is still held: a late command
  // must not glue the window to a released pointer.
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window_)));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  GdkModifierType mask{};
  if (pointer) {
    gdk_window_get_device_position(gtk_widget_get_window(GTK_WIDGET(window_)), pointer, nullptr, nullptr, &mask);
  }
  if (!press_.valid || !(mask & GDK_BUTTON1_MASK)) return Status::failure("no mouse button is held");
  gtk_window_begin_move_drag(window_, static_cast<gint>(press_.button), static_cast<gint>(press_.x_root),
                             static_cast<gint>(press_.y_root), press_.time);
  return {};
}

Status MainWindow::toggle_maximize() {
  if (!window_config_.maximizable || !window_config_.resizable) return Status::failure("the window cannot be maximised");
  if (gtk_window_is_maximized(window_)) {
    gtk_window_unmaximize(window_);
  } else {
    gtk_window_maximize(window_);
  }
  return {};
}

void MainWindow::run_script(const std::string& script) {
  webkit_web_view_evaluate_javascript(web_view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

nlohmann::ordered_json MainWindow::query(std::string_view what) const {
  using Json = nlohmann::ordered_json;
  GtkWidget* widget = GTK_WIDGET(window_);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  const int scale = gtk_widget_get_scale_factor(widget);
  if (what == "is_maximized") return gtk_window_is_maximized(window_) != FALSE;
  if (what == "is_focused") return gtk_window_is_active(window_) != FALSE;
  if (what == "is_visible") return gtk_widget_get_visible(widget) != FALSE;
  if (what == "is_fullscreen") return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  if (what == "is_resizable") return gtk_window_get_resizable(window_) != FALSE;
  if (what == "is_decorated") return gtk_window_get_decorated(window_) != FALSE;
  if (what == "title") return std::string(gtk_window_get_title(window_) ? gtk_window_get_title(window_) : "");
  if (what == "scale_factor") return static_cast<double>(scale);
  if (what == "inner_size") {
    // Physical pixels, as the page's API expects.
    const int w = gtk_widget_get_allocated_width(GTK_WIDGET(web_view_));
    const int h = gtk_widget_get_allocated_height(GTK_WIDGET(web_view_));
    return Json{{"width", w * scale}, {"height", h * scale}};
  }
  if (what == "outer_size") {
    GdkRectangle frame{};
    if (gdk) gdk_window_get_frame_extents(gdk, &frame);
    return Json{{"width", frame.width * scale}, {"height", frame.height * scale}};
  }
  return nullptr;
}

void MainWindow::install_actions(GtkApplication*) {
  struct Editing {
    const char* action;
    const char* command;
  };
  static constexpr Editing kEditing[] = {
      {"undo", WEBKIT_EDITING_COMMAND_UNDO}, {"redo", WEBKIT_EDITING_COMMAND_REDO},
      {"cut", WEBKIT_EDITING_COMMAND_CUT},   {"copy", WEBKIT_EDITING_COMMAND_COPY},
      {"paste", WEBKIT_EDITING_COMMAND_PASTE}, {"select-all", WEBKIT_EDITING_COMMAND_SELECT_ALL},
  };
  for (const Editing& e : kEditing) {
    GSimpleAction* action = g_simple_action_new(e.action, nullptr);
    g_object_set_data(G_OBJECT(action), "command", const_cast<char*>(e.command));
    g_signal_connect(action, "activate", G_CALLBACK(+[](GSimpleAction* a, GVariant*, gpointer view) {
                       const char* command = static_cast<const char*>(g_object_get_data(G_OBJECT(a), "command"));
                       webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(view), command);
                     }),
                     web_view_);
    g_action_map_add_action(G_ACTION_MAP(window_), G_ACTION(action));
    g_object_unref(action);
  }

  auto add = [this](const char* name, GCallback callback) {
    GSimpleAction* action = g_simple_action_new(name, nullptr);
    g_signal_connect(action, "activate", callback, this);
    g_action_map_add_action(G_ACTION_MAP(window_), G_ACTION(action));
    g_object_unref(action);
  };
  add("close", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer self) {
        gtk_window_close(static_cast<MainWindow*>(self)->window_);
      }));
  add("minimize", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer self) {
        gtk_window_iconify(static_cast<MainWindow*>(self)->window_);
      }));
  add("toggle-maximize", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer self) {
        static_cast<MainWindow*>(self)->toggle_maximize();
      }));
  add("fullscreen", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer self) {
        GtkWindow* window = static_cast<MainWindow*>(self)->window_;
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
        if (gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN)) {
          gtk_window_unfullscreen(window);
        } else {
          gtk_window_fullscreen(window);
        }
      }));
}

}  // namespace shell::gtk
