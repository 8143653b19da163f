/*
 * Picks a Window member function by command name, finds the target window by its label and calls
 * the function on it. An unknown name answers false and leaves the call unsettled; a known one is
 * settled here, by a rejection or by null, and answers true.
 */
#include "shell/window_facility.hpp"

#include "shell/app.hpp"
#include "shell/command_args.hpp"

namespace shell {

bool WindowFacility::handle(App& app, const std::string& command, Invoke& invoke) {
  bool (Window::*operation)() = nullptr;
  if (command == "show") operation = &Window::show;
  if (command == "hide") operation = &Window::hide;
  if (command == "set_focus") operation = &Window::set_focus;
  if (command == "unminimize") operation = &Window::unminimize;
  if (!operation) return false;

  auto& responder = *invoke.responder;
  std::string label = invoke.window_label;
  CommandArgs args(command, invoke);
  // A missing or null label keeps the calling window's own. A label of 5 is refused with a text
  // saying what was found, and "main" replaces the default.
  if (const auto* given = args.raw("label"); given && !given->is_null()) {
    if (!given->is_string()) {
      args.refuse("label", "expected a window label (a string), found " +
                               CommandArgs::describe_found(*given));
      responder.reject_text(args.refusal());
      return true;
    }
    label = given->get<std::string>();
  }
  Window* window = app.window(label);
  if (!window) {
    responder.reject_text("window not found: no window has the label `" + label + "`");
    return true;
  }
  // Like the program's own window operations, a refusal of the window manager is not an error.
  (window->*operation)();
  responder.resolve(nlohmann::json(nullptr));
  return true;
}

}  // namespace shell
