/*
 * Builds the session state once from this build's settings and writes the facts the page asks for.
 * new_session_state passes the default configuration to make_session_state, which creates the HTTP
 * client first and moves the remaining settings into the state only when that worked.
 */
#include "session/session_state.hpp"

#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "build_settings.hpp"
#include "platform/package_identity.hpp"

namespace corvantis::session {

SessionConfig default_session_config() {
  SessionConfig config;
  config.socket_url = std::string(build::kDashboardOrigin);
  config.api_base = config.socket_url + "/_api";
  config.is_production = build::kProduction;
  config.store = platform::has_package_identity();
  config.http.user_agent = build::kUserAgent;
  config.http.max_body_bytes = kMaxAnswerBytes;
  // The store is part of the configuration, so a caller of make_session_state can supply another
  // one.
  config.credentials = platform::secret_service_store();
  return config;
}

std::variant<std::shared_ptr<SessionState>, std::string> make_session_state(SessionConfig config) {
  auto client = platform::HttpClient::create(std::move(config.http));
  // The variant holds either the client or the reason it failed; no state is made in the second
  // case.
  if (auto* error = std::get_if<std::string>(&client)) return std::move(*error);
  auto state = std::make_shared<SessionState>();
  state->api_base = std::move(config.api_base);
  state->socket_url = std::move(config.socket_url);
  state->version = build::kVersion;
  state->is_production = config.is_production;
  state->store = config.store;
  state->client = std::move(std::get<std::shared_ptr<platform::HttpClient>>(client));
  state->credentials = std::move(config.credentials);
  state->credential_limits = config.credential_limits;
  return state;
}

std::shared_ptr<SessionState> new_session_state() {
  auto made = make_session_state(default_session_config());
  if (auto* error = std::get_if<std::string>(&made)) {
    std::fprintf(stderr, "the HTTP client must build: %s\n", error->c_str());
    // _Exit runs no destructors or exit handlers and need not flush streams, so buffered output is
    // written out first.
    std::fflush(nullptr);
    std::_Exit(101);
  }
  return std::move(std::get<std::shared_ptr<SessionState>>(made));
}

std::string write_server_info(const SessionState& state) {
  // ordered_json keeps the order of insertion; the plain json type would sort the members by name.
  nlohmann::ordered_json info;
  info["apiBase"] = state.api_base;
  info["socketUrl"] = state.socket_url;
  info["isProduction"] = state.is_production;
  info["version"] = state.version;
  info["store"] = state.store;
  // Compact output; invalid UTF-8 in a field is replaced, where the default handler would throw.
  return info.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace corvantis::session
