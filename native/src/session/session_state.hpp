// The session's managed state: the service's addresses, the program's facts for the page, the
// shared HTTP client, the credential store and the token pair behind its fair async lock.
#pragma once

#include <asio.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/credential_store.hpp"
#include "platform/http_client.hpp"
#include "shell/async_mutex.hpp"

namespace corvantis::session {

// The access token (a JWT, memory only) and the refresh token. Both are set together and
// cleared together.
struct SessionTokens {
  std::optional<std::string> access_token;
  std::optional<std::string> refresh_token;

  void set(std::string access, std::string refresh) {
    access_token = std::move(access);
    refresh_token = std::move(refresh);
  }
  void clear() {
    access_token.reset();
    refresh_token.reset();
  }
};

// The token pair behind one fair asynchronous lock: the pair is reached only through a held
// lock, and waiting tasks get the lock in the order they asked for it.
class GuardedTokens {
 public:
  class Held {
   public:
    Held(shell::AsyncMutex::Guard guard, SessionTokens* tokens)
        : guard_(std::move(guard)), tokens_(tokens) {}
    SessionTokens& operator*() { return *tokens_; }
    SessionTokens* operator->() { return tokens_; }
    // Unlocks before the end of the scope; the pair must not be touched afterwards.
    void release() { guard_.release(); }

   private:
    shell::AsyncMutex::Guard guard_;
    SessionTokens* tokens_;
  };

  asio::awaitable<Held> lock() {
    auto guard = co_await mutex_.lock();
    co_return Held(std::move(guard), &tokens_);
  }
  bool is_locked() const { return mutex_.is_locked(); }
  // How many tasks wait for the pair now.
  std::size_t waiting() const { return mutex_.waiting(); }

 private:
  shell::AsyncMutex mutex_;
  SessionTokens tokens_;
};

// How long a credential-store call may take before it counts as failed ("cannot be read",
// "cannot be stored"). A locked keyring whose unlock prompt nobody answers would otherwise hold
// the token lock, and every session command queued behind it, for ever.
struct CredentialLimits {
  std::chrono::milliseconds call{5'000};
  // The write at sign-in: the user is at the keyboard, and a locked keyring asks them to unlock
  // it. The token lock is not held meanwhile.
  std::chrono::milliseconds sign_in_write{60'000};
  // The read at start: a keyring still locked at login asks the user to unlock it, and nothing
  // else of the session can go on before the start is decided.
  std::chrono::milliseconds start_read{60'000};
};

// The largest answer of the service that is read and handed to the page. The service's answers
// are pages of a few dozen texts; anything near this is not one of them. An answer is held in
// memory whole until the page has it, and one past 256 KiB reaches the page in pieces
// (shell/reply_pieces.hpp).
inline constexpr size_t kMaxAnswerBytes = size_t{4} << 20;

struct SessionConfig {
  std::string api_base;    // the dashboard origin + "/_api"
  std::string socket_url;  // the dashboard origin: the page's live connection
  bool is_production = true;
  bool store = false;  // runs as an installed package of an app store
  platform::HttpSettings http;
  platform::CredentialStore credentials;
  CredentialLimits credential_limits;
};

struct SessionState {
  // Fixed after construction; read without a lock.
  std::string api_base;
  std::string socket_url;
  std::string version;
  bool is_production = true;
  bool store = false;
  std::shared_ptr<const platform::HttpClient> client;
  platform::CredentialStore credentials;
  CredentialLimits credential_limits;

  GuardedTokens tokens;
};

// This build's configuration: addresses from the build settings, the user agent with this
// system's name, 10 s to connect, 30 s per request, the Secret Service.
SessionConfig default_session_config();

// Builds the state, or gives the reason its HTTP client cannot be built.
std::variant<std::shared_ptr<SessionState>, std::string> make_session_state(SessionConfig config);

// The state of this build, made once at start-up. Without an HTTP client the program cannot
// work: it ends with a message on standard error and exit code 101.
std::shared_ptr<SessionState> new_session_state();

// The server facts for the page as JSON text: apiBase, socketUrl, isProduction, version, store,
// in this order. Never takes the token lock.
std::string write_server_info(const SessionState& state);

}  // namespace corvantis::session
