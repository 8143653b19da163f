/*
 * Checks the app's permission data and the functions that judge calls by it. The catalogue lists
 * what can be granted; resolving a capability's grants against it gives a permission set, and
 * check_permission and scope_for answer for one caller from that set. For opening links there is a
 * second step, in which the address is normalized and then matched against the scope's patterns.
 * The expected counts are exact, so a change to the catalogue or to the main window's grants has
 * to be made here too.
 */
#include "context/permissions.hpp"

#include <gtest/gtest.h>

#include <set>

#include "build_settings.hpp"
#include "shell/opener_facility.hpp"
#include "shell/permission_check.hpp"
#include "shell/permission_resolver.hpp"

namespace {

using corvantis::context::main_window_permissions;
using corvantis::context::permission_catalogue;

// Constant origins in place of the build's own, so that the expected URL patterns can be written
// out in full.
constexpr const char* kDashboard = "https://app.corvantis.io";
constexpr const char* kSite = "https://corvantis.io";

// The caller the main window's grants are for. The last field tells whether the page is the app's
// own.
shell::Caller main_page() { return {"main", "main", "corvantis://localhost/index.html", true}; }

TEST(PermissionCatalogue, FourteenManifestsWithTheirPermissions) {
  const auto catalogue = permission_catalogue();
  const std::map<std::string, size_t> expected{
      {"autostart", 6},   {"core", 0},          {"core:app", 32},     {"core:event", 8},
      {"core:image", 10}, {"core:menu", 44},    {"core:path", 16},    {"core:resources", 2},
      {"core:tray", 24},  {"core:webview", 36}, {"core:window", 158}, {"notification", 34},
      {"opener", 7},      {"updater", 8}};
  // Equal sizes, together with the lookup of each key below, prove that both maps have the same
  // keys; neither check would do so alone.
  ASSERT_EQ(catalogue.size(), expected.size());
  size_t total = 0;
  for (const auto& [key, manifest] : catalogue) {
    ASSERT_TRUE(expected.contains(key)) << key;
    EXPECT_EQ(manifest.permissions.size(), expected.at(key)) << key;
    total += manifest.permissions.size();
    // Every permission names exactly one command, as "allow-"/"deny-" + the command with hyphens.
    for (const auto& p : manifest.permissions) {
      // This permission carries a scope and no command, so the check for exactly one command would
      // fail on it. It is why opener has an odd count: six permissions with a command and this
      // one.
      if (p.identifier == "allow-default-urls") continue;
      // An empty allow list marks a deny permission, and the prefix expected below follows from
      // the same test.
      const auto& commands = p.allow.empty() ? p.deny : p.allow;
      ASSERT_EQ(commands.size(), 1u) << key << " " << p.identifier;
      std::string name = commands[0];
      // For example, the command set_focus becomes set-focus, so its permission must be called
      // allow-set-focus or deny-set-focus.
      for (auto& c : name) c = c == '_' ? '-' : c;
      EXPECT_EQ(p.identifier, (p.allow.empty() ? "deny-" : "allow-") + name);
    }
    // Holds even for core, which has no permissions of its own. Grants such as core:window:default
    // refer to this set.
    ASSERT_EQ(manifest.sets.size(), 1u);
    EXPECT_EQ(manifest.sets[0].identifier, "default");
  }
  EXPECT_EQ(total, 385u);

  // The one permission of scope alone is there, but nobody is granted it.
  const auto& opener = catalogue.at("opener").permissions;
  const auto urls = std::find_if(opener.begin(), opener.end(), [](const shell::Permission& p) {
    return p.identifier == "allow-default-urls";
  });
  ASSERT_NE(urls, opener.end());
  ASSERT_TRUE(urls->scope);
  std::vector<std::string> patterns;
  // The patterns are compared as a vector below, so their order counts as well.
  for (const auto& entry : urls->scope->allow) patterns.push_back(entry["url"]);
  EXPECT_EQ(patterns, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
}

TEST(MainWindowPermissions, ResolvesToTheGrantedCommands) {
  const auto set = main_window_permissions(kDashboard, kSite);
  EXPECT_EQ(set.allowed.size(), 117u);
  EXPECT_TRUE(set.denied.empty());
  EXPECT_TRUE(set.global_scopes.empty());
  std::map<std::string, size_t> per_facility;
  for (const auto& [name, entries] : set.allowed) {
    ASSERT_EQ(entries.size(), 1u) << name;
    const auto& entry = entries[0];
    EXPECT_EQ(entry.context, shell::ExecutionContext::Local) << name;
    EXPECT_EQ(entry.windows, std::vector<std::string>{"main"}) << name;
    EXPECT_TRUE(entry.webviews.empty()) << name;
    // Compares two truth values, so it demands a scope on open_url and forbids one on the other
    // commands.
    EXPECT_EQ(entry.scope_id.has_value(), name == "plugin:opener|open_url") << name;
    // The facility is the part between "plugin:" and the bar, without the catalogue's "core:"
    // prefix: core:window is counted as window. A facility without a granted command gets no
    // entry, so a first grant for updater would show up as an extra key.
    per_facility[shell::split_facility_command(name)->facility]++;
  }
  EXPECT_EQ(per_facility, (std::map<std::string, size_t>{{"app", 8},
                                                         {"autostart", 3},
                                                         {"event", 4},
                                                         {"image", 5},
                                                         {"menu", 22},
                                                         {"notification", 17},
                                                         {"opener", 1},
                                                         {"path", 8},
                                                         {"resources", 1},
                                                         {"tray", 12},
                                                         {"webview", 4},
                                                         {"window", 32}}));
  // scope_id is the key into command_scopes, where the patterns themselves are stored.
  EXPECT_EQ(*set.allowed.at("plugin:opener|open_url")[0].scope_id, 1u);
  ASSERT_EQ(set.command_scopes.size(), 1u);
  const auto& scope = set.command_scopes.at(1);
  EXPECT_TRUE(scope.deny.empty());
  EXPECT_EQ(scope.allow, (std::vector<nlohmann::json>{
                             {{"url", "https://app.corvantis.io/*"}},
                             {{"url", "https://corvantis.io/*"}},
                             {{"url", "https://play.google.com/store/apps/details*"}}}));
}

TEST(MainWindowPermissions, ThisBuildScopesLinksToItsOwnOrigins) {
  const auto set =
      main_window_permissions(corvantis::build::kDashboardOrigin, corvantis::build::kSiteOrigin);
  // The result is empty when the caller has no grant for the command, hence the assertion before
  // it is dereferenced.
  const auto scope = shell::scope_for(set, "plugin:opener|open_url", main_page());
  ASSERT_TRUE(scope);
  EXPECT_TRUE(shell::url_in_scope(
      *scope, std::string(corvantis::build::kDashboardOrigin) + "/forgot-password"));
  EXPECT_TRUE(
      shell::url_in_scope(*scope, std::string(corvantis::build::kSiteOrigin) + "/downloads"));
}

TEST(PermissionCheck, RefusesWhatTheSetDoesNotGrant) {
  const auto set = main_window_permissions(kDashboard, kSite);
  const auto acl = [](const std::string& name) {
    return "Command " + name + " not allowed by ACL";
  };
  struct Case {
    std::string command;
    shell::Caller caller;
    std::optional<std::string> refusal;
  };
  // Differs from main_page() in its labels alone, so the refusal must come from the window.
  const shell::Caller other_window{"settings", "settings", "corvantis://localhost/index.html",
                                   true};
  // Has the main window's labels, so only the page can be the reason for the refusal.
  const shell::Caller foreign_page{"main", "main", "https://evil.example/", false};
  // A command that the catalogue knows but the window was not granted is "not allowed by ACL",
  // while an unknown one is "not found". Names are case-sensitive, so plugin:Window|show is
  // unknown although plugin:window|show is granted.
  const std::vector<Case> cases{
      // granted, from the main window's own page
      {"plugin:window|show", main_page(), std::nullopt},
      {"plugin:window|set_focus", main_page(), std::nullopt},
      {"plugin:event|listen", main_page(), std::nullopt},
      {"plugin:notification|notify", main_page(), std::nullopt},
      {"plugin:autostart|enable", main_page(), std::nullopt},
      {"plugin:opener|open_url", main_page(), std::nullopt},
      {"plugin:app|shell_version", main_page(), std::nullopt},
      // in the catalogue, not granted
      {"plugin:window|close", main_page(), acl("plugin:window|close")},
      {"plugin:window|set_title", main_page(), acl("plugin:window|set_title")},
      {"plugin:app|exit", main_page(), acl("plugin:app|exit")},
      {"plugin:updater|check", main_page(), acl("plugin:updater|check")},
      {"plugin:opener|open_path", main_page(), acl("plugin:opener|open_path")},
      {"plugin:webview|print", main_page(), acl("plugin:webview|print")},
      // nobody's command
      {"plugin:window|fly", main_page(), "Command plugin:window|fly not found"},
      {"plugin:shell|execute", main_page(), "Command plugin:shell|execute not found"},
      {"plugin:Window|show", main_page(), "Command plugin:Window|show not found"},
      // granted, but for another caller
      {"plugin:window|show", other_window,
       "Command plugin:window|show not allowed on window `settings`"},
      {"plugin:event|listen", foreign_page,
       "Command plugin:event|listen not allowed: the calling page is not the app's own"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " from " + c.caller.window_label + " " + c.caller.page_url);
    // An empty result means the call may go ahead; otherwise the text is the exact refusal.
    EXPECT_EQ(shell::check_permission(set, c.command, c.caller), c.refusal);
  }
}

TEST(PermissionCheck, GlobPatterns) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  const Case cases[] = {
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "Main", false},
      {"*", "", true},
      {"ma*", "main", true},
      {"*in", "main", true},
      {"m*n", "mn", true},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"https://x.io/*", "https://x.io/", true},
      {"https://x.io/*", "https://x.io", false},
      {"https://x.io/*", "https://x.io.evil/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::glob_match(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;
  }
}

