/*
 * Looks after the token pair: parses it from answers, judges the access token's age, and keeps the
 * refresh token in the credential store. current_access_token takes the token lock and calls
 * refresh_session when the held token will not do; refresh_session takes the refresh token from
 * memory or the store, exchanges it for a new pair, stores the new refresh token and then updates
 * the held pair. Credential calls run as jobs on the blocking pool, and their exceptions become
 * return values, so callers need no try block.
 */
#include "session/token_keeper.hpp"

#include <sodium.h>

#include <chrono>
#include <cstdio>
#include <exception>

#include "platform/clock.hpp"
#include "session/exchange.hpp"
#include "shell/async_runtime.hpp"

namespace corvantis::session {

using nlohmann::json;

namespace {

// Strict unpadded base64url: no other characters, no lone last character, and no set bits
// beyond the last whole byte (libsodium's URL-safe variant without padding refuses all three).
std::optional<std::string> decode_base64url(std::string_view text) {
  // Four characters give three bytes, and the extra three cover an incomplete last group: 6
  // characters reserve 6 bytes, of which 4 are used. The resize below cuts the rest.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// Rethrows to get at the exception's type; one not derived from std::exception gets a fixed text.
std::string describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "the credential job failed";
  }
}

}  // namespace

std::optional<Tokens> read_tokens(const json& value) {
  if (value.is_object()) {
    const auto access = value.find("accessToken");
    const auto refresh = value.find("refreshToken");
    // Both members must be present and be strings; half a pair is refused, because the two are set
    // and cleared together.
    if (access == value.end() || refresh == value.end()) return std::nullopt;
    if (!access->is_string() || !refresh->is_string()) return std::nullopt;
    return Tokens{access->get<std::string>(), refresh->get<std::string>()};
  }
  if (value.is_array() && value.size() == 2 && value[0].is_string() && value[1].is_string()) {
    return Tokens{value[0].get<std::string>(), value[1].get<std::string>()};
  }
  return std::nullopt;
}

// Reads the claims without checking the signature; the result only decides when to renew.
bool token_expired(std::string_view token, uint64_t now) {
  const auto first_dot = token.find('.');
  if (first_dot == std::string_view::npos) return true;
  std::string_view payload = token.substr(first_dot + 1);
  // The payload ends at the second dot or, when there is none, at the end of the text. Trailing
  // padding is dropped next because the strict decoder would refuse it.
  payload = payload.substr(0, payload.find('.'));
  while (!payload.empty() && payload.back() == '=') payload.remove_suffix(1);
  const auto bytes = decode_base64url(payload);
  if (!bytes) return true;
  const json claims = json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
  // An empty payload decodes to no bytes, which is not valid JSON, so it also ends here and counts
  // as expired.
  if (claims.is_discarded()) return true;
  // Valid JSON of another kind carries no expiry and counts as still good, unlike a payload that
  // cannot be parsed.
  if (!claims.is_object()) return false;
  const auto exp = claims.find("exp");
  // Only a plain non-negative integer counts; the reader keeps those as unsigned numbers and
  // gives every other form (a sign, a fraction, an exponent, too many digits) another type.
  if (exp == claims.end() || !exp->is_number_unsigned()) return false;
  // Renews a minute early, so that a token does not run out on its way. With exp 1000 the token is
  // expired from now = 940 on (1000 <= 1000) but not at 939 (1000 <= 999 is false).
  return exp->get<uint64_t>() <= now + 60;
}

bool token_expired(std::string_view token) {
  // A clock set before 1970 reads as 1970.
  return token_expired(token, platform::unix_now().value_or(0));
}

std::string credential_account(std::string_view api_base) {
  std::string_view rest = api_base;
  if (const auto scheme = api_base.find("://"); scheme != std::string_view::npos) {
    rest = api_base.substr(scheme + 3);
    rest = rest.substr(0, rest.find("://"));
  }
  rest = rest.substr(0, rest.find('/'));
  return "refresh-token@" + std::string(rest);
}

asio::awaitable<std::optional<std::string>> load_refresh_token(SessionState& state,
                                                               asio::thread_pool& pool,
                                                               std::chrono::milliseconds limit) {
  // The job owns its account text and a copy of the store's function, so it refers to nothing in
  // this frame while it runs on a pool thread.
  auto account = credential_account(state.api_base);
  // The jobs are named before the await (see shell::run_blocking).
  auto job = [read = state.credentials.read, account = std::move(account), limit] {
    return read(std::string(kCredentialService), account, limit);
  };
  try {
    auto read = co_await shell::run_blocking(pool, std::move(job));
    co_return std::move(read.secret);
  } catch (...) {
    // A failed read looks the same as a missing entry, so callers treat both as having no token.
    co_return std::nullopt;
  }
}

