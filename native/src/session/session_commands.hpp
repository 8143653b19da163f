// The page's account session: sign in, restore at start, hand out an access token, sign out.
#pragma once

#include <asio.hpp>

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "session/api_error.hpp"
#include "session/session_state.hpp"
#include "shell/invoke.hpp"

namespace corvantis::session {

// The e-mail without the Unicode white space (White_Space property) at its two ends.
std::string trim_email(std::string_view email);

// Signs in; replies with the answer's `user` (null when it has none).
asio::awaitable<Result<nlohmann::json>> session_login(SessionState& state, asio::thread_pool& pool,
                                                      std::string email, std::string password,
                                                      std::string lang);
// "signed-in" when a session is held or could be renewed from the stored refresh token,
// "signed-out" when there is none or the server refused it.
asio::awaitable<Result<std::string>> session_restore(SessionState& state, asio::thread_pool& pool,
                                                     std::string lang);
// A valid access token, renewed first when `force` is set or the held one is about to expire.
asio::awaitable<Result<std::string>> session_token(SessionState& state, asio::thread_pool& pool,
                                                   std::string lang, bool force);
// Tells the server (when a pair is held), then forgets the pair and deletes the stored entry.
// Always succeeds; an entry that cannot be deleted is reported on standard error.
asio::awaitable<void> session_logout(SessionState& state, asio::thread_pool& pool,
                                     std::string lang);

// The calls of the page: decode the arguments, run the body, answer through the responder.
asio::awaitable<void> answer_session_login(shell::Invoke invoke, SessionState& state,
                                           asio::thread_pool& pool);
asio::awaitable<void> answer_session_logout(shell::Invoke invoke, SessionState& state,
                                            asio::thread_pool& pool);
asio::awaitable<void> answer_session_restore(shell::Invoke invoke, SessionState& state,
                                             asio::thread_pool& pool);
asio::awaitable<void> answer_session_token(shell::Invoke invoke, SessionState& state,
                                           asio::thread_pool& pool);

// The command table's entries: the managed SessionState and the app's blocking pool.
void server_info_command(shell::Invoke& invoke);
asio::awaitable<void> session_login_command(shell::Invoke invoke);
asio::awaitable<void> session_logout_command(shell::Invoke invoke);
asio::awaitable<void> session_restore_command(shell::Invoke invoke);
asio::awaitable<void> session_token_command(shell::Invoke invoke);

}  // namespace corvantis::session
