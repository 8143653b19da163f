/*
 * Builds the permission catalogue from a hand-written list of facilities and resolves the main
 * window's grants against it. Each entry of the list goes through manifest_of, which turns command
 * names into allow and deny permissions plus a "default" set, and permission_catalogue keys the
 * results and adds one scoped permission for the opener. main_window_permissions then builds a
 * fresh catalogue, describes one capability for the window "main" and passes both to the resolver.
 * Nothing is cached between calls. A misspelt command in a default set or a grant that can't be
 * resolved ends in an exception, not in a smaller set of permissions.
 */
#include "context/permissions.hpp"

#include <algorithm>
#include <stdexcept>
#include <variant>

#include "shell/permission_resolver.hpp"

namespace corvantis::context {
namespace {

using shell::Manifest;
using shell::Permission;
using shell::PermissionSet;
using Names = std::vector<std::string_view>;

// A facility's manifest as written down here: its commands and what its "default" set grants.
struct FacilityManifest {
  // The texts are views that own nothing, so they must point at storage that outlives the
  // manifest's building; the string literals below do.
  std::string_view key;
  Names commands;
  Names defaults;             // command names granted by "default", or kAll
  // Copied into the set as written, with no check against the commands. They can name another
  // facility's set, as "core:path:default" does, or a permission of the same facility that no
  // command gives, as "allow-default-urls" does.
  Names default_extras = {};  // further identifiers of the "default" set
};

// Compared by content, so an entry holds its own copy and still matches. "*" must never become a
// real command name, or a default set of just that command would grant everything.
const Names kAll{"*"};

// Only the command's underscores change; the prefix is kept as given. "allow-" with "set_focus"
// gives "allow-set-focus", the form the grants of the main window use.
std::string permission_name(std::string_view prefix, std::string_view command) {
  std::string name(prefix);
  for (char c : command) name += c == '_' ? '-' : c;
  return name;
}

// Each command gives two permissions, "allow-<command>" and "deny-<command>", with its
// underscores written as hyphens.
Manifest manifest_of(const FacilityManifest& facility) {
  Manifest manifest;
  for (auto command : facility.commands) {
    manifest.permissions.push_back(
        Permission{permission_name("allow-", command), {std::string(command)}, {}, std::nullopt});
    manifest.permissions.push_back(
        Permission{permission_name("deny-", command), {}, {std::string(command)}, std::nullopt});
  }
  PermissionSet defaults{"default", {}};
  // A reference is enough here, as both choices belong to the facility and outlive the loop. Empty
  // defaults are not the same as kAll: they grant no command, as for "core", whose set consists of
  // extras alone.
  const Names& granted = facility.defaults == kAll ? facility.commands : facility.defaults;
  for (auto command : granted) {
    if (std::find(facility.commands.begin(), facility.commands.end(), command) ==
        facility.commands.end()) {
      // Without this check a typing error in a default set would produce an identifier with no
      // permission behind it. It throws when the catalogue is built, whichever facility is at
      // fault.
      throw std::logic_error("the default set of " + std::string(facility.key) +
                             " names an unknown command " + std::string(command));
    }
    defaults.permissions.push_back(permission_name("allow-", command));
  }
  // Extras follow the command permissions, so for "opener" the set reads "allow-open-url",
  // "allow-reveal-item-in-dir", "allow-default-urls".
  for (auto extra : facility.default_extras) defaults.permissions.emplace_back(extra);
  manifest.sets.push_back(std::move(defaults));
  return manifest;
}

// Shared by the command list and the default set of "core:window", so a name added here becomes
// both a command and a default grant. A command that the page should hold only by an explicit
// grant belongs in window_commands instead.
const Names kWindowDefaults{
    "activity_name",      "available_monitors", "current_monitor", "cursor_position",
    "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
    "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
    "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
    "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
    "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
    "scale_factor",       "scene_identifier",   "theme",           "title",
};

// The defaults come first and the commands outside the default set follow. Starting from
// kWindowDefaults means that each default is a known command, so the check in manifest_of can't
// fail for the window.
Names window_commands() {
  Names all = kWindowDefaults;
  const Names others{
      "center",
      "close",
      "create",
      "destroy",
      "hide",
      "maximize",
      "minimize",
      "request_user_attention",
      "set_always_on_bottom",
      "set_always_on_top",
      "set_background_color",
      "set_badge_count",
      "set_badge_label",
      "set_closable",
      "set_content_protected",
      "set_cursor_grab",
      "set_cursor_icon",
      "set_cursor_position",
      "set_cursor_visible",
      "set_decorations",
      "set_effects",
      "set_enabled",
      "set_focus",
      "set_focusable",
      "set_fullscreen",
      "set_icon",
      "set_ignore_cursor_events",
      "set_max_size",
      "set_maximizable",
      "set_min_size",
      "set_minimizable",
      "set_overlay_icon",
      "set_position",
      "set_progress_bar",
      "set_resizable",
      "set_shadow",
      "set_simple_fullscreen",
      "set_size",
      "set_size_constraints",
      "set_skip_taskbar",
      "set_theme",
      "set_title",
      "set_title_bar_style",
      "set_traffic_light_position",
      "set_visible_on_all_workspaces",
      "show",
      "start_dragging",
      "start_resize_dragging",
      "toggle_maximize",
      "unmaximize",
      "unminimize",
  };
  all.insert(all.end(), others.begin(), others.end());
  return all;
}

// Keys must be unique, because the catalogue keeps the first entry of a repeated key and drops
// later ones. Each "core:...:default" named by the "core" entry needs its own facility in this
// list.
std::vector<FacilityManifest> facility_manifests() {
  return {
      {"autostart", {"disable", "enable", "is_enabled"}, {"enable", "disable", "is_enabled"}},
      {"core",
       {},
       {},
       {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
        "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
        "core:tray:default"}},
      {"core:app",
       {"app_hide", "app_show", "bundle_type", "default_window_icon", "exit",
        "fetch_data_store_identifiers", "identifier", "name", "register_listener",
        "remove_data_store", "remove_listener", "set_app_theme", "set_dock_visibility",
        "shell_version", "supports_multiple_windows", "version"},
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
        "shell_version", "supports_multiple_windows", "version"}},
      {"core:event", {"emit", "emit_to", "listen", "unlisten"}, kAll},
      {"core:image", {"from_bytes", "from_path", "new", "rgba", "size"}, kAll},
      {"core:menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"},
       kAll},
      {"core:path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"},
       kAll},
      {"core:resources", {"close"}, kAll},
      {"core:tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
        "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
        "set_title", "set_tooltip", "set_visible"},
       kAll},
      {"core:webview",
       {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
        "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
        "set_webview_background_color", "set_webview_focus", "set_webview_position",
        "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_position",
        "webview_show", "webview_size"},
       {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
      {"core:window", window_commands(), kWindowDefaults},
      {"notification",
       {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
        "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
        "register_action_types", "register_listener", "remove_active", "remove_listener",
        "request_permission", "show"},
       kAll},
      {"opener",
       {"open_path", "open_url", "reveal_item_in_dir"},
       {"open_url", "reveal_item_in_dir"},
       {"allow-default-urls"}},
      {"updater", {"check", "download", "download_and_install", "install"}, kAll},
  };
}

