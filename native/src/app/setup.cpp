/*
 * Runs the last start steps in order: tray, background colour, visibility, update loop. Only a
 * tray error ends the setup early; a missing main window just skips the colouring.
 */
#include "app/setup.hpp"

#include "tray/main_window.hpp"
#include "tray/tray.hpp"
#include "updates/update_loop.hpp"

namespace corvantis::app {

// The arguments count only for None: a Show marker wins over "--hidden", and a Hide marker hides
// without it.
bool window_shown_at_start(updates::MarkerAnswer marker, const std::vector<std::string>& args) {
  switch (marker) {
    case updates::MarkerAnswer::Show:
      return true;
    case updates::MarkerAnswer::Hide:
      return false;
    case updates::MarkerAnswer::None:
      break;
  }
  for (const auto& arg : args) {
    if (arg == kHiddenArgument) return false;
  }
  return true;
}

shell::Rgba background_for(std::optional<shell::Theme> theme) {
  // An empty optional never equals a value, so an unknown theme takes the light branch.
  return theme == shell::Theme::Dark ? kDarkBackground : kLightBackground;
}

std::optional<std::string> setup_app(shell::App& app) {
  if (auto error = tray::build_tray(app)) return error;

  // Coloured before the window can be shown below, so it does not appear first in another colour.
  if (shell::Window* window = app.window(tray::kMainWindow)) {
    const auto colour = background_for(window->theme());
    // The web view is given the colour only when the window took it.
    if (window->set_background_color(colour)) window->set_web_view_background_color(colour);
  }

  if (window_shown_at_start(updates::read_window_marker(app), app.args())) {
    tray::show_main_window(app);
  }

  updates::start_update_loop(app);
  return std::nullopt;
}

}  // namespace corvantis::app
