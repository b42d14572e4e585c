/*
 * Builds and drives one top-level GTK window that holds a WebKit web view for a WindowConfig. The
 * constructor injects the bridge, drag-region and link-click scripts, registers the message
 * handler that passes page messages to the Bridge, and wires the window and view signals. When the
 * page draws its own title bar, the window loses its system decoration, resizable windows get
 * invisible resize strips, and title-bar state changes are pushed to the page as events. The other
 * methods serve DesktopApp's Platform calls and the win.* actions bound to shortcuts. A remembered
 * primary-button press ties the page's drag requests to a real pointer press.
 */
#include "gtk/main_window.h"

#include <string>

#include "gtk/system_opener.h"
#include "shell/page_scripts.h"

namespace shell::gtk {

namespace {

// Scripts run at document start in every frame, so they are in place before the page's own code
// runs. The manager keeps its own reference, so the local one is dropped.
void add_script(WebKitUserContentManager* content, const std::string& source) {
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

// Rows are width*4 bytes with alpha, which matches the tightly packed layout decode_icon produces.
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
  // No menu bar: the shortcuts of the application's actions work without it.
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window_), FALSE);
  // The page draws the title bar only for a decorated window with the Overlay style. The system
  // decoration is then switched off below, so a window with decorations false gets neither.
  page_title_bar_ = window.decorations && window.title_bar_style == TitleBarStyle::Overlay;
  gtk_window_set_resizable(window_, window.resizable);
  gtk_window_set_decorated(window_, window.decorations && !page_title_bar_);
  gtk_window_set_deletable(window_, window.closable);
  // An icon with no pixels leaves the window's default icon in place.
  if (!config.window_icon.rgba.empty()) {
    GdkPixbuf* icon = icon_pixbuf(config.window_icon);
    gtk_window_set_icon(window_, icon);
    g_object_unref(icon);
  }
  // The pointer refers into label_, so it stays valid while this MainWindow lives. DesktopApp
  // reads it in its destroy handler.
  g_object_set_data(G_OBJECT(window_), "scribbix-label", const_cast<char*>(label_.c_str()));

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The bridge script receives the token, the page origin and this window's label.
  add_script(content, bridge_script(bridge.token(), page_origin(config), label_));
  add_script(content, drag_region_script());
  add_script(content, link_click_script());
  const std::string handler(kMessageHandler);
  // Registered with reply, so every message the page sends is answered by on_message.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(), nullptr);
  // The detailed signal name limits this connection to messages sent to kMessageHandler.
  g_signal_connect(content, ("script-message-with-reply-received::" + handler).c_str(), G_CALLBACK(on_message), this);

  WebKitSettings* settings = webkit_settings_new();
  // Developer tools are enabled only in builds that have a development URL.
  webkit_settings_set_enable_developer_extras(settings, config.dev_url.has_value());

