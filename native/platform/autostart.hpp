// Start at login: a per-user XDG autostart entry ($XDG_CONFIG_HOME/autostart/<app id>.desktop)
// that starts the program with its login arguments while the entry is on.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

struct AutostartEntry {
  std::string name;               // shown by the desktop's session settings
  std::string program;            // absolute path of the program to start
  std::vector<std::string> args;  // arguments after the program
};

// The entry's file for an application id.
std::string autostart_file(const std::string& app_id);

// Whether the entry exists and is not switched off.
bool autostart_enabled(const std::string& app_id);

// Writes (or rewrites) the entry. Returns the failure's text, or nothing.
std::optional<std::string> enable_autostart(const std::string& app_id, const AutostartEntry& entry);

// Removes the entry; no entry is not an error. Returns the failure's text, or nothing.
std::optional<std::string> disable_autostart(const std::string& app_id);

// The Exec line of a desktop entry for this program and arguments, quoted as desktop entries
// require.
std::string desktop_exec_line(const std::string& program, const std::vector<std::string>& args);

// The path a login start should run: the AppImage file when the program runs from one (its
// mounted path changes at every start), else the running executable.
std::string running_program_path();

}  // namespace platform
