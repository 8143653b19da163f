// The page's road to the service's API: the method and path are checked, the access token is
// added (renewed first when it is about to expire), and a refused token is renewed once and the
// request sent once more.
#pragma once

#include <asio.hpp>

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "session/api_error.hpp"
#include "session/session_state.hpp"
#include "shell/invoke.hpp"

namespace corvantis::session {

// GET, POST, PUT, PATCH or DELETE, exactly so; anything else is "This method can't be used.".
Result<std::string> parse_api_method(std::string_view method);

// A path under the API base, as it came, or "This address can't be used.": it must begin with
// one "/", hold no "..", backslash or "#", not begin with "/auth/refresh", and be at most 2047
// bytes long. Before the query string, no segment may decode (in any depth of encoding) to a
// text holding a backslash or "..", or to "." between its encoded slashes, and the path must
// not reach "/auth/refresh" once decoded and routed (runs of "/" and "." segments taken out).
// An encoded "/" is otherwise data inside its segment and passes.
Result<std::string> check_api_path(std::string_view path);

inline constexpr size_t kMaxApiPathBytes = 2047;

// Sends the page's request and replies with the answer's body as JSON, or an ApiError.
asio::awaitable<Result<nlohmann::json>> api_request(SessionState& state, asio::thread_pool& pool,
                                                    std::string method, std::string path,
                                                    std::optional<nlohmann::json> body,
                                                    std::string lang);

// The call of the page: decode the arguments, run the request, answer through the responder.
asio::awaitable<void> answer_api_request(shell::Invoke invoke, SessionState& state,
                                         asio::thread_pool& pool);

// The command table's entry.
asio::awaitable<void> api_request_command(shell::Invoke invoke);

}  // namespace corvantis::session