  // "is-controlled-by-automation" is set here, at construction, with the shared context, content
  // manager and settings. The view keeps its own references, so the local ones are released below.
  web_view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                           "settings", settings, "is-controlled-by-automation", automation, nullptr));
  g_object_unref(settings);
  g_object_unref(content);

  // Presses are recorded for start_dragging. The handler returns FALSE, so the page still receives
  // them.
  g_signal_connect(web_view_, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(web_view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(web_view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(web_view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(web_view_, "close", G_CALLBACK(on_close), this);
  // Connected on the window so that keys reach the page first; see on_key_press.
  g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key_press), this);

  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  // A focus change alters the "focused" field of title_bar, so the state is checked again and
  // emitted only if it differs.
  g_signal_connect_swapped(window_, "notify::is-active", G_CALLBACK(+[](MainWindow* self) { self->title_bar_changed(); }),
                           this);
  settings_ = gtk_widget_get_settings(GTK_WIDGET(window_));
  // The handler id is kept so that the destroy handler or the destructor can disconnect it.
  layout_handler_ = g_signal_connect_swapped(
      settings_, "notify::gtk-decoration-layout", G_CALLBACK(+[](MainWindow* self) { self->title_bar_changed(); }), this);

  // The settings outlive the window: stop listening when it goes.
  g_signal_connect_swapped(window_, "destroy", G_CALLBACK(+[](MainWindow* self) {
                             if (self->layout_handler_) g_signal_handler_disconnect(self->settings_, self->layout_handler_);
                             // Zeroing the id stops the destructor from disconnecting a second
                             // time.
                             self->layout_handler_ = 0;
                           }),
                           this);

  GtkWidget* child = GTK_WIDGET(web_view_);
  // Resize strips are added only when the page draws the title bar and the window may be resized.
  if (page_title_bar_ && window.resizable) child = with_resize_edges(child);
  gtk_container_add(GTK_CONTAINER(window_), child);
  gtk_window_set_default_size(window_, window.width, window.height);
  // Only the minimum size is set; the other fields stay zero and are ignored, because only
  // GDK_HINT_MIN_SIZE is passed.
  GdkGeometry hints{};
  hints.min_width = window.min_width;
  hints.min_height = window.min_height;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  // Adds the win.* actions that DesktopApp's accelerators name.
  install_actions(app);
  if (window.maximized) gtk_window_maximize(window_);
  if (window.fullscreen) gtk_window_fullscreen(window_);
  if (window.visible) gtk_widget_show_all(GTK_WIDGET(window_));
  // Focus starts in the web view, so the page is the first to receive keys.
  gtk_widget_grab_focus(GTK_WIDGET(web_view_));
}

// Disconnects only if the destroy handler has not already done so.
MainWindow::~MainWindow() {
  if (layout_handler_) g_signal_handler_disconnect(settings_, layout_handler_);
}

namespace {

// Width of the resize strips along the border, and the side of the squares
// in the corners (larger, so diagonal resizing is easy to hit).
constexpr int kResizeBand = 5;
constexpr int kResizeCorner = 12;

// Describes one overlay strip: which edge it resizes, how it is aligned, its requested size and
// the cursor name shown over it.
struct ResizeEdge {
  GdkWindowEdge edge;
  GtkAlign halign, valign;
  int width, height;  // -1: the whole side
  const char* cursor;
};

// Corners last, so they lie above the strips.
constexpr ResizeEdge kResizeEdges[] = {
    {GDK_WINDOW_EDGE_NORTH, GTK_ALIGN_FILL, GTK_ALIGN_START, -1, kResizeBand, "n-resize"},
    {GDK_WINDOW_EDGE_SOUTH, GTK_ALIGN_FILL, GTK_ALIGN_END, -1, kResizeBand, "s-resize"},
    {GDK_WINDOW_EDGE_WEST, GTK_ALIGN_START, GTK_ALIGN_FILL, kResizeBand, -1, "w-resize"},
    {GDK_WINDOW_EDGE_EAST, GTK_ALIGN_END, GTK_ALIGN_FILL, kResizeBand, -1, "e-resize"},
    {GDK_WINDOW_EDGE_NORTH_WEST, GTK_ALIGN_START, GTK_ALIGN_START, kResizeCorner, kResizeCorner, "nw-resize"},
    {GDK_WINDOW_EDGE_NORTH_EAST, GTK_ALIGN_END, GTK_ALIGN_START, kResizeCorner, kResizeCorner, "ne-resize"},
    {GDK_WINDOW_EDGE_SOUTH_WEST, GTK_ALIGN_START, GTK_ALIGN_END, kResizeCorner, kResizeCorner, "sw-resize"},
    {GDK_WINDOW_EDGE_SOUTH_EAST, GTK_ALIGN_END, GTK_ALIGN_END, kResizeCorner, kResizeCorner, "se-resize"},
};

}  // namespace

// Invisible strips over the page's border: a press there resizes the window
// (the system's frame, which did this, is gone).
GtkWidget* MainWindow::with_resize_edges(GtkWidget* content) {
  // The web view is the overlay's main child. Each strip is an input-only event box above it, so a
  // press inside a strip never reaches the page.
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), content);
  for (const ResizeEdge& e : kResizeEdges) {
    GtkWidget* box = gtk_event_box_new();
    // Without a visible window, the box catches input but draws nothing.
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
    gtk_event_box_set_above_child(GTK_EVENT_BOX(box), TRUE);
    gtk_widget_set_halign(box, e.halign);
    gtk_widget_set_valign(box, e.valign);
    // A size of -1 keeps the natural size on that axis, and the FILL alignment stretches the strip
    // across the whole side.
    gtk_widget_set_size_request(box, e.width, e.height);
    gtk_widget_add_events(box, GDK_BUTTON_PRESS_MASK);
    // The edge and cursor are stored on the widget, so the shared callbacks can read them back.
    g_object_set_data(G_OBJECT(box), "scribbix-edge", GINT_TO_POINTER(static_cast<int>(e.edge)));
    g_object_set_data(G_OBJECT(box), "scribbix-cursor", const_cast<char*>(e.cursor));
    // Setting the cursor needs the box's GdkWindow, which exists only after the widget is
    // realised.
    g_signal_connect(box, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer) {
                       GdkWindow* window = gtk_widget_get_window(widget);
                       const char* name = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "scribbix-cursor"));
                       GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(window), name);
                       gdk_window_set_cursor(window, cursor);
                       if (cursor) g_object_unref(cursor);
                     }),
                     nullptr);
    g_signal_connect(box, "button-press-event", G_CALLBACK(on_edge_press), this);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), box);
    // Kept so that on_window_state can hide or show every strip.
    resize_edges_.push_back(box);
  }
  return overlay;
}

