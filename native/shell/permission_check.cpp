/*
 * Decides whether a caller may run a facility command, and gathers the scopes its arguments are
 * tested against. check_permission weighs denials first, then grants, and words the refusal by
 * which condition failed; scope_for merges the scopes of the grants that admit the caller. Both
 * rest on admits, which wants the page and the view to match, with patterns compared by
 * glob_match. The permissions are only read, so a call leaves no state behind.
 */
#include "shell/permission_check.hpp"

#include <algorithm>

namespace shell {
namespace {

bool names(const std::vector<std::string>& commands, const std::string& command) {
  return std::find(commands.begin(), commands.end(), command) != commands.end();
}

bool any_match(const std::vector<std::string>& patterns, std::string_view text) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& p) { return glob_match(p, text); });
}

// A local grant serves only the app's own pages and any other grant only foreign ones, so no
// single grant covers both.
bool page_admitted(const ResolvedCommand& grant, const Caller& caller) {
  if (grant.context == ExecutionContext::Local) return caller.local_page;
  return !caller.local_page && any_match(grant.remote_urls, caller.page_url);
}

// Either label is enough: a grant for a window covers each web view in it. Empty lists match
// nothing.
bool view_admitted(const ResolvedCommand& grant, const Caller& caller) {
  return any_match(grant.windows, caller.window_label) ||
         any_match(grant.webviews, caller.webview_label);
}

bool admits(const ResolvedCommand& grant, const Caller& caller) {
  return page_admitted(grant, caller) && view_admitted(grant, caller);
}

// The result points into the table and is valid as long as the entry is; null means the name has
// no entry.
const std::vector<ResolvedCommand>* entries(
    const std::map<std::string, std::vector<ResolvedCommand>>& table, const std::string& name) {
  const auto it = table.find(name);
  return it == table.end() ? nullptr : &it->second;
}

void append(Scope& into, const Scope& from) {
  into.allow.insert(into.allow.end(), from.allow.begin(), from.allow.end());
  into.deny.insert(into.deny.end(), from.deny.begin(), from.deny.end());
}

}  // namespace

// Not g_pattern_match_simple: it takes "?" for any one character, where a scope's "?" (the start
// of an address's query) must match itself.
bool glob_match(std::string_view pattern, std::string_view text) {
  size_t p = 0, t = 0;
  // `star` is the latest '*' and `resume` the text position up to which it has swallowed
  // characters. On a mismatch it swallows one more and matching restarts behind it: for "a*c" and
  // "abcc" it takes "b", then "bc", and the last "c" matches. Going back to an earlier '*' is
  // never needed, as the latest can absorb the same characters.
  size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The text is used up, so pattern characters left over, other than '*', mean no match.
  return p == pattern.size();
}

std::optional<FacilityCommand> split_facility_command(std::string_view full_command) {
  constexpr std::string_view kPrefix = "plugin:";
  if (!full_command.starts_with(kPrefix)) return std::nullopt;
  const auto rest = full_command.substr(kPrefix.size());
  const auto bar = rest.find('|');
  // Both halves must be non-empty. The first bar splits, so "plugin:a|b|c" gives "a" and "b|c".
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == rest.size()) return std::nullopt;
  return FacilityCommand{std::string(rest.substr(0, bar)), std::string(rest.substr(bar + 1))};
}

bool Permissions::in_catalogue(const std::string& full_command) const {
  const auto split = split_facility_command(full_command);
  if (!split) return false;
  // The catalogue may list a facility with or without the "core:" prefix, so both keys are tried.
  // A command named only in a deny list still counts as known.
  for (const auto& key : {"core:" + split->facility, split->facility}) {
    const auto it = catalogue.find(key);
    if (it == catalogue.end()) continue;
    for (const auto& permission : it->second.permissions) {
      if (names(permission.allow, split->command) || names(permission.deny, split->command)) {
        return true;
      }
    }
  }
  return false;
}

std::optional<std::string> check_permission(const Permissions& permissions,
                                            const std::string& full_command, const Caller& caller) {
  const std::string not_allowed = "Command " + full_command + " not allowed by ACL";
  // Checked before the grants, so a denial that fits the caller beats any grant.
  if (const auto* denied = entries(permissions.denied, full_command)) {
    if (std::any_of(denied->begin(), denied->end(),
                    [&](const ResolvedCommand& d) { return admits(d, caller); })) {
      return not_allowed;
    }
  }
  const auto* allowed = entries(permissions.allowed, full_command);
  if (!allowed || allowed->empty()) {
    if (permissions.in_catalogue(full_command)) return not_allowed;
    return "Command " + full_command + " not found";
  }
  if (std::any_of(allowed->begin(), allowed->end(),
                  [&](const ResolvedCommand& a) { return admits(a, caller); })) {
    return std::nullopt;
  }
  // Grants exist but none admits the caller. If at least one accepts the page, the window is what
  // failed and the last message names it.
  if (std::none_of(allowed->begin(), allowed->end(),
                   [&](const ResolvedCommand& a) { return page_admitted(a, caller); })) {
    return "Command " + full_command + " not allowed: the calling page is not the app's own";
  }
  return "Command " + full_command + " not allowed on window `" + caller.window_label + "`";
}

std::optional<Scope> scope_for(const Permissions& permissions, const std::string& full_command,
                               const Caller& caller) {
  std::optional<Scope> scope;
  if (const auto* allowed = entries(permissions.allowed, full_command)) {
    // Denials are not consulted here; that is check_permission's part, so it has to run first.
    for (const auto& grant : *allowed) {
      if (!grant.scope_id || !admits(grant, caller)) continue;
      const auto it = permissions.command_scopes.find(*grant.scope_id);
      if (it == permissions.command_scopes.end()) continue;
      if (!scope) scope.emplace();
      append(*scope, it->second);
    }
  }
  if (const auto split = split_facility_command(full_command)) {
    const auto it = permissions.global_scopes.find(split->facility);
    if (it != permissions.global_scopes.end()) {
      // Created on the first entry found, so an entry with empty lists still yields a scope, which
      // is different from having none.
      if (!scope) scope.emplace();
      append(*scope, it->second);
    }
  }
  return scope;
}

}  // namespace shell