// Each pattern becomes one object with a single "url" member in the allow list, in the order
// given. An empty list of patterns gives a scope with nothing in its allow list.
shell::Scope url_scope(const std::vector<std::string>& patterns) {
  shell::Scope scope;
  for (const auto& pattern : patterns) scope.allow.push_back(nlohmann::json{{"url", pattern}});
  return scope;
}

}  // namespace

std::map<std::string, Manifest> permission_catalogue() {
  std::map<std::string, Manifest> catalogue;
  for (const auto& facility : facility_manifests()) {
    // The key is copied into an owned string, so the map doesn't depend on the list, which is gone
    // after the loop.
    catalogue.emplace(std::string(facility.key), manifest_of(facility));
  }
  // Any address the desktop can open, kept for grants that want it; the main window's grant of
  // link opening is narrower.
  catalogue["opener"].permissions.push_back(Permission{
      "allow-default-urls", {}, {}, url_scope({"mailto:*", "tel:*", "http://*", "https://*"})});
  return catalogue;
}

std::vector<std::string> opener_url_patterns(std::string_view dashboard_origin,
                                             std::string_view site_origin) {
  return {std::string(dashboard_origin) + "/*", std::string(site_origin) + "/*",
          std::string(kStoreAppPagesPattern)};
}

// The resolved set depends on the two origins only through the scope of link opening; the other
// grants are fixed.
shell::Permissions main_window_permissions(std::string_view dashboard_origin,
                                           std::string_view site_origin) {
  shell::Capability main;
  main.identifier = std::string(kMainWindowPermissions);
  main.context = shell::ExecutionContext::Local;
  main.windows = {"main"};
  // "core:default" brings in the window's default set, which lacks show, hide, set_focus and
  // unminimize, so those four are granted one by one. Opening links is granted as the single
  // permission with its own scope: "opener:default" would also bring "allow-default-urls", with
  // its patterns for all web, mail and telephone addresses, and "allow-reveal-item-in-dir".
  main.grants = {
      {"core:default", std::nullopt},
      {"core:window:allow-show", std::nullopt},
      {"core:window:allow-hide", std::nullopt},
      {"core:window:allow-set-focus", std::nullopt},
      {"core:window:allow-unminimize", std::nullopt},
      {"notification:default", std::nullopt},
      {"autostart:default", std::nullopt},
      {"opener:allow-open-url", url_scope(opener_url_patterns(dashboard_origin, site_origin))},
  };
  auto resolved = shell::resolve_permissions(permission_catalogue(), {main});
  // The resolver reports failure as a text in the variant; it is thrown here so that callers
  // either get a complete set or none.
  if (auto* error = std::get_if<std::string>(&resolved)) throw std::runtime_error(*error);
  // std::get gives an lvalue, so without the move the whole set would be copied.
  return std::move(std::get<shell::Permissions>(resolved));
}

}  // namespace corvantis::context
