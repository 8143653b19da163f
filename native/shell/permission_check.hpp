// The check every facility call passes before its facility sees it, and the scope lookup a
// facility uses to test a call's arguments.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/permissions.hpp"

namespace shell {

// Who calls: the calling web view's window and its own label, the page's address, and whether
// that page is one of the app's own (served from its assets).
struct Caller {
  std::string window_label;
  std::string webview_label;
  std::string page_url;
  bool local_page = false;
};

// A glob pattern: '*' matches any run of characters (none included); every other character
// matches itself.
bool glob_match(std::string_view pattern, std::string_view text);

// "plugin:<facility>|<command>" split in two; nothing when the name is not of that form.
struct FacilityCommand {
  std::string facility;
  std::string command;
};
std::optional<FacilityCommand> split_facility_command(std::string_view full_command);

// Checks one call of a facility command. Nothing when it may go on; otherwise the refusal:
// "Command <name> not allowed by ACL" for a catalogue command that is denied or not granted,
// "Command <name> not found" for a name no manifest knows, and a refusal that names the window
// or the page when the grants are for other callers.
std::optional<std::string> check_permission(const Permissions& permissions,
                                            const std::string& full_command, const Caller& caller);

// The scope a facility tests the call's arguments against: the scopes of the grants that admit
// this caller, together with the facility's global scope. Nothing when neither has any.
std::optional<Scope> scope_for(const Permissions& permissions, const std::string& full_command,
                               const Caller& caller);

}  // namespace shell