TEST(OpenerScope, OnlyTheServicesPagesOpen) {
  const auto set = main_window_permissions(kDashboard, kSite);
  const auto scope = shell::scope_for(set, "plugin:opener|open_url", main_page());
  ASSERT_TRUE(scope);
  struct Case {
    const char* url;
    bool opens;
  };
  const Case cases[] = {
      {"https://app.corvantis.io/forgot-password", true},
      {"https://app.corvantis.io/register", true},
      {"https://app.corvantis.io", true},  // the bare dashboard, as the account menu opens it
      {"https://APP.corvantis.io/x", true},
      {"https://app.corvantis.io:443/x", true},
      {"https://corvantis.io/downloads", true},
      {"https://play.google.com/store/apps/details?id=io.corvantis.phone", true},
      {"https://play.google.com/store/apps/details", true},
      {"mailto:help@corvantis.io", false},
      {"tel:+40700000000", false},
      {"http://app.corvantis.io/", false},
      {"https://evil.example/", false},
      {"https://app.corvantis.io.evil.example/", false},
      {"https://app.corvantis.io@evil.example/", false},
      {"https://app.corvantis.io\\@evil.example/", false},
      {"https://evil.example/#https://app.corvantis.io/", false},
      {"https://play.google.com/store/apps/dev?id=1", false},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
  };
  for (const auto& c : cases) {
    const auto url = shell::normalize_url(c.url);
    // An address that normalize_url rejects counts as not opening, and the && keeps the empty
    // result from being dereferenced.
    EXPECT_EQ(url && shell::url_in_scope(*scope, *url), c.opens) << c.url;
  }
  EXPECT_FALSE(shell::normalize_url("not an address"));
  EXPECT_FALSE(shell::normalize_url(""));
  // Addresses that GLib parses but cannot write back, and bytes that are not text.
  for (const auto& bad : std::vector<std::string>{
           "x:/.//y", "https:/.//app.corvantis.io/", "x:/..//y", "https://app.corvantis.io/\xff",
           "https://\xc3\x28/", std::string("https://app.corvantis.io/a\0b", 28)}) {
    // The length 28 given with the last address is 25 characters up to the slash, then a, the zero
    // byte and b. Without it the string would end at a and be an ordinary address of the
    // dashboard.
    EXPECT_FALSE(shell::normalize_url(bad)) << bad;
  }

  // The scope of the main window's grant is not lent to other windows.
  EXPECT_FALSE(shell::scope_for(set, "plugin:opener|open_url",
                                {"other", "other", "corvantis://localhost/", true}));
}

