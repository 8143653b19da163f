// What replacing the program with a new release needs of the operating system: where the
// running program's file lies, swapping that file in one step, giving up the single-instance
// name and starting the program anew.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

// The file this program runs from when it was started as an AppImage ($APPIMAGE, an absolute
// path), or nothing. Trusted only while the running executable lies inside the AppImage's mount
// ($APPDIR): a program started by another AppImage inherits both variables.
std::optional<std::string> appimage_path();

// This program's own file.
std::string current_executable();

// Replaces the file at `path` with `bytes` in one step: the bytes go into a new file beside it,
// which gets the old file's permissions (and is executable by its owner) and is then renamed
// over the old one. The path holds either the old file or the whole new one at every moment.
// Answers an error text on failure; the old file is then untouched.
std::optional<std::string> replace_executable(const std::string& path,
                                              std::span<const uint8_t> bytes);

// Gives up the name `name` that this process owns on the session bus (the single-instance
// name), so that a program started now becomes the primary instance although this process has
// not ended yet. False when the process did not own the name or there is no session bus.
bool release_session_bus_name(const std::string& name);

// Starts `program` with `args` (args[0] is the name the new process sees) in a process of its
// own, with this process's environment and working directory and none of its other open files.
// Answers an error text on failure.
std::optional<std::string> spawn_detached(const std::string& program,
                                          const std::vector<std::string>& args);

}  // namespace platform
