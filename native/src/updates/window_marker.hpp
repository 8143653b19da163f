// The after-update marker: a small file written just before an update is installed and read (and
// deleted) by the next start, which then shows or hides the main window as the install asked.
// Its text is three words separated by single spaces: "show" or "hide", the Unix time of writing
// in seconds, and the version being installed. Every operation is best effort.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.hpp"

namespace corvantis::updates {

enum class MarkerAnswer { Show, Hide, None };

// A marker counts only when it is at most this old.
inline constexpr uint64_t kMarkerMaxAgeSeconds = 600;

// The app's local data folder joined with "window-after-update"; nothing when the data folder
// cannot be told.
std::optional<std::string> window_marker_path();

// Writes "show"/"hide", the time and `version`, replacing any earlier marker.
void write_window_marker(bool show_window, const std::string& version);

// Deletes the marker; a missing one included, every failure is ignored.
void remove_window_marker();

// Reads and deletes the marker at start. A marker that names another version than the running
// one sets `install_failed` of the app's `Updates`.
MarkerAnswer read_window_marker(shell::App& app);

// What a marker says.
struct MarkerReading {
  MarkerAnswer answer = MarkerAnswer::None;
  bool other_version = false;  // a valid, fresh marker named another version than the running one
};

// The reading rules for a marker's text. `now` is the current Unix time in seconds, nothing when
// the clock is set before 1970 (the age is then not tested).
MarkerReading parse_window_marker(std::string_view text, std::optional<uint64_t> now,
                                  std::string_view running_version);

// Reads the marker at `path` by the rules above and deletes it; a file that cannot be read as
// UTF-8 text (a missing one included) answers none and is left in place.
MarkerReading read_window_marker_file(const std::string& path, std::optional<uint64_t> now,
                                      std::string_view running_version);

// The marker's text for a given time.
std::string window_marker_text(bool show_window, uint64_t now, std::string_view version);

}  // namespace corvantis::updates
