#include "session/api_request.hpp"

#include <array>
#include <vector>

#include "app/command_table.hpp"
#include "session/exchange.hpp"
#include "session/token_keeper.hpp"
#include "shell/app.hpp"
#include "shell/command_args.hpp"
#include "shell/percent_decode.hpp"

// GCC 12 reports a coroutine frame's own operator delete as mismatched with its operator new
// (a false positive, fixed in GCC 13) once this file's coroutines are inlined into each other.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace corvantis::session {

using nlohmann::json;

namespace {
constexpr std::array<std::string_view, 5> kMethods{"GET", "POST", "PUT", "PATCH", "DELETE"};
// Renewal belongs to the token keeper; the page must not reach it with its own tokens.
constexpr std::string_view kRefreshPath = "/auth/refresh";
}  // namespace

Result<std::string> parse_api_method(std::string_view method) {
  for (const auto known : kMethods) {
    if (method == known) return std::string(known);
  }
  return api_error_local(std::string(kBadMethodMessage));
}

namespace {

// The segments of a path, split at every "/" (the empty one before a leading "/" included).
std::vector<std::string_view> segments_of(std::string_view path) {
  std::vector<std::string_view> segments;
  for (size_t i = 0;;) {
    const size_t end = path.find('/', i);
    segments.push_back(path.substr(i, end == std::string_view::npos ? end : end - i));
    if (end == std::string_view::npos) return segments;
    i = end + 1;
  }
}

// The path as the server routes it: empty and "." segments gone (a run of "/" counts as one).
std::string routed_form(std::string_view path) {
  std::string out;
  for (const auto segment : segments_of(path)) {
    if (!segment.empty() && segment != ".") {
      out += '/';
      out += segment;
    }
  }
  return out.empty() ? std::string("/") : out;
}

// The rules on the path as written, the query string included.
bool written_form_accepted(std::string_view path) {
  return !path.empty() && path.front() == '/' && !path.starts_with("//") &&
         path.find("..") == std::string_view::npos && path.find('\\') == std::string_view::npos &&
         path.find('#') == std::string_view::npos && !path.starts_with(kRefreshPath) &&
         path.size() <= kMaxApiPathBytes;
}

// One segment as written. What is encoded in it is data, an encoded "/" included (a text's id
// may hold one): a server that routes before it decodes keeps the segment whole. A server that
// decodes first would take the decoded pieces for segments, though, so none of them may be ".",
// and, as in the written form, no ".." and no backslash may appear anywhere once decoded: a
// server or proxy that drops ";" parameters or trims trailing dots and spaces reads "..;",
// "...", or ".. " as "..".
bool written_segment_accepted(std::string_view segment) {
  const std::string decoded = shell::percent_decode_fully(segment);
  if (decoded == segment) return true;  // nothing encoded: the written rules hold
  if (decoded.find('\\') != std::string::npos || decoded.find("..") != std::string::npos) {
    return false;
  }
  for (const auto piece : segments_of(decoded)) {
    if (piece == ".") return false;
  }
  return true;
}

// The rules on the path as the server reads it. The query string is left out: it names no
// route, and the page's own query values carry encoded slashes.
bool routed_form_accepted(std::string_view path) {
  const std::string_view route = path.substr(0, path.find('?'));
  for (const auto segment : segments_of(route)) {
    if (!written_segment_accepted(segment)) return false;
  }
  // The renewal route in every form: decoded, with encoded slashes read as slashes, and routed.
  return !routed_form(shell::percent_decode_fully(route)).starts_with(kRefreshPath);
}

}  // namespace

Result<std::string> check_api_path(std::string_view path) {
  if (!written_form_accepted(path) || !routed_form_accepted(path)) {
    return api_error_local(std::string(kBadPathMessage));
  }
  return std::string(path);
}

namespace {

// After a first 401: the token to send again, renewed here unless another task already replaced
// the refused one. Holds the token lock from the test of the held token to the copy of the new.
asio::awaitable<Result<std::string>> token_after_refusal(SessionState& state,
                                                         asio::thread_pool& pool,
                                                         std::string refused, std::string lang) {
  auto held = co_await state.tokens.lock();
  if (held->access_token == refused) {
    if (auto error = co_await refresh_session(state, held, std::move(lang), pool)) {
      co_return *error;
    }
  }
  if (!held->access_token) co_return api_error_signed_out();
  co_return *held->access_token;
}

// Refused again with a fresh token: the session is over, in memory and in the store.
asio::awaitable<void> end_refused_session(SessionState& state, asio::thread_pool& pool) {
  auto held = co_await state.tokens.lock();
  held->clear();
  (void)co_await delete_refresh_token(state, pool);
}

}  // namespace

asio::awaitable<Result<json>> api_request(SessionState& state, asio::thread_pool& pool,
                                          std::string method, std::string path,
                                          std::optional<json> body, std::string lang) {
  auto checked_method = parse_api_method(method);
  if (!checked_method.ok()) co_return checked_method.error();
  auto checked_path = check_api_path(path);
  if (!checked_path.ok()) co_return checked_path.error();

  auto token = co_await current_access_token(state, pool, lang, false);
  if (!token.ok()) co_return token.error();

  auto sent = co_await send_authed(state, pool, method, path, token.value(), lang, body);
  if (sent.ok() && sent.value().status == 401) {
    auto renewed = co_await token_after_refusal(state, pool, token.value(), lang);
    if (!renewed.ok()) co_return renewed.error();
    sent = co_await send_authed(state, pool, method, path, renewed.value(), lang, body);
    if (sent.ok() && sent.value().status == 401) {
      co_await end_refused_session(state, pool);
      co_return api_error_signed_out();
    }
  }
  if (!sent.ok()) co_return sent.error();

  const platform::HttpResponse& response = sent.value();
  json value = read_body(response);
  if (response.status >= 200 && response.status <= 299) co_return value;
  co_return api_error_from_response(response.status, value);
}

asio::awaitable<void> answer_api_request(shell::Invoke invoke, SessionState& state,
                                         asio::thread_pool& pool) {
  shell::CommandArgs args(invoke.command, invoke);
  auto method = args.text("method");
  auto path = args.text("path");
  std::optional<json> body;
  args.optional_value("body", body);
  auto lang = args.text("lang");
  if (args.failed()) co_return invoke.responder->reject_text(args.refusal());
  auto result = co_await api_request(state, pool, std::move(*method), std::move(*path),
                                     std::move(body), std::move(*lang));
  if (result.ok()) {
    invoke.responder->resolve(result.value());
  } else {
    invoke.responder->reject(api_error_to_json(result.error()));
  }
}

asio::awaitable<void> api_request_command(shell::Invoke invoke) {
  auto state = app::command_state<SessionState>(invoke);
  if (!state) co_return;
  auto& pool = invoke.app->runtime().blocking_pool();
  co_await answer_api_request(std::move(invoke), *state, pool);
}

}  // namespace corvantis::session
