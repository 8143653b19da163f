/*
 * Shows a modal GTK warning and blocks in a nested main loop until it is answered.
 */
#include "platform/message_box.hpp"

#include <gtk/gtk.h>

namespace platform {

bool warning_ok_cancel(const std::string& caption, const std::string& text) {
  // Without a usable display the answer is the same as Cancel.
  if (!gtk_init_check(nullptr, nullptr)) return false;
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                                             GTK_BUTTONS_OK_CANCEL, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
  const int answer = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
  // Closing the window also counts as Cancel.
  return answer == GTK_RESPONSE_OK;
}

}  // namespace platform