asio::awaitable<std::optional<std::string>> store_refresh_token(SessionState& state,
                                                                asio::thread_pool& pool,
                                                                std::string token,
                                                                std::chrono::milliseconds limit) {
  auto account = credential_account(state.api_base);
  auto job = [write = state.credentials.write, account = std::move(account),
              token = std::move(token), limit] {
    return write(std::string(kCredentialService), account, token, limit);
  };
  try {
    co_return co_await shell::run_blocking(pool, std::move(job));
  } catch (...) {
    // The exception becomes the failure's text, so callers see one kind of failure whether the
    // store returned it or threw it.
    co_return describe(std::current_exception());
  }
}

asio::awaitable<std::optional<std::string>> delete_refresh_token(SessionState& state,
                                                                 asio::thread_pool& pool) {
  auto account = credential_account(state.api_base);
  // Takes no limit from the caller: a deletion is always given the ordinary `call` limit.
  auto job = [remove = state.credentials.remove, account = std::move(account),
              limit = state.credential_limits.call] {
    return remove(std::string(kCredentialService), account, limit);
  };
  try {
    co_return co_await shell::run_blocking(pool, std::move(job));
  } catch (...) {
    co_return describe(std::current_exception());
  }
}

asio::awaitable<bool> keep_refresh_token(SessionState& state, asio::thread_pool& pool,
                                         std::string token, std::chrono::milliseconds limit) {
  if (auto error = co_await store_refresh_token(state, pool, std::move(token), limit)) {
    std::fprintf(stderr, "keychain: could not store the refresh token: %s\n", error->c_str());
    // The false result matters to the renewal, which then deletes the outdated entry; the sign-in
    // ignores it.
    co_return false;
  }
  co_return true;
}

asio::awaitable<std::optional<ApiError>> refresh_session(SessionState& state,
                                                         GuardedTokens::Held& tokens,
                                                         std::string lang,
                                                         asio::thread_pool& pool) {
  // A copy, since the text is moved into the request body below; the held pair must survive a
  // request that fails.
  std::optional<std::string> refresh_token = tokens->refresh_token;
  if (!refresh_token) {
    refresh_token = co_await load_refresh_token(state, pool, state.credential_limits.call);
  }
  // No request is made without a token, whether there was no entry or it could not be read.
  if (!refresh_token) co_return api_error_signed_out();

  std::optional<json> body = json::object();
  (*body)["refreshToken"] = std::move(*refresh_token);
  auto sent = co_await send_json(state, pool, "POST", "/auth/refresh", std::move(lang),
                                 std::nullopt, std::move(body));
  // With no answer there is no verdict on the token, so the pair and the entry stay for a later
  // try.
  if (!sent.ok()) co_return std::move(sent.error());
  const platform::HttpResponse& response = sent.value();
  const json value = read_body(response);
  // Checked before the general range because these two statuses mean the refresh token itself is
  // refused. Others, such as 500, leave the session in place.
  if (response.status == 401 || response.status == 403) {
    tokens->clear();
    (void)co_await delete_refresh_token(state, pool);
    co_return api_error_signed_out();
  }
  if (response.status < 200 || response.status > 299) {
    co_return api_error_from_response(response.status, value);
  }
  auto fresh = read_tokens(value);
  // The held pair and the entry are still unchanged at this point.
  if (!fresh) co_return api_error_local(std::string(kNoTokensMessage));
  // The new refresh token goes to the store before it replaces the held one. When the store
  // refuses it, the entry still holds the token just used up: the server would take it for a
  // stolen one at the next start and end the session. Without it, the next start is simply
  // signed out; this run goes on with the pair in memory.
  if (!co_await keep_refresh_token(state, pool, fresh->refresh_token,
                                   state.credential_limits.call)) {
    (void)co_await delete_refresh_token(state, pool);
  }
  // Set on both paths, whether or not the store took the token. keep_refresh_token was given a
  // copy, so the texts can be moved here.
  tokens->set(std::move(fresh->access_token), std::move(fresh->refresh_token));
  co_return std::nullopt;
}

// The lock covers both the check and the renewal. Of several calls that find an expired token, the
// first renews it and those queued behind it return the fresh one without another request, unless
// they set `force`.
asio::awaitable<Result<std::string>> current_access_token(SessionState& state,
                                                          asio::thread_pool& pool,
                                                          std::string lang, bool force) {
  auto tokens = co_await state.tokens.lock();
  if (tokens->access_token && !force && !token_expired(*tokens->access_token)) {
    co_return *tokens->access_token;
  }
  // A value here is the error; an empty result means that the held pair has been replaced.
  if (auto error = co_await refresh_session(state, tokens, std::move(lang), pool)) {
    co_return std::move(*error);
  }
  if (!tokens->access_token) co_return api_error_signed_out();
  // Returns a copy, because the lock is freed on return and the held pair may change afterwards.
  co_return *tokens->access_token;
}

}  // namespace corvantis::session
