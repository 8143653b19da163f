/*
 * Opens links with the desktop instead of inside the app's windows. The page script turns certain
 * link clicks into open_url calls; handle normalizes the address, looks up the scope for the
 * calling window and opens the address if that scope admits it. Independently of the script,
 * decide_policy cancels new windows and navigations off the app's origin. on_build has to run
 * before page_script, which needs the bridge name, and the windows must exist before the policy
 * handler can be connected.
 */
#include "shell/opener_facility.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>

#include "platform/link_opener.hpp"
#include "shell/app.hpp"
#include "shell/command_args.hpp"
#include "shell/permission_check.hpp"

namespace shell {
namespace {

constexpr const char* kOpenUrl = "plugin:opener|open_url";

bool matches_any(const std::vector<ScopeEntry>& entries, const std::string& url) {
  return std::any_of(entries.begin(), entries.end(), [&](const ScopeEntry& entry) {
    // An entry without a string `url` matches nothing, so it neither admits an address from the
    // allow list nor blocks one from the deny list.
    if (!entry.is_object() || !entry.contains("url") || !entry["url"].is_string()) return false;
    return glob_match(entry["url"].get<std::string>(), url);
  });
}

// Navigations of the app's windows stay on the app's own origin; a link elsewhere is the
// opener's to handle (its page script), never the window's.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer data) {
  auto* app = static_cast<App*>(data);
  // A response decision is not a navigation decision, so it must leave before the cast below.
  // FALSE hands the choice to WebKit's default handling.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  const std::string target = uri ? uri : "";
  const std::string& origin = app->origin();
  const bool own = target == origin || target.starts_with(origin + "/");
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !own) {
    webkit_policy_decision_ignore(decision);
    // TRUE tells WebKit the decision has been made here, so no default handling follows.
    return TRUE;
  }
  return FALSE;
}

}  // namespace

std::optional<std::string> normalize_url(const std::string& url) {
  // An address is text: bytes that are not UTF-8, or a NUL inside, make it no address.
  if (!g_utf8_validate(url.data(), static_cast<gssize>(url.size()), nullptr)) return std::nullopt;
  g_autoptr(GError) error = nullptr;
  const auto flags = static_cast<GUriFlags>(G_URI_FLAGS_SCHEME_NORMALIZE | G_URI_FLAGS_ENCODED);
  g_autoptr(GUri) parsed = g_uri_parse(url.c_str(), flags, &error);
  if (!parsed) return std::nullopt;
  g_autofree gchar* scheme = g_ascii_strdown(g_uri_get_scheme(parsed), -1);
  const char* host = g_uri_get_host(parsed);
  const char* path = g_uri_get_path(parsed);
  // Written back, a path that begins with "//" after an absent host would read as a host
  // ("x:/.//y" parses so); GLib refuses to write it, and it is no address here.
  if (!host && path && path[0] == '/' && path[1] == '/') return std::nullopt;
  g_autofree gchar* lower_host = host ? g_ascii_strdown(host, -1) : nullptr;
  // A GUri cannot be changed once made, so the lowered host needs a new one. The same flags serve
  // parsing and building, which keeps percent-escapes encoded throughout.
  g_autoptr(GUri) rebuilt =
      g_uri_build(flags, scheme, g_uri_get_userinfo(parsed), lower_host, g_uri_get_port(parsed),
                  path, g_uri_get_query(parsed), g_uri_get_fragment(parsed));
  g_autofree gchar* text = rebuilt ? g_uri_to_string(rebuilt) : nullptr;
  if (!text) return std::nullopt;
  return std::string(text);
}

bool url_in_scope(const Scope& scope, const std::string& url) {
  return matches_any(scope.allow, url) && !matches_any(scope.deny, url);
}

void OpenerFacility::on_build(App& app) { bridge_name_ = app.bridge_name(); }

void OpenerFacility::on_windows_created(App& app) {
  for (const auto& config : app.context().config.windows) {
    // A configured label without a window is skipped. The handler gets a plain pointer to the app,
    // which must outlive the connection.
    if (Window* window = app.window(config.label)) {
      g_signal_connect(window->web_view(), "decide-policy", G_CALLBACK(decide_policy), &app);
    }
  }
}

std::string OpenerFacility::page_script() const { return opener_page_script(bridge_name_); }

bool OpenerFacility::handle(App& app, const std::string& command, Invoke& invoke) {
  if (command != "open_url") return false;
  auto& responder = *invoke.responder;
  CommandArgs args(command, invoke);
  const auto* url_arg = args.raw("url");
  if (!url_arg) {
    args.refuse("url", "missing required key url");
  } else if (!url_arg->is_string()) {
    args.refuse("url",
                "expected an address (a string), found " + CommandArgs::describe_found(*url_arg));
  }
  // Both refusals above end here, so from this point on url_arg is not null and holds a string.
  if (args.failed()) {
    responder.reject_text(args.refusal());
    return true;
  }
  const auto given = url_arg->get<std::string>();
  const auto url = normalize_url(given);
  if (!url) {
    args.refuse("url", "not an address: " + given);
    responder.reject_text(args.refusal());
    return true;
  }
  // The window's label stands for the web view's label too. With the page given as local, scopes
  // of grants for remote pages are not collected.
  const Caller caller{invoke.window_label, invoke.window_label, invoke.page_url, true};
  const auto scope = scope_for(app.context().permissions, kOpenUrl, caller);
  // The normalized address is what gets matched and later opened, so the two cannot differ; the
  // refusal quotes the text the page sent.
  if (!scope || !url_in_scope(*scope, *url)) {
    responder.reject_text("Not allowed to open url " + given);
    return true;
  }
  platform::open_uri_async(*url, [responder = invoke.responder](std::optional<std::string> error) {
    responder->settle(error);
  });
  return true;
}

// The script acts on left clicks without Meta or Alt, on http, https, mailto and tel links, and
// only if the link targets _blank or Ctrl or Shift is held. It cancels the click before calling
// open_url, so the web view does not follow the link as well.
std::string opener_page_script(const std::string& bridge_name) {
  // Runs after the page's own click handlers (it listens on the window, in the bubbling phase),
  // so a click the page handled is left alone.
  return R"JS((() => {
  'use strict';
  const shell = window.__)JS" +
         bridge_name + R"JS(_SHELL__;
  if (!shell) return;
  const invoke = shell.invoke;
  const schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const start = event.target instanceof Element ? event.target : null;
    const link = start && start.closest('a[href]');
    if (!link || typeof link.href !== 'string') return;
    let url;
    try {
      url = new URL(link.href, document.baseURI);
    } catch {
      return;
    }
    if (!schemes.includes(url.protocol)) return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    event.preventDefault();
    invoke('plugin:opener|open_url', { url: url.href }).catch((error) => console.error(error));
  });
})();
)JS";
}

}  // namespace shell
