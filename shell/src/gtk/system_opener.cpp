/*
 * Opens URLs with the desktop's default handler or a named installed application, and shows files
 * in the file manager, all through GIO. Failures come back as Status messages carrying GLib's
 * error text, or a fixed fallback when GLib gave none. Showing a file first asks the file manager
 * over the session bus to select it. If that call fails, or no bus is reachable, the containing
 * folder opens instead.
 */
#include "gtk/system_opener.h"

#include <gio/gio.h>

#include <memory>
#include <string>

namespace shell::gtk {

namespace {

// Takes ownership of the error and frees it; a null error yields the fallback text.
std::string take_error(GError* error, const char* fallback) {
  std::string message = error && error->message ? error->message : fallback;
  g_clear_error(&error);
  return message;
}

// An installed application by desktop id ("org.example.App" or with
// ".desktop"), name or executable.
GAppInfo* find_application(std::string_view name) {
  const std::string wanted(name);
  GList* all = g_app_info_get_all();
  GAppInfo* found = nullptr;
  // The first match in the order of g_app_info_get_all wins. It gets its own reference before the
  // list and its entries are freed, so the caller must unref it.
  for (GList* it = all; it && !found; it = it->next) {
    GAppInfo* info = G_APP_INFO(it->data);
    const char* id = g_app_info_get_id(info);
    const char* display = g_app_info_get_name(info);
    const char* exe = g_app_info_get_executable(info);
    // For example "org.example.App" matches the id "org.example.App.desktop", and a bare
    // executable name matches an application launching exactly that name.
    if ((id && (wanted == id || wanted + ".desktop" == id)) || (display && wanted == display) ||
        (exe && wanted == exe)) {
      found = G_APP_INFO(g_object_ref(info));
    }
  }
  g_list_free_full(all, g_object_unref);
  return found;
}

}  // namespace

Status open_with_desktop(std::string_view url, std::string_view with_app) {
  const std::string uri(url);
  GError* error = nullptr;
  if (with_app.empty()) {
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
      return Status::failure("could not open " + uri + ": " + take_error(error, "no handler"));
    }
    return {};
  }
  GAppInfo* app = find_application(with_app);
  if (!app) return Status::failure("no application named " + std::string(with_app));
  // A one-element list on the stack is enough because the launch reads it only during the call.
  GList uris{const_cast<char*>(uri.c_str()), nullptr, nullptr};
  const bool launched = g_app_info_launch_uris(app, &uris, nullptr, &error);
  g_object_unref(app);
  if (!launched) return Status::failure("could not open " + uri + ": " + take_error(error, "launch failed"));
  return {};
}

Status reveal_in_file_manager(std::string_view path) {
  GFile* file = g_file_new_for_path(std::string(path).c_str());
  // Relative paths and missing files are rejected before anything is launched.
  if (!g_path_is_absolute(std::string(path).c_str()) || !g_file_query_exists(file, nullptr)) {
    g_object_unref(file);
    return Status::failure("no such file: " + std::string(path));
  }
  char* uri = g_file_get_uri(file);
  GFile* parent = g_file_get_parent(file);
  // A path with no parent, the root, uses its own URI as the folder to open.
  char* parent_uri = parent ? g_file_get_uri(parent) : g_strdup(uri);
  g_object_unref(file);
  if (parent) g_object_unref(parent);

  // The file manager's own interface selects the item; without one, the
  // folder opens in its default handler.
  const char* items[] = {uri, nullptr};
  struct Fallback {
    std::string folder;
  };
  // The fallback folder is on the heap because the D-Bus reply arrives after this function
  // returns; the callback takes ownership and frees it on success and on failure alike.
  auto* fallback = new Fallback{parent_uri};
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus) {
    // ShowItems gets the file's URI list and an empty startup id, with a 2000 ms timeout. Success
    // is returned as soon as the call is sent, so a later failure, or a failed folder launch in
    // the callback, is not reported to the caller.
    g_dbus_connection_call(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Fallback> fb(static_cast<Fallback*>(data));
          GError* error = nullptr;
          GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          if (reply) {
            g_variant_unref(reply);
            return;
          }
          g_clear_error(&error);
          g_app_info_launch_default_for_uri(fb->folder.c_str(), nullptr, nullptr);
        },
        fallback);
    g_object_unref(bus);
  } else {
    GError* error = nullptr;
    const bool opened = g_app_info_launch_default_for_uri(fallback->folder.c_str(), nullptr, &error);
    delete fallback;
    if (!opened) {
      g_free(uri);
      g_free(parent_uri);
      return Status::failure("could not show " + std::string(path) + ": " + take_error(error, "no file manager"));
    }
  }
  // The variant copied the URI strings, so they can be freed while the call is still pending.
  g_free(uri);
  g_free(parent_uri);
  return {};
}

}  // namespace shell::gtk
