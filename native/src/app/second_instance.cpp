/*
 * Answers a later start by showing the running app's main window.
 */
#include "app/second_instance.hpp"

#include "tray/main_window.hpp"

namespace corvantis::app {

void on_second_instance(shell::App& app, const std::vector<std::string>&, const std::string&) {
  tray::show_main_window(app);
}

}  // namespace corvantis::app
