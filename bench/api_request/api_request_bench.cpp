// What api_request adds to a request: the same GET of a small JSON answer from a local server,
// once through api_request (token lock and expiry test, the shared client on the blocking pool,
// the answer read as JSON) and once as a bare libcurl transfer on a reused easy handle.
// Sequential, then 32 at once; per-request latency, median and 90th percentile.
//   api_request_bench [requests per client]
// The goal is under 1 ms added per request at the median.
#include <curl/curl.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "session/api_request.hpp"
#include "session/session_state.hpp"
#include "shell/async_runtime.hpp"
#include "fake_jwt.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using Micros = std::chrono::duration<double, std::micro>;
using corvantis::session::SessionState;

constexpr int kConcurrent = 32;
constexpr const char* kAnswer =
    R"({"devices":[{"id":"phone-pixel","name":"Pixel 8","online":true,"isDefault":true},)"
    R"({"id":"phone-galaxy","name":"Galaxy A54","online":false,"isDefault":false}]})";

struct Stats {
  double median = 0;
  double p90 = 0;
};

Stats stats(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2], samples[samples.size() * 9 / 10]};
}

size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// One client of the bare baseline: a reused easy handle, the same headers, `count` requests.
std::vector<double> direct_client(const std::string& url, const std::string& token, int count) {
  CURL* easy = curl_easy_init();
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, ("Authorization: Bearer " + token).c_str());
  headers = curl_slist_append(headers, "Accept-Language: en");
  std::string body;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, "Corvantis-Desktop/1.0.0 (linux)");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  std::vector<double> samples;
  samples.reserve(count);
  for (int i = 0; i < count; ++i) {
    body.clear();
    const auto start = Clock::now();
    const CURLcode code = curl_easy_perform(easy);
    samples.push_back(Micros(Clock::now() - start).count());
    if (code != CURLE_OK || body.size() < 10) {
      std::fprintf(stderr, "direct request failed: %s\n", curl_easy_strerror(code));
      std::exit(1);
    }
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
  return samples;
}

std::vector<double> direct(const std::string& url, const std::string& token, int clients,
                           int count) {
  std::vector<std::future<std::vector<double>>> runs;
  for (int c = 0; c < clients; ++c) {
    runs.push_back(std::async(std::launch::async, direct_client, url, token, count));
  }
  std::vector<double> all;
  for (auto& run : runs) {
    auto samples = run.get();
    all.insert(all.end(), samples.begin(), samples.end());
  }
  return all;
}

// One client through api_request: `count` requests, one after another, inside one task.
asio::awaitable<void> proxied_client(SessionState& state, asio::thread_pool& pool, int count,
                                     std::vector<double>& samples, std::mutex& mutex) {
  std::vector<double> mine;
  mine.reserve(count);
  for (int i = 0; i < count; ++i) {
    const auto start = Clock::now();
    auto result = co_await corvantis::session::api_request(state, pool, "GET", "/devices",
                                                           std::nullopt, "en");
    mine.push_back(Micros(Clock::now() - start).count());
    if (!result.ok() || !result.value().is_object()) {
      std::fprintf(stderr, "api_request failed: %s\n", result.ok() ? "not an object"
                                                                   : result.error().message.c_str());
      std::exit(1);
    }
  }
  std::lock_guard guard(mutex);
  samples.insert(samples.end(), mine.begin(), mine.end());
}

std::vector<double> proxied(shell::AsyncRuntime& runtime, SessionState& state, int clients,
                            int count) {
  std::vector<double> samples;
  std::mutex mutex;
  std::vector<std::future<void>> runs;
  for (int c = 0; c < clients; ++c) {
    runs.push_back(asio::co_spawn(
        runtime.executor(), proxied_client(state, runtime.blocking_pool(), count, samples, mutex),
        asio::use_future));
  }
  for (auto& run : runs) run.get();
  return samples;
}

asio::awaitable<void> hold_token(SessionState& state, std::string token) {
  auto held = co_await state.tokens.lock();
  held->set(std::move(token), "refresh");
}

