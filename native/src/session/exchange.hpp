// One exchange with the service: a request sent through the shared client on the blocking pool,
// and the answer's body read as one JSON value.
#pragma once

#include <asio.hpp>

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/http_client.hpp"
#include "session/api_error.hpp"
#include "session/session_state.hpp"
#include "shell/json_depth.hpp"

namespace corvantis::session {

// Sends `method` to api_base + `path` with Accept-Language = `lang`, "Authorization: Bearer
// <bearer>" when a bearer token is given, and `body` as compact JSON (content type
// application/json) when one is given. Fails with api_error_network when no whole HTTP answer
// comes (its body breaking off included), and with kTooLargeMessage when the body is too large.
asio::awaitable<Result<platform::HttpResponse>> send_json(
    SessionState& state, asio::thread_pool& pool, std::string method, std::string path,
    std::string lang, std::optional<std::string> bearer, std::optional<nlohmann::json> body);

// An authenticated request of the page, sent as above with the access token.
asio::awaitable<Result<platform::HttpResponse>> send_authed(SessionState& state,
                                                            asio::thread_pool& pool,
                                                            std::string method, std::string path,
                                                            std::string token, std::string lang,
                                                            std::optional<nlohmann::json> body);

// The answer's body as one JSON value; never fails: null when the body is empty,
// the parsed value when it is JSON, otherwise the text itself as a JSON string. Invalid UTF-8
// is replaced with U+FFFD first.
nlohmann::json read_body(const platform::HttpResponse& response);

// `bytes` as UTF-8 with every invalid sequence replaced by U+FFFD (one per maximal invalid
// subpart).
std::string decode_utf8_lossy(std::string_view bytes);

// Deeper nesting than this is not read as JSON: writing such a value out again would recurse
// past the stack of a worker thread.
inline constexpr int kMaxJsonDepth = shell::kMaxJsonDepth;

}  // namespace corvantis::session
