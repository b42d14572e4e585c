/*
 * Asks the user for a save path through a modal native file chooser, or takes the answer from an
 * environment variable so tests need no dialog. An accepted choice fills the path. A cancel leaves
 * the path empty and still returns success, so callers can tell the two apart only by the path.
 */
#include "gtk/save_dialog.h"

namespace shell::gtk {

Status choose_save_path(GtkWindow* parent, std::string_view suggested_name, std::string& path) {
  path.clear();
  if (const char* answer = g_getenv("SCRIBBIX_TEST_SAVE_PATH")) {
    path = answer;
    return {};
  }
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new("Export", parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_current_name(chooser, std::string(suggested_name).c_str());
  if (const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS)) {
    gtk_file_chooser_set_current_folder(chooser, documents);
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // Runs a nested main loop until the user answers.
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    // A choice with no local file name, such as a remote location, fails, and the dialog is
    // released before that early return.
    if (char* chosen = gtk_file_chooser_get_filename(chooser)) {
      path = chosen;
      g_free(chosen);
    } else {
      g_object_unref(dialog);
      return Status::failure("the chosen place is not a local file");
    }
  }
  g_object_unref(dialog);
  return {};
}

}  // namespace shell::gtk
