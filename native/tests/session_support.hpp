// What the session tests share: a small stand-in for the service on 127.0.0.1 (cpp-httplib),
// session states pointed at it, a way to run the session's coroutines to their end, and a look
// into the Secret Service from outside the program (secret-tool).
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "session/api_error.hpp"
#include "session/session_state.hpp"
#include "session/token_keeper.hpp"
#include "shell/async_runtime.hpp"
#include "shell/invoke.hpp"
#include "fake_jwt.hpp"

namespace corvantis::session {
// How gtest shows an ApiError: as the page would see it.
inline void PrintTo(const ApiError& error, std::ostream* out) {
  *out << api_error_to_json(error).dump();
}
}  // namespace corvantis::session

namespace session_test {

using nlohmann::json;
using corvantis::session::SessionState;

// Runs a coroutine of the session on the runtime and waits for its result.
template <class T>
T run(shell::AsyncRuntime& runtime, asio::awaitable<T> task) {
  return asio::co_spawn(runtime.executor(), std::move(task), asio::use_future).get();
}
inline void run(shell::AsyncRuntime& runtime, asio::awaitable<void> task) {
  asio::co_spawn(runtime.executor(), std::move(task), asio::use_future).get();
}

inline std::string jwt_expiring_at(int64_t exp, std::string_view id = "") {
  json payload{{"exp", exp}};
  if (!id.empty()) payload["jti"] = id;
  return jwt_with_payload(payload.dump());
}

inline int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// One request as the service saw it.
struct Seen {
  std::string method;
  std::string path;    // with the query string
  std::string target;  // the request target exactly as sent
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  bool has_header(const std::string& name) const { return headers.contains(name); }
  std::string header(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

// An answer the service gives.
struct Answer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
};

// The service on 127.0.0.1 with a port of its own. Sign-in, renewal and sign-out follow the
// real service (single-use refresh tokens); every route can be replaced.
class FakeService {
 public:
  using Route = std::function<Answer(const Seen&)>;

  FakeService() {
    server_.new_task_queue = [] { return new httplib::ThreadPool(64); };
    server_.set_keep_alive_max_count(1000);
    server_.set_tcp_nodelay(true);
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
      handle(request, response);
    };
    const std::string any = R"(/.*)";
    server_.Get(any, handler);
    server_.Post(any, handler);
    server_.Put(any, handler);
    server_.Patch(any, handler);
    server_.Delete(any, handler);
    server_.Options(any, handler);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~FakeService() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string api_base() const { return origin() + "/_api"; }
  std::string account() const { return corvantis::session::credential_account(api_base()); }
  int port() const { return port_; }

  // Replaces the answer of one method and path under /_api (path without the query string).
  void route(const std::string& method, const std::string& path, Route route) {
    std::lock_guard guard(mutex_);
    routes_[method + " " + path] = std::move(route);
  }

  // The service's own token pair for a new session.
  std::pair<std::string, std::string> issue_pair(int64_t lifetime = 900) {
    std::lock_guard guard(mutex_);
    return issue_locked(lifetime);
  }
  // Makes the service refuse this access token from now on (it stays unexpired by its `exp`).
  void refuse(const std::string& access_token) {
    std::lock_guard guard(mutex_);
    refused_.push_back(access_token);
    valid_access_.erase(access_token);
  }
  void set_access_lifetime(int64_t seconds) {
    std::lock_guard guard(mutex_);
    access_lifetime_ = seconds;
  }

  std::vector<Seen> seen() const {
    std::lock_guard guard(mutex_);
    return seen_;
  }
  std::vector<Seen> seen(const std::string& method, const std::string& path_prefix) const {
    std::vector<Seen> out;
    for (auto& s : seen()) {
      if (s.method == method && s.path.starts_with("/_api" + path_prefix)) out.push_back(s);
    }
    return out;
  }
  size_t count(const std::string& method, const std::string& path_prefix) const {
    return seen(method, path_prefix).size();
  }
  std::string current_refresh_token() const {
    std::lock_guard guard(mutex_);
    return current_refresh_;
  }
  // Every access token the service has handed out.
  std::vector<std::string> issued_access_tokens() const {
    std::lock_guard guard(mutex_);
    return issued_access_;
  }

  static constexpr const char* kUser = R"({"email":"demo@corvantis.test","firstName":"Demo","id":"u1"})";

 private:
  std::pair<std::string, std::string> issue_locked(int64_t lifetime) {
    ++serial_;
    std::string access = jwt_expiring_at(now_seconds() + lifetime, "a" + std::to_string(serial_));
    std::string refresh = "refresh-" + std::to_string(serial_) + "-opaque";
    valid_access_.insert({access, true});
    issued_access_.push_back(access);
    current_refresh_ = refresh;
    return {access, refresh};
  }

  Answer default_answer(const Seen& request) {
    std::lock_guard guard(mutex_);
    const std::string path = request.path.substr(5, request.path.find('?') - 5);
    if (request.method == "POST" && path == "/auth/login") {
      const json body = json::parse(request.body, nullptr, false);
      if (!body.is_object() || body.value("password", "") != "demo-password") {
        return {401, R"({"message":"Invalid email or password.","code":"INVALID_CREDENTIALS"})"};
      }
      auto [access, refresh] = issue_locked(access_lifetime_);
      return {200, json{{"accessToken", access}, {"refreshToken", refresh}, {"user", json::parse(kUser)}}.dump()};
    }
    if (request.method == "POST" && path == "/auth/refresh") {
      const json body = json::parse(request.body, nullptr, false);
      if (!body.is_object() || body.value("refreshToken", "") != current_refresh_ ||
          current_refresh_.empty()) {
        return {401, R"({"message":"Refresh token is invalid or expired.","code":"INVALID_REFRESH_TOKEN"})"};
      }
      auto [access, refresh] = issue_locked(access_lifetime_);
      return {200, json{{"accessToken", access}, {"refreshToken", refresh}}.dump()};
    }
    if (request.method == "POST" && path == "/auth/logout") {
      current_refresh_.clear();
      return {204, ""};
    }
    const std::string authorization = request.header("authorization");
    const std::string token = authorization.starts_with("Bearer ") ? authorization.substr(7) : "";
    if (!valid_access_.contains(token)) {
      return {401, R"({"message":"Unauthorized","code":"UNAUTHORIZED"})"};
    }
    return {200, json{{"path", request.path}, {"method", request.method}}.dump()};
  }

