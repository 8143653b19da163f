// A small libcurl GET for the updater: the release feed and the installer. Blocks for the whole
// transfer; callers run it on the blocking pool.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace corvantis::updates {

struct FetchLimits {
  std::chrono::seconds connect{10};
  // The whole transfer; zero for no limit on the whole (a large file then relies on the stall
  // limit below).
  std::chrono::seconds total{30};
  // A transfer slower than `stall_bytes_per_second` for `stall_time` is given up; zero bytes
  // turns this off.
  long stall_bytes_per_second = 0;
  std::chrono::seconds stall_time{0};
  size_t max_bytes = 1 << 20;  // a longer answer is refused
  // A PEM file of certificates trusted in place of the system's (a local test server's); empty
  // for the system's.
  std::string trusted_certificates;
};

struct FetchResponse {
  long status = 0;
  std::vector<uint8_t> body;
};

struct FetchFailure {
  bool timed_out = false;  // a time limit ran out
  bool too_large = false;  // the answer was longer than `max_bytes`
  std::string text;        // libcurl's description
};

// GET of an http or https address, following up to five redirects within those schemes (an
// https address only to https addresses), with the system's certificate check. `cancelled`, asked
// about once a second while the transfer runs, gives it up when it answers true.
std::variant<FetchResponse, FetchFailure> http_get(const std::string& url,
                                                   const FetchLimits& limits,
                                                   const std::string& user_agent,
                                                   const std::function<bool()>& cancelled = {});

}  // namespace corvantis::updates
