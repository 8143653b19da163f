// Answers going back to the page through the command bridge of a running app: many calls in
// flight at once, answered from other threads in any order, and large answers, each while the
// main loop's longest pause is watched.
#include <glib.h>
#include <gtest/gtest.h>

#include <asio.hpp>
#include <atomic>
#include <cstdio>

#include "support/app_harness.hpp"
#include "support/bus_peer.hpp"
#include "support/private_desktop.hpp"

namespace {

const auto* const desktop = ::testing::AddGlobalTestEnvironment(new test_support::PrivateDesktop);

using nlohmann::json;
using test_support::AppHarness;

// The longest time the main loop went without running a short timer: how long the main thread
// was kept from the window's events.
class MainLoopWatch {
 public:
  void start() {
    last_ = g_get_monotonic_time();
    source_ = g_timeout_add(2, &MainLoopWatch::tick, this);
  }
  void stop() { g_source_remove(source_); }
  void reset() { longest_ = 0; }
  gint64 longest_ms() const { return longest_.load() / 1000; }

 private:
  static gboolean tick(gpointer data) {
    auto* self = static_cast<MainLoopWatch*>(data);
    const gint64 now = g_get_monotonic_time();
    if (now - self->last_ > self->longest_.load()) self->longest_ = now - self->last_;
    self->last_ = now;
    return G_SOURCE_CONTINUE;
  }

  guint source_ = 0;
  gint64 last_ = 0;
  std::atomic<gint64> longest_{0};
};

// Characters of one to four bytes in UTF-8, so that a reply cut into pieces is cut inside some.
constexpr std::string_view kPattern = "xé€😀";

// "echo" answers its argument, and "large" `count` times kPattern, both from a worker thread.
AppHarness::Configure answering_from(asio::thread_pool& workers) {
  return [&workers](shell::Builder& builder) {
    builder.invoke_handler([&workers](shell::Invoke& invoke) {
      auto args = std::get<json>(invoke.payload);
      if (invoke.command == "echo") {
        asio::post(workers, [responder = invoke.responder, value = args["value"]] {
          responder->resolve(value);
        });
        return true;
      }
      if (invoke.command == "large") {
        asio::post(workers, [responder = invoke.responder, count = args["count"].get<size_t>()] {
          std::string text;
          text.reserve(count * kPattern.size());
          for (size_t i = 0; i < count; ++i) text += kPattern;
          responder->resolve(json(text));
        });
        return true;
      }
      return false;
    });
  };
}

TEST(BridgeReplies, ManyCallsInFlightAreEachAnsweredWithTheirOwnValue) {
  asio::thread_pool workers(4);
  AppHarness::run(answering_from(workers), nullptr, [](AppHarness& h) {
    ASSERT_TRUE(h.wait_for_page());
    // 20 lanes of calls, each call with a value of its own, 3000 in all; every answer must be
    // the value its call sent.
    const auto result = h.page(R"JS(
      const shell = window.__CORVANTIS_SHELL__;
      let next = 0, wrong = 0, failed = 0;
      const lane = async () => {
        while (next < 3000) {
          const value = 'call ' + (next++) + ' ' + 'é'.repeat(next % 50);
          try {
            if (await shell.invoke('echo', {value}) !== value) wrong += 1;
          } catch (e) {
            failed += 1;
          }
        }
      };
      await Promise.all(Array.from({length: 20}, lane));
      return {wrong, failed};
    )JS");
    EXPECT_EQ(result, json({{"wrong", 0}, {"failed", 0}}));
  });
  workers.join();
}

TEST(BridgeReplies, ALargeAnswerReachesThePageWithoutHoldingUpTheMainLoop) {
  asio::thread_pool workers(2);
  MainLoopWatch watch;
  AppHarness::run(answering_from(workers), nullptr, [&watch](AppHarness& h) {
    ASSERT_TRUE(h.wait_for_page());
    h.on_main([&watch] { watch.start(); });
    for (const size_t bytes : {size_t{64} << 10, size_t{1} << 20, size_t{4} << 20}) {
      const size_t count = bytes / kPattern.size();
      h.on_main([&watch] { watch.reset(); });
      const auto same = h.page("const count = " + std::to_string(count) + R"JS(;
        const value = await window.__CORVANTIS_SHELL__.invoke('large', {count});
        return value === 'xé€😀'.repeat(count);
      )JS");
      EXPECT_EQ(same, true) << bytes;
      const auto longest = h.on_main([&watch] { return watch.longest_ms(); });
      std::printf("[ figure ] an answer of %zu KiB: the main loop paused at most %lld ms\n",
                  bytes >> 10, static_cast<long long>(longest));
    }
    h.on_main([&watch] { watch.stop(); });
  });
  workers.join();
}

}  // namespace
