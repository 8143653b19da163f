// The program's one HTTP client: libcurl easy transfers that share their connections, DNS
// answers and TLS sessions. `perform` blocks for the whole transfer; callers run it on the async
// runtime's blocking pool.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace platform {

struct HttpSettings {
  std::string user_agent;
  std::chrono::milliseconds connect_timeout{10'000};  // establishing a connection
  // A whole request, body included; zero for no limit on the whole (a large download then
  // relies on the stall limit below).
  std::chrono::milliseconds request_timeout{30'000};
  // A transfer slower than `stall_bytes_per_second` for `stall_time` is given up; zero bytes
  // turns this off.
  long stall_bytes_per_second = 0;
  std::chrono::seconds stall_time{0};
  // An answer body larger than this is not read to its end: the transfer stops and fails.
  size_t max_body_bytes = 16u << 20;
  // Redirects are followed, up to five, within http and https (from https only to https).
  bool follow_redirects = false;
  // The answer may come compressed in any encoding libcurl decodes.
  bool accept_compression = false;
  // A PEM file of certificates trusted in place of the system's (a local test server's); empty
  // for the system's.
  std::string trusted_certificates;
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;  // http or https
  HttpHeaders headers;
  std::optional<std::string> body;  // sent as it is; the caller adds its content type
};

struct HttpResponse {
  uint16_t status = 0;
  HttpHeaders headers;  // those of the final answer
  std::string body;     // always the whole body: a transfer that broke off is an HttpFailure
};

// A request that got no whole HTTP answer: nothing came, or the body broke off on the way (a
// closed connection, a time limit, a cancellation), or it grew past the size limit.
struct HttpFailure {
  bool timed_out = false;   // one of the client's time limits ran out
  std::string description;  // for diagnostics; never holds header values
  bool too_large = false;   // the body was longer than HttpSettings::max_body_bytes
};

class HttpClient {
 public:
  // Builds the client, or gives the reason it cannot be built.
  static std::variant<std::shared_ptr<HttpClient>, std::string> create(HttpSettings settings);

  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends one request and waits for the whole answer; only a complete answer counts as one.
  // An address that is not http or https, or a header name or value that cannot be sent as it
  // is (a line break, another control character), fails before anything is sent. `cancelled`,
  // asked about once a second while the transfer runs, gives it up when it answers true.
  std::variant<HttpResponse, HttpFailure> perform(
      const HttpRequest& request, const std::function<bool()>& cancelled = {}) const;

  const HttpSettings& settings() const { return settings_; }

 private:
  struct Shared;
  HttpClient(HttpSettings settings, std::unique_ptr<Shared> shared);

  HttpSettings settings_;
  std::unique_ptr<Shared> shared_;
};

// Whether `value` can go out as an HTTP header value unchanged: no control characters but tab.
bool valid_header_value(std::string_view value);

}  // namespace platform
