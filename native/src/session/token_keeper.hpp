// The token keeper: reads the server's token pair, decides when the access token must be
// renewed, keeps the refresh token in the credential store between runs and renews the pair.
#pragma once

#include <asio.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "session/api_error.hpp"
#include "session/session_state.hpp"

namespace corvantis::session {

// The credential entry's service: the app identifier.
inline constexpr std::string_view kCredentialService = "io.corvantis.desktop";

// The pair in the server's answers to sign-in and renewal.
struct Tokens {
  std::string access_token;
  std::string refresh_token;
};

// An object with the texts accessToken and refreshToken (other members ignored), or an array of
// exactly two texts in that order; anything else gives nothing.
std::optional<Tokens> read_tokens(const nlohmann::json& value);

// Whether the access token must be renewed: true when it cannot be read as a JWT with a
// base64url JSON payload, or when its payload's integer `exp` is at most now + 60. A payload
// without a usable `exp` never expires.
bool token_expired(std::string_view token, uint64_t now);
bool token_expired(std::string_view token);

// "refresh-token@" followed by the host (and port) of the API base.
std::string credential_account(std::string_view api_base);

// Each credential call is given up on after state.credential_limits.call (`limit` where the
// caller gives one), and then fails as the store's own failure would.

// The stored refresh token; nothing when there is none or the store cannot be read in time.
asio::awaitable<std::optional<std::string>> load_refresh_token(SessionState& state,
                                                               asio::thread_pool& pool,
                                                               std::chrono::milliseconds limit);
// Creates or overwrites the entry. Gives the failure's text, or nothing.
asio::awaitable<std::optional<std::string>> store_refresh_token(SessionState& state,
                                                                asio::thread_pool& pool,
                                                                std::string token,
                                                                std::chrono::milliseconds limit);
// Deletes the entry. Gives the failure's text, or nothing (also when there was no entry); the
// callers other than the sign-out ignore it.
asio::awaitable<std::optional<std::string>> delete_refresh_token(SessionState& state,
                                                                 asio::thread_pool& pool);

// Stores a new refresh token; when the store refuses it, says so on standard error and goes on.
// True when it was stored.
asio::awaitable<bool> keep_refresh_token(SessionState& state, asio::thread_pool& pool,
                                         std::string token, std::chrono::milliseconds limit);

// Renews the pair with the held refresh token, else the stored one. The caller holds the token
// lock and passes the held pair. On success the pair is the new one and its refresh token is
// stored (when the store refuses it, the entry with the old, now used token is deleted); a
// refusal (401, 403) clears the pair and deletes the entry; other failures change nothing.
asio::awaitable<std::optional<ApiError>> refresh_session(SessionState& state,
                                                         GuardedTokens::Held& tokens,
                                                         std::string lang, asio::thread_pool& pool);

// A valid access token: the held one unless it is missing, expired or `force` is set, else a
// freshly renewed one. Takes the token lock itself, across the renewal.
asio::awaitable<Result<std::string>> current_access_token(SessionState& state,
                                                          asio::thread_pool& pool,
                                                          std::string lang, bool force);

}  // namespace corvantis::session
