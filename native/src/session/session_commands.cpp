/*
 * Carries out the page's session calls and answers them. Each `*_command` entry finds the managed
 * state and the blocking pool and passes both to its `answer_*` function, which decodes the
 * arguments, awaits the matching `session_*` body and resolves or rejects through the responder.
 * The bodies talk to the service with send_json and leave storing and renewing tokens to the token
 * keeper. They share the token pair in SessionState, reached only under its lock: restore and
 * logout hold that lock from start to end, while login takes it just to put the new pair in place.
 */
#include "session/session_commands.hpp"

#include <array>
#include <cstdio>

#include "app/command_table.hpp"
#include "session/exchange.hpp"
#include "session/token_keeper.hpp"
#include "shell/app.hpp"
#include "shell/command_args.hpp"
#include "shell/white_space.hpp"

namespace corvantis::session {

using nlohmann::json;

namespace {

// Takes the call by reference because nothing here suspends; the coroutines that use it own their
// Invoke by value.
void answer(shell::Invoke& invoke, const Result<json>& result) {
  if (result.ok()) {
    invoke.responder->resolve(result.value());
  } else {
    invoke.responder->reject(api_error_to_json(result.error()));
  }
}

// The text is wrapped in a JSON value, so the page receives signed-in as a JSON string, not as raw
// JSON text.
void answer(shell::Invoke& invoke, const Result<std::string>& result) {
  if (result.ok()) {
    invoke.responder->resolve(json(result.value()));
  } else {
    invoke.responder->reject(api_error_to_json(result.error()));
  }
}

}  // namespace

std::string trim_email(std::string_view email) {
  return std::string(shell::trim_white_space(email));
}

// The token lock stays free during the request and the credential write, so other session calls
// can go on while a keyring prompt is open.
asio::awaitable<Result<json>> session_login(SessionState& state, asio::thread_pool& pool,
                                            std::string email, std::string password,
                                            std::string lang) {
  // Only the e-mail is trimmed; white space at the ends of a password may belong to it and is sent
  // as typed.
  std::optional<json> body = json::object();
  (*body)["email"] = trim_email(email);
  (*body)["password"] = std::move(password);
  auto sent = co_await send_json(state, pool, "POST", "/auth/login", std::move(lang), std::nullopt,
                                 std::move(body));
  // An error here means that no usable HTTP answer came; an answer with a failure status still
  // counts as sent and is judged below.
  if (!sent.ok()) co_return std::move(sent.error());
  const platform::HttpResponse& response = sent.value();
  // Read before the status is checked, because a refusal's body is needed to build its error.
  json value = read_body(response);
  if (response.status < 200 || response.status > 299) {
    co_return api_error_from_response(response.status, value);
  }
  // Stays null when the object has no `user`, and also when the answer is the two-text array that
  // read_tokens accepts.
  json user = nullptr;
  if (value.is_object()) {
    if (const auto it = value.find("user"); it != value.end()) user = *it;
  }
  auto tokens = read_tokens(value);
  // A 2xx answer without a usable pair fails the sign-in before anything is stored or replaced.
  if (!tokens) co_return api_error_local(std::string(kNoTokensMessage));
  (void)co_await keep_refresh_token(state, pool, tokens->refresh_token,
                                    state.credential_limits.sign_in_write);
  {
    // The store was given a copy of the refresh token, so both texts can still be moved from here.
    // The inner scope frees the lock before the reply. A failed store write does not stop this
    // step: the session then lives in memory only.
    auto held = co_await state.tokens.lock();
    held->set(std::move(tokens->access_token), std::move(tokens->refresh_token));
  }
  co_return user;
}

// Holds the lock throughout, so a token request arriving during the start waits for the outcome
// instead of starting a renewal of its own.
asio::awaitable<Result<std::string>> session_restore(SessionState& state, asio::thread_pool& pool,
                                                     std::string lang) {
  auto held = co_await state.tokens.lock();
  // A repeated call in the same run ends here, without touching the store or the network.
  if (held->access_token) co_return std::string("signed-in");
  // Only whether an entry exists matters here; the renewal reads the token by its own rule.
  if (!co_await load_refresh_token(state, pool, state.credential_limits.start_read)) {
    // Reached also when the store cannot be read in time, since load_refresh_token gives nothing
    // for that too; the entry is not deleted here.
    co_return std::string("signed-out");
  }
  // No pair is held at this point, so the renewal reads the entry a second time, now under the
  // shorter `call` limit.
  auto error = co_await refresh_session(state, held, std::move(lang), pool);
  if (!error) co_return std::string("signed-in");
  // Being signed out is a normal answer for the page; other failures, such as no connection, are
  // passed on as errors.
  if (error->code == "SIGNED_OUT") co_return std::string("signed-out");
  co_return std::move(*error);
}

asio::awaitable<Result<std::string>> session_token(SessionState& state, asio::thread_pool& pool,
                                                   std::string lang, bool force) {
  co_return co_await current_access_token(state, pool, std::move(lang), force);
}

// The lock is kept across the request and the deletion, so no renewal can put a new pair in place
// halfway through the sign-out.
asio::awaitable<void> session_logout(SessionState& state, asio::thread_pool& pool,
                                     std::string lang) {
  auto held = co_await state.tokens.lock();
  // Copies, because the request takes its texts by value and the held pair stays in place until
  // clear().
  const auto access = held->access_token;
  const auto refresh = held->refresh_token;
  // With no pair in memory, for example before a restore, the server is not told, but the stored
  // entry is still deleted below.
  if (access && refresh) {
    // The outcome is not examined: the local sign-out happens whatever the server says.
    std::optional<json> body = json::object();
    (*body)["refreshToken"] = *refresh;
    (void)co_await send_json(state, pool, "POST", "/auth/logout", std::move(lang), access,
                             std::move(body));
  }
  held->clear();
  // The sign-out still completes; the line tells that the refresh token may be left stored.
  if (auto error = co_await delete_refresh_token(state, pool)) {
    std::fprintf(stderr, "keychain: could not delete the refresh token: %s\n", error->c_str());
  }
}

// `invoke` is taken by value so that it lives in the coroutine frame until the reply; a reference
// could dangle once the coroutine suspends.
asio::awaitable<void> answer_session_login(shell::Invoke invoke, SessionState& state,
                                           asio::thread_pool& pool) {
  shell::CommandArgs args(invoke.command, invoke);
  auto email = args.text("email");
  auto password = args.text("password");
  auto lang = args.text("lang");
  // One check covers the arguments read above, and they are dereferenced only after it has passed.
  if (args.failed()) co_return invoke.responder->reject_text(args.refusal());
  answer(invoke, co_await session_login(state, pool, std::move(*email), std::move(*password),
                                        std::move(*lang)));
}

asio::awaitable<void> answer_session_logout(shell::Invoke invoke, SessionState& state,
                                            asio::thread_pool& pool) {
  shell::CommandArgs args(invoke.command, invoke);
  auto lang = args.text("lang");
  if (args.failed()) co_return invoke.responder->reject_text(args.refusal());
  co_await session_logout(state, pool, std::move(*lang));
  // session_logout reports no failure to its caller, so once the arguments are read the page gets
  // null.
  invoke.responder->resolve(json(nullptr));
}

asio::awaitable<void> answer_session_restore(shell::Invoke invoke, SessionState& state,
                                             asio::thread_pool& pool) {
  shell::CommandArgs args(invoke.command, invoke);
  auto lang = args.text("lang");
  if (args.failed()) co_return invoke.responder->reject_text(args.refusal());
  answer(invoke, co_await session_restore(state, pool, std::move(*lang)));
}

asio::awaitable<void> answer_session_token(shell::Invoke invoke, SessionState& state,
                                           asio::thread_pool& pool) {
  shell::CommandArgs args(invoke.command, invoke);
  auto lang = args.text("lang");
  // Stays empty when the page leaves `force` out, which value_or below turns into false.
  std::optional<bool> force;
  args.optional_boolean("force", force);
  if (args.failed()) co_return invoke.responder->reject_text(args.refusal());
  answer(invoke, co_await session_token(state, pool, std::move(*lang), force.value_or(false)));
}

// The one plain function among the entries: it only reads fields fixed at construction, so it
// needs neither the pool nor the token lock.
void server_info_command(shell::Invoke& invoke) {
  auto state = app::command_state<SessionState>(invoke);
  if (!state) return;
  // The facts are already written as JSON text and are passed on as such, which keeps their member
  // order.
  invoke.responder->resolve_json_text(write_server_info(*state));
}

asio::awaitable<void> session_login_command(shell::Invoke invoke) {
  auto state = app::command_state<SessionState>(invoke);
  if (!state) co_return;
  // Taken before `invoke` is moved away on the next line, since the pool is reached through it.
  // `state` stays a local of this coroutine, so the reference passed on remains valid until the
  // awaited call ends.
  auto& pool = invoke.app->runtime().blocking_pool();
  co_await answer_session_login(std::move(invoke), *state, pool);
}

asio::awaitable<void> session_logout_command(shell::Invoke invoke) {
  auto state = app::command_state<SessionState>(invoke);
  if (!state) co_return;
  auto& pool = invoke.app->runtime().blocking_pool();
  co_await answer_session_logout(std::move(invoke), *state, pool);
}

asio::awaitable<void> session_restore_command(shell::Invoke invoke) {
  auto state = app::command_state<SessionState>(invoke);
  if (!state) co_return;
  auto& pool = invoke.app->runtime().blocking_pool();
  co_await answer_session_restore(std::move(invoke), *state, pool);
}

asio::awaitable<void> session_token_command(shell::Invoke invoke) {
  auto state = app::command_state<SessionState>(invoke);
  if (!state) co_return;
  auto& pool = invoke.app->runtime().blocking_pool();
  co_await answer_session_token(std::move(invoke), *state, pool);
}

}  // namespace corvantis::session