// Only a single press of the primary button starts a resize. Double clicks and other buttons pass
// through.
gboolean MainWindow::on_edge_press(GtkWidget* edge, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
  const auto which = static_cast<GdkWindowEdge>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(edge), "scribbix-edge")));
  gtk_window_begin_resize_drag(self->window_, which, static_cast<gint>(event->button), static_cast<gint>(event->x_root),
                               static_cast<gint>(event->y_root), event->time);
  // Returning TRUE stops the press here.
  return TRUE;
}

gboolean MainWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  // A maximised, tiled or full-screen window has no border to pull.
  constexpr int kFixed = GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED;
  // Example: maximising the window hides every strip, and unmaximising shows them again.
  const bool pullable = !(event->new_window_state & kFixed);
  for (GtkWidget* edge : self->resize_edges_) gtk_widget_set_visible(edge, pullable);
  // Maximise and full-screen changes also change the title-bar state the page sees.
  self->title_bar_changed();
  return FALSE;
}

// Emits only when the value differs from the last one sent, so repeated notifications without a
// change send nothing.
void MainWindow::title_bar_changed() {
  nlohmann::ordered_json now = title_bar();
  if (now == last_title_bar_) return;
  last_title_bar_ = now;
  // The event is aimed at this window by its label.
  bridge_.emit(kTitleBarEvent, now, EventTarget{"Window", label_});
}

// buttonLayout is GTK's decoration-layout string, or empty when unset. Before the window is
// realised there is no GdkWindow, so maximized and fullscreen read false.
nlohmann::ordered_json MainWindow::title_bar() const {
  gchar* layout = nullptr;
  g_object_get(gtk_widget_get_settings(GTK_WIDGET(window_)), "gtk-decoration-layout", &layout, nullptr);
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  const GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
  nlohmann::ordered_json value = {
      {"buttonLayout", layout ? layout : ""},
      {"maximized", (state & GDK_WINDOW_STATE_MAXIMIZED) != 0},
      {"fullscreen", (state & GDK_WINDOW_STATE_FULLSCREEN) != 0},
      {"focused", gtk_window_is_active(window_) != FALSE},
  };
  g_free(layout);
  return value;
}

Status MainWindow::minimize() {
  // Refused when the window's config does not allow minimising.
  if (!window_config_.minimizable) return Status::failure("the window cannot be minimised");
  gtk_window_iconify(window_);
  return {};
}

// Goes through start_url, so a development build loads the development URL and any other build
// loads the app origin.
void MainWindow::load_start_page() { webkit_web_view_load_uri(web_view_, start_url(config_, window_config_).c_str()); }

gboolean MainWindow::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  std::string message;
  // A message that is not a string is handled as an empty string.
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    message = text;
    g_free(text);
  }
  // The reply is a JSON string: objects handed back to the page lose their key order.
  const std::string answer = self->bridge_.handle_message(self->label_, message).reply();
  // The answer is created in the message's own JavaScript context and returned as the reply.
  // Returning TRUE marks the reply as handled here.
  JSCValue* result = jsc_value_new_string(jsc_value_get_context(value), answer.c_str());
  webkit_script_message_reply_return_value(reply, result);
  g_object_unref(result);
  return TRUE;
}

gboolean MainWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) {
    // Only single primary presses are stored. The button, root position and time are what
    // start_dragging later hands to gtk_window_begin_move_drag.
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
  // If no widget in the focus chain takes the key, the window's accelerators and mnemonics get it.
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
  // Only navigation actions are examined. Every other decision keeps WebKit's default.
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
  // FALSE leaves the decision to WebKit's default handling.
  return FALSE;
}