TEST(PermissionResolver, UnknownGrantIsAnError) {
  shell::Capability capability;
  capability.identifier = "test";
  capability.windows = {"main"};
  // Three ways to miss: a known manifest without that permission, an unknown manifest, and a name
  // with no manifest in front.
  for (const std::string grant : {"core:window:allow-fly", "nothing:default", "default"}) {
    capability.grants = {{grant, std::nullopt}};
    auto resolved = shell::resolve_permissions(permission_catalogue(), {capability});
    // The resolver returns either the set or an error text. One unknown grant fails the whole
    // resolution instead of being dropped, and the text must quote the grant so that it can be
    // found.
    ASSERT_TRUE(std::holds_alternative<std::string>(resolved)) << grant;
    EXPECT_NE(std::get<std::string>(resolved).find(grant), std::string::npos)
        << std::get<std::string>(resolved);
  }
}

TEST(PermissionResolver, DenyWinsOverAllow) {
  shell::Capability capability;
  capability.identifier = "test";
  capability.windows = {"main"};
  capability.grants = {{"core:window:default", std::nullopt},
                       {"core:window:deny-title", std::nullopt}};
  auto resolved = shell::resolve_permissions(permission_catalogue(), {capability});
  // std::get throws if the resolver returned an error, which fails the test.
  const auto& set = std::get<shell::Permissions>(resolved);
  EXPECT_EQ(shell::check_permission(set, "plugin:window|title", main_page()),
            "Command plugin:window|title not allowed by ACL");
  // The deny takes away title alone; other commands of the default set stay granted.
  EXPECT_EQ(shell::check_permission(set, "plugin:window|is_visible", main_page()), std::nullopt);
}

}  // namespace
