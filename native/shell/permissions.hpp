// The page's permissions: the catalogue of what each facility's commands may be granted by, and
// the resolved set that says which facility commands the web view of a window may call.
//
// A facility command is named "plugin:<facility>|<command>". Its permissions live in the
// manifest of the facility ("event"; the shell's built-in facilities are keyed "core:<name>",
// "core:window"). A permission allows or denies commands and may carry a scope, which the
// facility itself tests the call's arguments against.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace shell {

// One entry of a scope: an object of the facility's own keys (the link opener's is `url`).
using ScopeEntry = nlohmann::json;

struct Scope {
  std::vector<ScopeEntry> allow;
  std::vector<ScopeEntry> deny;
};

struct Permission {
  std::string identifier;          // "allow-set-focus"
  std::vector<std::string> allow;  // command names ("set_focus")
  std::vector<std::string> deny;
  std::optional<Scope> scope;
};

// A named group of permissions: identifiers of this manifest ("allow-show") or full identifiers
// of other manifests ("core:path:default").
struct PermissionSet {
  std::string identifier;
  std::vector<std::string> permissions;
};

struct Manifest {
  std::vector<Permission> permissions;
  std::vector<PermissionSet> sets;
};

// Which pages may call: the app's own pages only (Local), or remote pages whose address matches
// one of the patterns (Remote).
enum class ExecutionContext { Local, Remote };

// One grant of a command in the resolved set.
struct ResolvedCommand {
  ExecutionContext context = ExecutionContext::Local;
  std::vector<std::string> remote_urls;  // address patterns of a Remote grant
  std::vector<std::string> windows;      // glob patterns of the calling window's label
  std::vector<std::string> webviews;     // glob patterns of the calling web view's label
  std::optional<uint32_t> scope_id;      // key into Permissions::command_scopes

  friend bool operator==(const ResolvedCommand&, const ResolvedCommand&) = default;
};

struct Permissions {
  std::map<std::string, Manifest> catalogue;  // by manifest key, ascending
  // Full command names ("plugin:window|show") to their grants and refusals.
  std::map<std::string, std::vector<ResolvedCommand>> allowed;
  std::map<std::string, std::vector<ResolvedCommand>> denied;
  std::map<uint32_t, Scope> command_scopes;
  std::map<std::string, Scope> global_scopes;  // by facility name

  // Whether any manifest of the catalogue names this full command.
  bool in_catalogue(const std::string& full_command) const;
};

}  // namespace shell