  void handle(const httplib::Request& request, httplib::Response& response) {
    Seen seen;
    seen.method = request.method;
    seen.target = request.target;
    seen.path = request.target;
    seen.body = request.body;
    for (const auto& [name, value] : request.headers) {
      std::string lower = name;
      for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      seen.headers[lower] = value;
    }
    Route route;
    {
      std::lock_guard guard(mutex_);
      seen_.push_back(seen);
      const std::string path =
          seen.path.starts_with("/_api") ? seen.path.substr(5, seen.path.find('?') - 5) : "";
      const auto it = routes_.find(seen.method + " " + path);
      if (it != routes_.end()) route = it->second;
    }
    const Answer answer = route ? route(seen) : default_answer(seen);
    response.status = answer.status;
    if (!answer.body.empty()) response.set_content(answer.body, answer.content_type.c_str());
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, Route> routes_;
  std::vector<Seen> seen_;
  std::map<std::string, bool> valid_access_;
  std::vector<std::string> refused_;
  std::vector<std::string> issued_access_;
  std::string current_refresh_;
  int64_t access_lifetime_ = 900;
  int serial_ = 0;
};

// A session state for `api_base` with the real Secret Service (unless `credentials` says
// otherwise) and, for the time-out tests, shorter limits.
inline std::shared_ptr<SessionState> make_state(
    const std::string& api_base,
    std::optional<platform::CredentialStore> credentials = std::nullopt,
    std::chrono::milliseconds request_timeout = std::chrono::milliseconds(30'000)) {
  auto config = corvantis::session::default_session_config();
  config.api_base = api_base;
  config.socket_url = api_base.substr(0, api_base.size() - 5);
  config.http.request_timeout = request_timeout;
  if (credentials) config.credentials = std::move(*credentials);
  auto made = corvantis::session::make_session_state(std::move(config));
  return std::get<std::shared_ptr<SessionState>>(made);
}

// The tests that touch the Secret Service run inside scripts/lib/desktop-session.
inline void require_secret_service() {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_TRUE(bus && *bus) << "needs a session bus with an unlocked keyring: run the tests "
                              "inside scripts/lib/desktop-session";
}

// A port on 127.0.0.1 that nobody listens on (it was free a moment ago and is closed again).
inline int closed_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// A server on 127.0.0.1 that answers every connection with fixed bytes and then ends it as told:
// for the answers a well-behaved HTTP server never gives (a body that breaks off, a body that
// stalls). It reads the request's head and body (by its Content-Length) before it answers.
class RawServer {
 public:
  enum class End { Close, Reset, Stall };

  RawServer(std::string bytes, End end) : bytes_(std::move(bytes)), end_(end) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 16);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~RawServer() {
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
    for (const int fd : stalled_) close(fd);
  }

  std::string api_base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/_api"; }
  int connections() const { return connections_.load(); }

 private:
  void serve() {
    while (!stopping_) {
      const int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      ++connections_;
      read_request(fd);
      (void)!write(fd, bytes_.data(), bytes_.size());
      if (end_ == End::Stall) {
        stalled_.push_back(fd);
        continue;
      }
      if (end_ == End::Reset) {
        // A zero linger time turns close into a connection reset.
        linger hard{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      }
      close(fd);
    }
  }
  static void read_request(int fd) {
    std::string head;
    char c;
    while (!head.ends_with("\r\n\r\n") && read(fd, &c, 1) == 1) head += c;
    size_t length = 0;
    std::string lower = head;
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (const auto at = lower.find("content-length:"); at != std::string::npos) {
      length = std::strtoul(lower.c_str() + at + 15, nullptr, 10);
    }
    std::string body(length, '\0');
    for (size_t got = 0; got < length;) {
      const ssize_t n = read(fd, body.data() + got, length - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
  }

  std::string bytes_;
  End end_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::vector<int> stalled_;
  std::thread thread_;
};

// Runs a command line and gives its standard output.
inline std::string command_output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[512];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// The secret of the program's entry for `account`, as secret-tool finds it; empty when none.
inline std::string keyring_lookup(const std::string& account) {
  return command_output("secret-tool lookup service io.corvantis.desktop account '" + account +
                        "' 2>/dev/null");
}

// Written with the program's own schema, so that the program's next write replaces the item
// instead of adding a second one beside it (which a lookup could then find first).
inline void keyring_store(const std::string& account, const std::string& secret) {
  command_output("printf %s '" + secret +
                 "' | secret-tool store --label=test xdg:schema io.corvantis.desktop.Credential "
                 "service io.corvantis.desktop account '" +
                 account + "'");
}

// A collection that does not exist: the Secret Service refuses every item written into it.
inline platform::CredentialStore refusing_store() {
  return platform::secret_service_store("/org/freedesktop/secrets/collection/not_there");
}

// Records the one answer of a command call.
struct Recorder {
  std::promise<std::pair<bool, std::string>> promise;
  std::shared_ptr<shell::Responder> responder() {
    return std::make_shared<shell::Responder>(
        [this](bool ok, const std::string& text) { promise.set_value({ok, text}); });
  }
};

}  // namespace session_test
