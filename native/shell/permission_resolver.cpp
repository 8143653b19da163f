/*
 * Expands the grants of each capability into flat tables of allowed and denied commands. A
 * Resolver follows permission sets recursively down to single permissions, joins the scopes, and
 * records either one entry per command or a scope for the whole facility. The resolvers share one
 * result and one scope counter, so scope ids stay unique across capabilities. The first error ends
 * the resolution, and the partly filled result is dropped.
 */
#include "shell/permission_resolver.hpp"

#include <algorithm>

namespace shell {
namespace {

// Sets may name sets; a chain deeper than this is a loop in the catalogue.
constexpr int kMaxSetDepth = 16;

// Works for one capability and holds only references, so the result, the capability and the
// counter must outlive it.
struct Resolver {
  Permissions& out;
  const Capability& capability;
  uint32_t& next_scope_id;

  std::optional<std::string> grant(const std::string& identifier, const std::optional<Scope>& scope,
                                   int depth) {
    if (depth > kMaxSetDepth) return "permission set `" + identifier + "` names itself";
    // The last colon splits the identifier, because manifest keys may hold colons themselves:
    // "core:window:allow-show" gives key "core:window" and name "allow-show".
    const auto colon = identifier.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == identifier.size()) {
      return "permission `" + identifier + "` names no manifest";
    }
    const std::string key = identifier.substr(0, colon);
    const std::string name = identifier.substr(colon + 1);
    const auto manifest = out.catalogue.find(key);
    if (manifest == out.catalogue.end()) return "unknown permission `" + identifier + "`";

    const auto& sets = manifest->second.sets;
    // Sets are searched before permissions, so a set hides a permission of the same name in its
    // manifest.
    const auto set = std::find_if(sets.begin(), sets.end(),
                                  [&](const PermissionSet& s) { return s.identifier == name; });
    if (set != sets.end()) {
      for (const auto& member : set->permissions) {
        const std::string full =
            member.find(':') == std::string::npos ? key + ":" + member : member;
        // The grant's scope goes down unchanged, so each permission reached through the set
        // receives it.
        if (auto error = grant(full, scope, depth + 1)) return error;
      }
      return std::nullopt;
    }
    const auto& permissions = manifest->second.permissions;
    const auto permission = std::find_if(permissions.begin(), permissions.end(),
                                         [&](const Permission& p) { return p.identifier == name; });
    if (permission == permissions.end()) return "unknown permission `" + identifier + "`";
    apply(key, *permission, scope);
    return std::nullopt;
  }

  void apply(const std::string& key, const Permission& permission,
             const std::optional<Scope>& grant_scope) {
    // A copy, so that joining the grant's scope leaves the catalogue's permission as it was for
    // later grants.
    std::optional<Scope> scope = permission.scope;
    if (grant_scope) {
      if (!scope) scope.emplace();
      scope->allow.insert(scope->allow.end(), grant_scope->allow.begin(), grant_scope->allow.end());
      scope->deny.insert(scope->deny.end(), grant_scope->deny.begin(), grant_scope->deny.end());
    }
    const std::string facility = facility_of_manifest(key);
    if (permission.allow.empty() && permission.deny.empty()) {
      // A permission of scope alone widens what every command of its facility may reach.
      if (scope) {
        auto& global = out.global_scopes[facility];
        global.allow.insert(global.allow.end(), scope->allow.begin(), scope->allow.end());
        global.deny.insert(global.deny.end(), scope->deny.begin(), scope->deny.end());
      }
      return;
    }
    add(out.allowed, facility, permission.allow, scope);
    add(out.denied, facility, permission.deny, scope);
  }

  void add(std::map<std::string, std::vector<ResolvedCommand>>& table, const std::string& facility,
           const std::vector<std::string>& commands, const std::optional<Scope>& scope) {
    for (const auto& command : commands) {
      ResolvedCommand entry{capability.context, capability.remote_urls, capability.windows,
                            capability.webviews, std::nullopt};
      if (scope) {
        // Each command takes its own id and its own copy of the scope: with the counter at 1, a
        // scoped permission allowing two commands uses ids 1 and 2.
        entry.scope_id = next_scope_id++;
        out.command_scopes.emplace(*entry.scope_id, *scope);
      }
      auto& list = table["plugin:" + facility + "|" + command];
      // A scoped entry carries a fresh id and so equals no earlier one; only repeats without a
      // scope are dropped here.
      if (std::find(list.begin(), list.end(), entry) == list.end()) list.push_back(entry);
    }
  }
};

}  // namespace

std::string facility_of_manifest(const std::string& manifest_key) {
  constexpr std::string_view kCore = "core:";
  return manifest_key.starts_with(kCore) ? manifest_key.substr(kCore.size()) : manifest_key;
}

std::variant<Permissions, std::string> resolve_permissions(
    std::map<std::string, Manifest> catalogue, const std::vector<Capability>& capabilities) {
  Permissions out;
  // Must come before the first grant, since the resolvers look identifiers up in the result's
  // catalogue.
  out.catalogue = std::move(catalogue);
  uint32_t next_scope_id = 1;
  for (const auto& capability : capabilities) {
    Resolver resolver{out, capability, next_scope_id};
    for (const auto& grant : capability.grants) {
      if (auto error = resolver.grant(grant.identifier, grant.scope, 0)) {
        return "capability `" + capability.identifier + "`: " + *error;
      }
    }
  }
  return out;
}

}  // namespace shell