// window.open and links the link-click script did not take: no second
// window exists in this app, so web addresses go to the system browser.
GtkWidget* MainWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  // A URL is handed to the system only when the opener scope allows it and the navigation came
  // from a user gesture. For example, an https address opened by a click goes to the browser,
  // while the same address opened by a timer is dropped.
  auto* self = static_cast<MainWindow*>(data);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri && self->config_.opener_scope.allows(uri) && webkit_navigation_action_is_user_gesture(action)) {
    open_with_desktop(uri, "");
  }
  // Returning nullptr means no new web view is created.
  return nullptr;
}

void MainWindow::on_close(WebKitWebView*, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  // A window.close() from the page destroys the window directly, which triggers DesktopApp's
  // destroy handler.
  gtk_widget_destroy(GTK_WIDGET(self->window_));
}

Status MainWindow::start_dragging() {
  // Only while the press that asked for it is still held: a late command
  // must not glue the window to a released pointer.
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window_)));
  // Without a seat or a pointer the mask stays empty, and the request fails.
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  GdkModifierType mask{};
  if (pointer) {
    gdk_window_get_device_position(gtk_widget_get_window(GTK_WIDGET(window_)), pointer, nullptr, nullptr, &mask);
  }
  // Needs both a recorded press and button 1 held down at this moment.
  if (!press_.valid || !(mask & GDK_BUTTON1_MASK)) return Status::failure("no mouse button is held");
  // The move starts from the recorded press's position and time, not from the current pointer
  // position.
  gtk_window_begin_move_drag(window_, static_cast<gint>(press_.button), static_cast<gint>(press_.x_root),
                             static_cast<gint>(press_.y_root), press_.time);
  return {};
}

Status MainWindow::toggle_maximize() {
  // Refused unless the window is both maximisable and resizable.
  if (!window_config_.maximizable || !window_config_.resizable) return Status::failure("the window cannot be maximised");
  if (gtk_window_is_maximized(window_)) {
    gtk_window_unmaximize(window_);
  } else {
    gtk_window_maximize(window_);
  }
  return {};
}

void MainWindow::run_script(const std::string& script) {
  // No callback is given, so the script's result and any error are discarded.
  webkit_web_view_evaluate_javascript(web_view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

nlohmann::ordered_json MainWindow::query(std::string_view what) const {
  using Json = nlohmann::ordered_json;
  GtkWidget* widget = GTK_WIDGET(window_);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  // The integer GTK scale factor, for example 2 on a HiDPI display.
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
    // Example: a 1200x780 allocation at scale 2 reports 2400x1560.
    return Json{{"width", w * scale}, {"height", h * scale}};
  }
  if (what == "outer_size") {
    GdkRectangle frame{};
    // The frame extents include the system decoration. Without a GdkWindow the size stays 0x0.
    if (gdk) gdk_window_get_frame_extents(gdk, &frame);
    return Json{{"width", frame.width * scale}, {"height", frame.height * scale}};
  }
  // Any other query name gives JSON null.
  return nullptr;
}

// The application argument is unused. Every action goes on the window's own action map, which
// makes it a win.* action.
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
    // The WebKit command name is stored on the action, so one callback serves all six editing
    // actions.
    g_object_set_data(G_OBJECT(action), "command", const_cast<char*>(e.command));
    g_signal_connect(action, "activate", G_CALLBACK(+[](GSimpleAction* a, GVariant*, gpointer view) {
                       const char* command = static_cast<const char*>(g_object_get_data(G_OBJECT(a), "command"));
                       webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(view), command);
                     }),
                     web_view_);
    g_action_map_add_action(G_ACTION_MAP(window_), G_ACTION(action));
    g_object_unref(action);
  }

  // Each action gets this MainWindow as user data. The map keeps the action, so the local
  // reference is dropped.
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
  // Goes through toggle_maximize, so the config's limits apply. The returned Status is ignored.
  add("toggle-maximize", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer self) {
        static_cast<MainWindow*>(self)->toggle_maximize();
      }));
  add("fullscreen", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer self) {
        GtkWindow* window = static_cast<MainWindow*>(self)->window_;
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
        // Full screen is read from the GdkWindow state. A window that is not yet realised counts
        // as not full screen, so it enters full screen.
        if (gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN)) {
          gtk_window_unfullscreen(window);
        } else {
          gtk_window_fullscreen(window);
        }
      }));
}

}  // namespace shell::gtk