void report(const char* label, const Stats& bare, const Stats& proxy) {
  const double added = proxy.median - bare.median;
  std::printf("%s\n", label);
  std::printf("  bare libcurl    median %8.1f us   p90 %8.1f us\n", bare.median, bare.p90);
  std::printf("  api_request     median %8.1f us   p90 %8.1f us\n", proxy.median, proxy.p90);
  std::printf("  added           median %8.1f us   ratio %.2f   (goal: under 1000 us added) %s\n",
              added, proxy.median / bare.median, added < 1000 ? "within the goal" : "OVER THE GOAL");
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;
  const std::string token =
      session_test::jwt_with_payload(R"({"sub":"u1","exp":4102444800,"iat":1700000000,"jti":"bench"})");

  httplib::Server server;
  server.new_task_queue = [] { return new httplib::ThreadPool(kConcurrent * 2); };
  server.set_keep_alive_max_count(1'000'000);
  server.set_keep_alive_timeout(60);
  server.set_tcp_nodelay(true);
  server.Get("/_api/devices", [&](const httplib::Request& request, httplib::Response& response) {
    if (request.get_header_value("Authorization") != "Bearer " + token) {
      response.status = 401;
      return;
    }
    response.set_content(kAnswer, "application/json");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread listener([&] { server.listen_after_bind(); });

  auto config = corvantis::session::default_session_config();
  config.api_base = "http://127.0.0.1:" + std::to_string(port) + "/_api";
  config.socket_url = "http://127.0.0.1:" + std::to_string(port);
  // The token stays valid, so the credential store is never asked; keep the benchmark off it.
  config.credentials.read = [](const std::string&, const std::string&,
                                platform::CredentialStore::Limit) {
    return platform::SecretRead{};
  };
  config.credentials.write = [](const std::string&, const std::string&, const std::string&,
                                 platform::CredentialStore::Limit) {
    return std::optional<std::string>();
  };
  config.credentials.remove = [](const std::string&, const std::string&,
                                  platform::CredentialStore::Limit) {
    return std::optional<std::string>();
  };
  auto state = std::get<std::shared_ptr<SessionState>>(
      corvantis::session::make_session_state(std::move(config)));
  // The app's own runtime: two workers and a blocking pool of sixteen.
  shell::AsyncRuntime runtime(2, 16);
  asio::co_spawn(runtime.executor(), hold_token(*state, token), asio::use_future).get();

  const std::string url = state->api_base + "/devices";
  std::printf("GET %s, %d requests per client, answer %zu bytes\n", url.c_str(), count,
              std::char_traits<char>::length(kAnswer));

  // Warm-up: connections, caches, the allocator.
  direct(url, token, 1, 200);
  proxied(runtime, *state, 1, 200);

  const auto bare_seq = stats(direct(url, token, 1, count));
  const auto proxy_seq = stats(proxied(runtime, *state, 1, count));
  report("sequential (one request at a time)", bare_seq, proxy_seq);

  const int per_client = std::max(10, count / 4);
  direct(url, token, kConcurrent, 20);
  proxied(runtime, *state, kConcurrent, 20);
  const auto bare_par = stats(direct(url, token, kConcurrent, per_client));
  const auto proxy_par = stats(proxied(runtime, *state, kConcurrent, per_client));
  char label[96];
  std::snprintf(label, sizeof label, "%d at once (%d requests each; the app's blocking pool has 16 threads)",
                kConcurrent, per_client);
  report(label, bare_par, proxy_par);

  // The same with a blocking pool as large as the number of clients, to tell the pool's
  // queueing apart from the road's own cost.
  shell::AsyncRuntime wide(2, kConcurrent);
  proxied(wide, *state, kConcurrent, 20);
  const auto proxy_wide = stats(proxied(wide, *state, kConcurrent, per_client));
  std::snprintf(label, sizeof label, "%d at once, for comparison with a blocking pool of %d threads",
                kConcurrent, kConcurrent);
  report(label, bare_par, proxy_wide);
  wide.stop();

  runtime.stop();
  // The session's HTTP client keeps its connections open; closing them first lets the server's
  // threads end now rather than when their keep-alive runs out a minute later.
  state.reset();
  server.stop();
  listener.join();
  return 0;
}
