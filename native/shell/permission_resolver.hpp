// Turns grants of catalogue permissions into the resolved permission set. Runs once, when the
// application's context is built.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "shell/permissions.hpp"

namespace shell {

// One granted permission or set, by its full identifier ("core:window:allow-show",
// "notification:default", "core:default"), optionally with a scope of the grant's own.
struct Grant {
  std::string identifier;
  std::optional<Scope> scope;
};

// A group of grants for the web views of some windows.
struct Capability {
  std::string identifier;
  ExecutionContext context = ExecutionContext::Local;
  std::vector<std::string> remote_urls;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::vector<Grant> grants;
};

// The facility part of a command name for a manifest key: "core:window" → "window".
std::string facility_of_manifest(const std::string& manifest_key);

// Resolves the capabilities against the catalogue. Command scopes are numbered from 1 in the
// order they are met. Fails with a text naming the first identifier the catalogue lacks.
std::variant<Permissions, std::string> resolve_permissions(
    std::map<std::string, Manifest> catalogue, const std::vector<Capability>& capabilities);

}  // namespace shell
