// Finishes the start once the main loop is ready and the main window exists (hidden).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"
#include "shell/window.hpp"
#include "updates/window_marker.hpp"

namespace corvantis::app {

inline constexpr shell::Rgba kDarkBackground{0x0E, 0x15, 0x26, 0xFF};
inline constexpr shell::Rgba kLightBackground{0xF5, 0xF7, 0xFB, 0xFF};
inline constexpr std::string_view kHiddenArgument = "--hidden";

// Creates the tray icon, gives the window the theme's background, shows the window or leaves it
// hidden, and starts the background update task. An error stops the program.
std::optional<std::string> setup_app(shell::App& app);

// Whether the main window is shown at start: the marker decides; without one, it stays hidden
// only when an argument (the program path included) is exactly "--hidden".
bool window_shown_at_start(updates::MarkerAnswer marker, const std::vector<std::string>& args);

// The background behind the page for a window theme; light when the theme is unknown.
shell::Rgba background_for(std::optional<shell::Theme> theme);

}  // namespace corvantis::app
