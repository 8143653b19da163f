// Answers going back to the page through the command bridge of a running app: many calls in
// flight at once, answered from other threads in any order; large answers, many of them at once,
// taken by the page in pieces; the pieces of a page that is gone, and pieces asked for by a page
// that is not the app's own; and the answers still open when the app ends.
//
// Every test also guards how each answer is made, which the page cannot see but which decides
// whether the program's memory stays sound: the answer is a value of the JavaScript context of
// the message it answers (a value of a second machine beside WebKit's damages memory that is
// freed much later), and WebKit's reply objects are answered and given back on the main thread
// only. WebKit's reply functions are wrapped here to watch this; the real ones still run.
#include <dlfcn.h>
#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <asio.hpp>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "support/app_harness.hpp"
#include "support/eventually.hpp"
#include "support/private_desktop.hpp"

namespace {

const auto* const desktop = ::testing::AddGlobalTestEnvironment(new test_support::PrivateDesktop);

using nlohmann::json;
using test_support::AppHarness;

// What the wrapped reply functions saw: for each message of the bridge, the JavaScript context
// of the message, and every way in which an answer or a release went wrong.
class ReplyWatch {
 public:
  static ReplyWatch& instance() {
    static ReplyWatch watch;
    return watch;
  }

  // Starts watching anew, with the calling thread as the main thread.
  void begin() {
    static const gulong hook = [] {
      g_type_class_unref(g_type_class_ref(WEBKIT_TYPE_USER_CONTENT_MANAGER));
      const guint signal =
          g_signal_lookup("script-message-with-reply-received", WEBKIT_TYPE_USER_CONTENT_MANAGER);
      return g_signal_add_emission_hook(signal, 0, &ReplyWatch::on_message, nullptr, nullptr);
    }();
    (void)hook;
    std::lock_guard lock(mutex_);
    main_thread_ = std::this_thread::get_id();
    asked_.clear();
    faults_.clear();
    answers_ = 0;
  }

  std::vector<std::string> faults() const {
    std::lock_guard lock(mutex_);
    return faults_;
  }
  size_t answers() const {
    std::lock_guard lock(mutex_);
    return answers_;
  }

  void answered(WebKitScriptMessageReply* reply, JSCValue* value) {
    std::lock_guard lock(mutex_);
    ++answers_;
    on_main_thread_only("answered");
    const auto asked = asked_.find(reply);
    if (asked == asked_.end()) {
      faults_.push_back("an answer to a message that was not seen");
      return;
    }
    if (value && jsc_value_get_context(value) != asked->second) {
      faults_.push_back("an answer made in a JavaScript context other than its message's");
    }
    asked_.erase(asked);
  }
  void released() {
    std::lock_guard lock(mutex_);
    on_main_thread_only("given back");
  }

 private:
  static gboolean on_message(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
    if (count < 3) return TRUE;
    auto* message = JSC_VALUE(g_value_get_object(&values[1]));
    auto* reply = static_cast<WebKitScriptMessageReply*>(g_value_get_boxed(&values[2]));
    auto& watch = instance();
    std::lock_guard lock(watch.mutex_);
    watch.asked_[reply] = jsc_value_get_context(message);
    return TRUE;
  }

  void on_main_thread_only(const char* what) {
    if (std::this_thread::get_id() != main_thread_) {
      faults_.push_back(std::string("a reply ") + what + " on a thread other than the main one");
    }
  }

  mutable std::mutex mutex_;
  std::thread::id main_thread_;
  std::unordered_map<WebKitScriptMessageReply*, JSCContext*> asked_;
  std::vector<std::string> faults_;
  size_t answers_ = 0;
};

template <class F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// WebKit's reply functions as the shell calls them: watched, then passed on to WebKit.
extern "C" {

void webkit_script_message_reply_return_value(WebKitScriptMessageReply* reply, JSCValue* value) {
  static const auto pass_on = real<void (*)(WebKitScriptMessageReply*, JSCValue*)>(__func__);
  ReplyWatch::instance().answered(reply, value);
  pass_on(reply, value);
}

void webkit_script_message_reply_return_error_message(WebKitScriptMessageReply* reply,
                                                      const char* message) {
  static const auto pass_on = real<void (*)(WebKitScriptMessageReply*, const char*)>(__func__);
  ReplyWatch::instance().answered(reply, nullptr);
  pass_on(reply, message);
}

void webkit_script_message_reply_unref(WebKitScriptMessageReply* reply) {
  static const auto pass_on = real<void (*)(WebKitScriptMessageReply*)>(__func__);
  ReplyWatch::instance().released();
  pass_on(reply);
}

}  // extern "C"

namespace {

// Characters of one to four bytes in UTF-8, so that a reply cut into pieces is cut inside some.
constexpr std::string_view kPattern = "xé€😀";

// Calls the tests' page makes; "hold" keeps its responder in `held`, unanswered.
struct Held {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::shared_ptr<shell::Responder>> responders;
};

// "echo" answers its argument, and "large" `count` times kPattern, both from a worker thread.
AppHarness::Configure answering_from(asio::thread_pool& workers, Held* held = nullptr) {
  return [&workers, held](shell::Builder& builder) {
    builder.invoke_handler([&workers, held](shell::Invoke& invoke) {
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
      if (invoke.command == "hold" && held) {
        std::lock_guard lock(held->mutex);
        held->responders.push_back(invoke.responder);
        held->changed.notify_all();
        return true;
      }
      return false;
    });
  };
}

class BridgeReplies : public ::testing::Test {
 protected:
  void SetUp() override { ReplyWatch::instance().begin(); }
  // Every answer was a value of its own message's context, answered and given back on the main
  // thread.
  void TearDown() override { EXPECT_THAT(ReplyWatch::instance().faults(), ::testing::IsEmpty()); }
};

TEST_F(BridgeReplies, ManyCallsInFlightAreEachAnsweredWithTheirOwnValue) {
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
  EXPECT_GE(ReplyWatch::instance().answers(), 3000u);
}

TEST_F(BridgeReplies, LargeAnswersReachThePageWhole) {
  asio::thread_pool workers(2);
  AppHarness::run(answering_from(workers), nullptr, [](AppHarness& h) {
    ASSERT_TRUE(h.wait_for_page());
    for (const size_t bytes : {size_t{64} << 10, size_t{1} << 20, size_t{4} << 20}) {
      const size_t count = bytes / kPattern.size();
      const auto same = h.page("const count = " + std::to_string(count) + R"JS(;
        const value = await window.__CORVANTIS_SHELL__.invoke('large', {count});
        return value === 'xé€😀'.repeat(count);
      )JS");
      EXPECT_EQ(same, true) << bytes;
    }
  });
  workers.join();
  // More answers than calls: the large ones went in pieces.
  EXPECT_GT(ReplyWatch::instance().answers(), 3u);
}

TEST_F(BridgeReplies, TwentyFourLargeAnswersAskedForAtOnceAllArrive) {
  asio::thread_pool workers(4);
  AppHarness::run(answering_from(workers), nullptr, [](AppHarness& h) {
    ASSERT_TRUE(h.wait_for_page());
    // 24 answers of about 1 MB each, all asked for before any arrives: each is read in pieces
    // while the others are kept.
    const auto result = h.page(R"JS(
      const count = 100000;  // 10 bytes each
      const expected = 'xé€😀'.repeat(count);
      const answers = await Promise.allSettled(Array.from({length: 24},
          () => window.__CORVANTIS_SHELL__.invoke('large', {count})));
      return {
        whole: answers.filter((a) => a.status === 'fulfilled' && a.value === expected).length,
        failures: answers.filter((a) => a.status === 'rejected').map((a) => String(a.reason)),
      };
    )JS");
    EXPECT_EQ(result, json({{"whole", 24}, {"failures", json::array()}}));
  });
  workers.join();
}

// A large answer asked for through the page's message handler itself, so that the test holds
// its id: {id, count} of the answer's notice.
constexpr const char* kAskForLargeAnswer = R"JS(
  const post = (message) => window.webkit.messageHandlers.shellBridge.postMessage(message);
  const notice = JSON.parse(await post(JSON.stringify(
      {cmd: 'large', args: {count: 100000}, page: 'test'})));
)JS";

TEST_F(BridgeReplies, APageThatGoesTakesTheAnswersKeptForItAlong) {
  asio::thread_pool workers(2);
  AppHarness::run(answering_from(workers), nullptr, [](AppHarness& h) {
    ASSERT_TRUE(h.wait_for_page());
    // The page reads the first piece of a large answer, then is loaded again.
    const auto asked = h.page(std::string(kAskForLargeAnswer) + R"JS(
      const first = await post({piece: notice.pieces});
      window.__before_reload = true;
      return {id: notice.pieces, count: notice.count, first: first.length};
    )JS");
    ASSERT_TRUE(asked.contains("id")) << asked;
    EXPECT_GT(asked["count"].get<int>(), 1);
    EXPECT_GT(asked["first"].get<size_t>(), 0u);
    h.on_main([&h] { webkit_web_view_reload(h.app().window("main")->web_view()); });
    ASSERT_TRUE(test_support::eventually([&h] {
      return h.page("return document.readyState === 'complete' && !!window.__CORVANTIS_SHELL__ && "
                    "!window.__before_reload;") == true;
    })) << "the reloaded page";
    // What was kept for the page before is gone with it.
    const auto after = h.page("const id = " + asked["id"].dump() + R"JS(;
      try {
        await window.webkit.messageHandlers.shellBridge.postMessage({piece: id});
        return 'a piece arrived';
      } catch (error) {
        return String(error && error.message || error);
      }
    )JS");
    EXPECT_THAT(after.dump(), ::testing::HasSubstr("the answer is no longer kept"));
  });
  workers.join();
}

TEST_F(BridgeReplies, OnlyTheAppsOwnPagesTakePieces) {
  asio::thread_pool workers(2);
  AppHarness::run(answering_from(workers), nullptr, [](AppHarness& h) {
    ASSERT_TRUE(h.wait_for_page());
    const std::string take_piece = R"JS(
      try {
        await window.webkit.messageHandlers.shellBridge.postMessage({piece: 'no such answer'});
        return 'a piece arrived';
      } catch (error) {
        return String(error && error.message || error);
      }
    )JS";
    // The app's own page asking for an answer that is not kept is told so.
    EXPECT_THAT(h.page(take_piece).dump(), ::testing::HasSubstr("the answer is no longer kept"));
    // A page from elsewhere shown in the same web view is refused as its calls are.
    h.on_main([&h] {
      webkit_web_view_load_html(h.app().window("main")->web_view(), "<p>elsewhere</p>",
                                "https://elsewhere.example/");
    });
    ASSERT_TRUE(test_support::eventually([&h] {
      return h.page("return location.origin === 'https://elsewhere.example' && "
                    "document.readyState === 'complete';") == true;
    })) << "the page from elsewhere";
    EXPECT_THAT(h.page(take_piece).dump(),
                ::testing::HasSubstr("Command piece not allowed: the calling page is not the "
                                     "app's own"));
  });
  workers.join();
}

TEST_F(BridgeReplies, AnswersStillOpenWhenTheAppEndsAreLetGoOnTheMainThread) {
  asio::thread_pool workers(2);
  Held held;
  constexpr size_t kHeld = 6;
  AppHarness::run(answering_from(workers, &held), nullptr, [&held](AppHarness& h) {
    ASSERT_TRUE(h.wait_for_page());
    h.page("for (let i = 0; i < " + std::to_string(kHeld) +
           "; i += 1) window.__CORVANTIS_SHELL__.invoke('hold', {}).catch(() => {});");
    std::unique_lock lock(held.mutex);
    ASSERT_TRUE(held.changed.wait_for(lock, std::chrono::seconds(20),
                                      [&] { return held.responders.size() == kHeld; }));
  });
  // The main loop has ended: another thread answers half of the calls and lets go of all.
  std::thread late([&held] {
    std::lock_guard lock(held.mutex);
    for (size_t i = 0; i < held.responders.size(); i += 2) held.responders[i]->resolve(json(i));
    held.responders.clear();
  });
  late.join();
  workers.join();
}

}  // namespace
