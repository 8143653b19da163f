/*
 * Drives api_request against a fake service and the real keyring, from the checks made before
 * sending to the renewal of tokens after a 401. The method and path rules are first tested alone,
 * then through a fixture that signs in, sends requests and compares what the service saw with what
 * the caller got. The token pair in SessionState sits behind one lock, which requests, renewals
 * and the sign-out share. The burst tests start many requests at once and hold answers back with
 * promises or a condition variable, so that the order of events at that lock is fixed and not left
 * to timing.
 */
#include "session/api_request.hpp"

#include <gtest/gtest.h>

#include "session/session_commands.hpp"
#include "session_support.hpp"
#include "support/eventually.hpp"

namespace {

using corvantis::session::api_error_local;
using corvantis::session::api_error_signed_out;
using corvantis::session::api_request;
using corvantis::session::check_api_path;
using corvantis::session::parse_api_method;
using nlohmann::json;
using namespace session_test;

// The match is exact: lower case, a trailing space ("GET ") or a longer word ("POSTS") is refused,
// and so are real HTTP methods outside the five.
TEST(ParseApiMethod, OnlyTheFiveUpperCaseNames) {
  for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
    const auto parsed = parse_api_method(method);
    ASSERT_TRUE(parsed.ok()) << method;
    EXPECT_EQ(parsed.value(), method);
  }
  for (const char* method : {"get", "Get", "HEAD", "OPTIONS", "CONNECT", "TRACE", "", "GET ",
                             "POSTS"}) {
    const auto parsed = parse_api_method(method);
    ASSERT_FALSE(parsed.ok()) << method;
    EXPECT_EQ(parsed.error(), api_error_local("This method can't be used."));
  }
}

// An accepted path comes back byte for byte; decoding serves the check alone. Decoding is
// repeated, so "%252e%252e" becomes "%2e%2e" and then "..", which is refused. The query is not
// decoded, yet a plain ".." , "#" or overlong text in it still counts against the whole address.
TEST(CheckApiPath, TheAddressRule) {
  std::string two_byte_chars = "/";
  // Each character is two bytes, so the path has 1 + 2 * 1000 = 2001 bytes and passes.
  // Percent-encoded it would have 6001, so this case fails if the limit is ever measured on the
  // escaped form.
  for (int i = 0; i < 1000; ++i) two_byte_chars += "\xC8\x9B";  // 2,001 bytes
  // The renewal route is matched as a prefix after decoding and after dropping empty and "."
  // segments, so "/auth/refreshed" and "/auth//refresh" are refused too. The match is
  // case-sensitive: "/auth/Refresh" passes.
  const std::pair<std::string, bool> cases[] = {
      {"/messages?page=1&limit=100", true},
      {"/devices/", true},
      {"/", true},
      {"/a//b", true},
      {"/auth/Refresh", true},
      {"/auth/login", true},
      {"/auth/me", true},
      {"/auth/refres", true},
      {"/x?q=a b", true},
      {"/messages/%41b", true},           // decoded only to be checked: sent as it came
      {"/messages?q=a%2Fb%5C%2e", true},  // the query string names no route
      {"/devices/%25", true},
      {"/x/%zz/%", true},  // not an escape
      {"/a/./b", true},
      // An encoded "/" is data inside its segment: a text's id may hold one.
      {"/messages/a%2Fb", true},
      {"/messages/a%2fb%20c%3Fd", true},
      {"/messages/%2F", true},
      {"/messages/a%252Fb", true},    // an id holding "%2F" itself
      {"/messages/%2Ehidden", true},  // dots that make no "." or ".." segment
      {"/messages/v1%2E2", true},
      {"/messages/%2E%2E", false},
      // ".." anywhere once decoded, as in the written form: a server or proxy that drops ";"
      // parameters or trims trailing dots and spaces reads these as "..".
      {"/messages/a%2E%2E", false},
      {"/messages/%2E%2E;/auth/refresh", false},
      {"/messages/%2E%2E%3B/auth/refresh", false},
      {"/messages/%2E%2E%20/x", false},
      {"/messages/%2E%2E%2E/x", false},
      {"/messages/%2e%2e%09", false},
      {"/messages/%252E%252E;", false},
      {"/messages/a%2F%2E%2Eb", false},
      {"/messages/.%2E;x", false},
      {"/messages/%2E.%2E", false},  // three dots, written only one at a time
      {"/messages/%2E%20%2E", true},  // dots apart
      {"/messages/a%2Eb%2Ec", true},
      {"/messages/.%2E", false},
      {"/messages/%2E", false},
      {"/x/%2e%2e/auth/refresh", false},
      {"/%2e%2e/%2e%2e/x", false},
      {"/a/%2e/b", false},
      {"/a%2F%2E%2E/b", false},  // ".." between encoded slashes
      {"/messages/a%2F.%2F", false},
      {"/messages/a%2F%2E", false},
      {"/a%5cb", false},
      {"/a%255cb", false},
      {"/a/%252e%252e/b", false},  // encoded twice
      {"/auth/%72efresh", false},
      {"/auth/%2572efresh", false},
      {"/auth%2Frefresh", false},
      {"/auth%2frefresh?x=1", false},
      {"/auth%252Frefresh", false},
      {"/%2Fauth/refresh", false},
      {"/auth%2F%2Frefresh", false},
      {"/%61uth/refresh?x", false},
      {"/auth/./refresh", false},
      {"/auth//refresh", false},
      {"/./auth/refresh", false},
      {two_byte_chars, true},
      {"/" + std::string(2046, 'a'), true},   // 2047 bytes
      {"/" + std::string(2047, 'a'), false},  // 2048 bytes
      {"", false},
      {"messages", false},
      {"//evil.example/x", false},
      {"/a/../b", false},
      {"/a..b", false},
      {"/x?q=a..b", false},
      {"/a\\b", false},
      {"/a#b", false},
      {"/x?q=#", false},
      {"/auth/refresh", false},
      {"/auth/refresh?x=1", false},
      {"/auth/refreshed", false},
  };
  for (const auto& [path, accepted] : cases) {
    const auto checked = check_api_path(path);
    // The path is cut to 60 bytes in the message because some cases are about 2000 long; the size
    // tells those apart.
    ASSERT_EQ(checked.ok(), accepted) << path.substr(0, 60) << " (" << path.size() << " bytes)";
    if (accepted) {
      EXPECT_EQ(checked.value(), path);
    } else {
      EXPECT_EQ(checked.error(), api_error_local("This address can't be used."));
    }
  }
}

// Each test gets its own runtime, fake service and session state, and starts signed out until it
// calls sign_in or hold_pair.
class ApiRequest : public ::testing::Test {
 protected:
  void SetUp() override { require_secret_service(); }
  // The keyring outlives the process, so the entry stored under this service's account has to be
  // removed by hand.
  void TearDown() override {
    command_output("secret-tool clear service io.corvantis.desktop account '" +
                   service.account() + "'");
  }
  asio::thread_pool& pool() { return runtime.blocking_pool(); }
  void sign_in() {
    ASSERT_TRUE(run(runtime, corvantis::session::session_login(*state, pool(), "demo@corvantis.test",
                                                               "demo-password", "en"))
                    .ok());
  }
  // Copies the pair while holding the token lock, so the two tokens belong together even if a
  // renewal is under way.
  static asio::awaitable<corvantis::session::SessionTokens> pair_of(SessionState& state) {
    auto held = co_await state.tokens.lock();
    co_return *held;
  }
  // Blocks the test's thread until the token lock is free. Calling it while the test itself holds
  // back the lock's owner would hang.
  corvantis::session::SessionTokens held() { return run(runtime, pair_of(*state)); }
  // The texts are taken by value so that they live in the coroutine's frame; references could
  // dangle by the time the lock is obtained.
  static asio::awaitable<void> hold_pair(SessionState& state, std::string access,
                                         std::string refresh) {
    auto held = co_await state.tokens.lock();
    held->set(std::move(access), std::move(refresh));
  }
  // Blocks until the reply is there, which keeps the parameters alive for as long as the coroutine
  // uses them.
  corvantis::session::Result<json> request(std::string method, std::string path,
                                           std::optional<json> body = std::nullopt,
                                           std::string lang = "en") {
    return run(runtime, api_request(*state, pool(), method, path, body, lang));
  }

  // FiftyRefusalsOfOneTokenShareOneRenewal depends on this room: its answers wait until all fifty
  // requests have arrived, so with fewer at once they would sit out their timeout.
  shell::AsyncRuntime runtime{2, 64};  // room for fifty transfers at once
  FakeService service;
  // Declared after `service` because it is built from that service's address, and destroyed before
  // it.
  std::shared_ptr<SessionState> state = make_state(service.api_base());
};

TEST_F(ApiRequest, RefusedMethodsAndPathsSendNothing) {
  sign_in();
  // Counted after signing in, since the sign-in itself sends requests.
  const size_t before = service.seen().size();
  // Both arguments are wrong here, so the message shows which check runs first.
  auto result = request("get", "messages");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "This method can't be used.");  // the method is tested first
  result = request("HEAD", "/devices");
  EXPECT_EQ(result.error().message, "This method can't be used.");
  // The renewal route in every form the service would route to it.
  for (const char* path : {"/auth/refresh", "/x/%2e%2e/auth/refresh", "/auth/%72efresh",
                           "/auth/./refresh", "/%2e%2e/auth/refresh", "/auth%2Frefresh"}) {
    result = request("POST", path);
    EXPECT_EQ(result.error(), api_error_local("This address can't be used.")) << path;
  }
  EXPECT_EQ(service.seen().size(), before);
}

TEST_F(ApiRequest, SendsThePathAsItCameAndRepliesWithTheBody) {
  sign_in();
  // Read before the request, so the header is compared with the token held when it was sent.
  const auto token = *held().access_token;
  auto result = request("GET", "/messages?page=1&limit=100", std::nullopt, "ro");
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value(), json::parse(R"({"method":"GET","path":"/_api/messages?page=1&limit=100"})"));
  const auto seen = service.seen("GET", "/messages");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/_api/messages?page=1&limit=100");
  EXPECT_EQ(seen[0].header("authorization"), "Bearer " + token);
  EXPECT_EQ(seen[0].header("accept-language"), "ro");
  EXPECT_EQ(seen[0].header("user-agent"), "Corvantis-Desktop/1.0.0 (linux)");

  // A text whose id holds a "/": the encoded slash goes out as it came, inside its segment.
  result = request("DELETE", "/messages/a%2Fb");
  ASSERT_TRUE(result.ok()) << result.error().message;
  const auto deleted = service.seen("DELETE", "/messages/");
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(deleted[0].target, "/_api/messages/a%2Fb");
}

// An absent body sends neither bytes nor a content type, while `false` is a real JSON value and
// goes out as "false". Object keys are sent in ascending order, and lists keep theirs: [2,1] stays
// [2,1].
TEST_F(ApiRequest, BodiesNullAbsentFalseAndObjects) {
  sign_in();
  service.route("POST", "/echo", [](const Seen& s) {
    return Answer{200, json{{"body", s.body}, {"type", s.header("content-type")}}.dump()};
  });
  auto result = request("POST", "/echo");
  EXPECT_EQ(result.value(), json::parse(R"({"body":"","type":""})"));
  result = request("POST", "/echo", json(false));
  EXPECT_EQ(result.value(), json::parse(R"({"body":"false","type":"application/json"})"));
  result = request("POST", "/echo", json::parse(R"({"to":"+4071","text":"Salut","b":[2,1]})"));
  EXPECT_EQ(result.value()["body"], R"({"b":[2,1],"text":"Salut","to":"+4071"})");
}

// None of these answers is a 401, so each request must be sent exactly once and leave the session
// alone. An empty success becomes JSON null, and text that is not JSON becomes a JSON string, for
// errors as well as successes.
TEST_F(ApiRequest, AnswersOfEveryKind) {
  sign_in();
  struct Case {
    const char* name;
    Answer answer;
    bool ok;
    json value;  // the reply, or the error's JSON
  };
  const Case cases[] = {
      {"204 empty", {204, ""}, true, nullptr},
      {"200 empty", {200, ""}, true, nullptr},
      {"200 not JSON", {200, "plain words", "text/plain"}, true, "plain words"},
      {"403 is not resent", {403, R"({"message":"No access","code":"FORBIDDEN"})"}, false,
       json::parse(R"({"body":{"code":"FORBIDDEN","message":"No access"},"code":"FORBIDDEN","message":"No access","status":403})")},
      {"404", {404, R"({"message":"Message not found","code":"MESSAGE_NOT_FOUND"})"}, false,
       json::parse(R"({"body":{"code":"MESSAGE_NOT_FOUND","message":"Message not found"},"code":"MESSAGE_NOT_FOUND","message":"Message not found","status":404})")},
      {"502 text", {502, "upstream down", "text/plain"}, false,
       json::parse(R"({"body":"upstream down","code":null,"message":"Bad Gateway","status":502})")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The handler refers to this pass's case, which works because request() returns before the
    // loop moves on and the next pass sets the route again.
    service.route("DELETE", "/messages/m1", [&](const Seen&) { return c.answer; });
    // The count runs on over all the cases, so each pass compares with its own starting point.
    const size_t before = service.count("DELETE", "/messages/m1");
    auto result = request("DELETE", "/messages/m1");
    ASSERT_EQ(result.ok(), c.ok);
    EXPECT_EQ(result.ok() ? result.value() : corvantis::session::api_error_to_json(result.error()),
              c.value);
    EXPECT_EQ(service.count("DELETE", "/messages/m1"), before + 1);
  }
  EXPECT_EQ(service.count("POST", "/auth/refresh"), 0u);
  EXPECT_TRUE(held().access_token.has_value());
}

// The expected course is a GET answered 401, one renewal, then the same GET with the new token.
// The caller sees only the final success.
TEST_F(ApiRequest, ARefusedTokenIsRenewedOnceAndTheRequestSentAgain) {
  sign_in();
  const auto old_token = *held().access_token;
  service.refuse(old_token);
  auto result = request("GET", "/devices");
  ASSERT_TRUE(result.ok());
  const auto devices = service.seen("GET", "/devices");
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].header("authorization"), "Bearer " + old_token);
  // held() is read after the request, so it gives the renewed token and not `old_token`.
  EXPECT_EQ(devices[1].header("authorization"), "Bearer " + *held().access_token);
  EXPECT_EQ(service.count("POST", "/auth/refresh"), 1u);
  // A renewal replaces the refresh token as well, and the keyring must follow, or the next start
  // would read the old one.
  EXPECT_EQ(keyring_lookup(service.account()), service.current_refresh_token());
}

TEST_F(ApiRequest, TwoRefusalsSignOut) {
  sign_in();
  // This route refuses whatever token comes, so the renewal succeeds but the second attempt fails
  // too. There must be no third: the session is then ended in memory and in the keyring.
  service.route("GET", "/devices", [](const Seen&) {
    return Answer{401, R"({"message":"Unauthorized","code":"UNAUTHORIZED"})"};
  });
  auto result = request("GET", "/devices");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), api_error_signed_out());
  EXPECT_EQ(service.count("GET", "/devices"), 2u);
  EXPECT_EQ(service.count("POST", "/auth/refresh"), 1u);
  EXPECT_FALSE(held().access_token.has_value());
  EXPECT_FALSE(held().refresh_token.has_value());
  EXPECT_EQ(keyring_lookup(service.account()), "");
}

// When the renewal itself is answered 401 there is no new token to try, so the GET is not repeated
// and the session ends at once.
TEST_F(ApiRequest, ARenewalRefusedAfterA401SignsOut) {
  sign_in();
  service.refuse(*held().access_token);
  service.route("POST", "/auth/refresh", [](const Seen&) {
    return Answer{401, R"({"message":"Refresh token is invalid or expired."})"};
  });
  auto result = request("GET", "/devices");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), api_error_signed_out());
  EXPECT_EQ(service.count("GET", "/devices"), 1u);
  EXPECT_FALSE(held().refresh_token.has_value());
  EXPECT_EQ(keyring_lookup(service.account()), "");
}

// Only a refusal ends the session. A 503 from the renewal reaches the caller as its error, while
// the refresh token stays in memory and in the keyring for a later attempt.
TEST_F(ApiRequest, ARenewalFailingOtherwiseKeepsTheSession) {
  sign_in();
  const auto before = held();
  service.refuse(*before.access_token);
  service.route("POST", "/auth/refresh", [](const Seen&) { return Answer{503, ""}; });
  auto result = request("GET", "/devices");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().status, 503);
  // The renewal's body is empty, so the message is the reason phrase.
  EXPECT_EQ(result.error().message, "Service Unavailable");
  EXPECT_EQ(held().refresh_token, before.refresh_token);
  EXPECT_EQ(keyring_lookup(service.account()), *before.refresh_token);
}

TEST_F(ApiRequest, NoSessionIsSignedOutWithoutARequest) {
  auto result = request("GET", "/devices");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), api_error_signed_out());
  // Without tokens not even a renewal is tried.
  EXPECT_TRUE(service.seen().empty());
}

// A line break would end the Accept-Language header and begin another one. The request must fail
// as a network error with nothing sent, not go out with the text altered.
TEST_F(ApiRequest, ALanguageWithALineBreakFailsBeforeSending) {
  sign_in();
  const size_t before = service.seen().size();
  auto result = request("GET", "/devices", std::nullopt, "en\r\nX-Injected: yes");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), corvantis::session::api_error_network(false));
  EXPECT_EQ(service.seen().size(), before);
}

TEST_F(ApiRequest, TheCommandDecodesItsArgumentsInOrder) {
  sign_in();
  // Runs the command as the page would and gives back what the responder got: true with the
  // reply's JSON text, or false with the error's.
  const auto call = [&](json args) {
    Recorder recorder;
    shell::Invoke invoke;
    invoke.command = "api_request";
    invoke.payload = std::move(args);
    invoke.responder = recorder.responder();
    // `recorder` and `invoke` are locals, so the command has to finish within this call.
    run(runtime, corvantis::session::answer_api_request(invoke, *state, pool()));
    return recorder.promise.get_future().get();
  };
  // Argument errors are answered as a plain JSON string, whereas errors of the request itself are
  // objects like the LOCAL one below.
  EXPECT_EQ(call({{"path", "/x"}, {"lang", "en"}}),
            std::pair(false, json("invalid args `method` for command `api_request`: command api_request missing required key method").dump()));
  EXPECT_EQ(call({{"method", "GET"}, {"path", 5}, {"lang", "en"}}),
            std::pair(false, json("invalid args `path` for command `api_request`: invalid type: integer `5`, expected a string").dump()));
  // Both values are texts and decode well, so the refusal now comes from the method check, again
  // before the path is looked at.
  EXPECT_EQ(call({{"method", "get"}, {"path", "nope"}, {"lang", "en"}}),
            std::pair(false, std::string(R"({"body":null,"code":"LOCAL","message":"This method can't be used.","status":0})")));
  // A `body` of null counts as no body, not as the JSON text "null"; the last check sees that
  // nothing was sent.
  EXPECT_EQ(call({{"method", "GET"}, {"path", "/devices"}, {"body", nullptr}, {"lang", "en"}}),
            std::pair(true, std::string(R"({"method":"GET","path":"/_api/devices"})")));
  EXPECT_EQ(service.seen("GET", "/devices").back().body, "");
}

// Concurrency: many requests meet at the token lock.

asio::awaitable<void> one_request(SessionState& state, asio::thread_pool& pool,
                                  std::vector<corvantis::session::Result<json>>& results,
                                  std::mutex& mutex, std::atomic<int>& done,
                                  std::promise<void>& all, int total, std::string path) {
  auto result = co_await api_request(state, pool, "GET", path, std::nullopt, "en");
  {
    // Requests finish on several runtime threads, so the shared list needs the mutex.
    std::lock_guard guard(mutex);
    results.push_back(std::move(result));
  }
  // Counting comes after the result is stored, so whoever reaches `total` knows that all results
  // are in. The atomic increment lets exactly one request set the promise, as a second set would
  // throw. Nothing may touch the references after this, because burst() may already have returned.
  if (++done == total) all.set_value();
}

class ApiRequestBurst : public ApiRequest {
 protected:
  // Starts `count` equal requests without waiting in between and returns once all have finished.
  // The results stand in order of completion, not of starting.
  std::vector<corvantis::session::Result<json>> burst(int count, std::string path) {
    std::vector<corvantis::session::Result<json>> results;
    std::mutex mutex;
    std::atomic<int> done{0};
    std::promise<void> all;
    for (int i = 0; i < count; ++i) {
      runtime.spawn(one_request(*state, pool(), results, mutex, done, all, count, path));
    }
    // The coroutines hold references to the locals above, so returning before the last one is done
    // would leave them dangling.
    all.get_future().wait();
    return results;
  }
};

TEST_F(ApiRequestBurst, AnExpiredTokenIsRenewedOnceForFiftyRequests) {
  // The refresh token must be one the service issued, or the renewal would be refused; the access
  // token is replaced below.
  const auto [unused, refresh] = service.issue_pair();
  // The expiry lies one second in the past, so the renewal happens before anything is sent,
  // without a 401. The first request through the lock renews, and the other 49 find the new token.
  run(runtime, hold_pair(*state, jwt_expiring_at(now_seconds() - 1), refresh));
  const auto results = burst(50, "/devices");
  EXPECT_EQ(service.count("POST", "/auth/refresh"), 1u);
  const std::string renewed = service.issued_access_tokens().back();
  for (const auto& result : results) EXPECT_TRUE(result.ok());
  const auto sent = service.seen("GET", "/devices");
  // Exactly fifty, so no request went out with the expired token and had to be repeated.
  ASSERT_EQ(sent.size(), 50u);
  for (const auto& s : sent) EXPECT_EQ(s.header("authorization"), "Bearer " + renewed);
}

TEST_F(ApiRequestBurst, FiftyRefusalsOfOneTokenShareOneRenewal) {
  sign_in();
  const auto refused = *held().access_token;
  // The 401s are held back until all fifty requests have arrived with the refused token.
  std::mutex mutex;
  // Without this barrier an early 401 could start the renewal while later requests had not yet
  // read the token; they would pick the new one and never be refused.
  std::condition_variable arrived_all;
  int arrived = 0;
  service.route("GET", "/devices", [&](const Seen& s) {
    // The repeated requests carry the renewed token and must pass straight through, without being
    // counted as arrivals.
    if (s.header("authorization") != "Bearer " + refused) return Answer{200, "{}"};
    std::unique_lock lock(mutex);
    if (++arrived == 50) arrived_all.notify_all();
    // The predicate covers spurious wake-ups and the request that completes the fifty. The time
    // limit turns a missing arrival into a failed check instead of a hang.
    arrived_all.wait_for(lock, std::chrono::seconds(20), [&] { return arrived >= 50; });
    return Answer{401, R"({"message":"Access token expired","code":"TOKEN_EXPIRED"})"};
  });
  const auto results = burst(50, "/devices");
  // A request coming back with a 401 must see that the held token is no longer the one it sent,
  // and use it instead of renewing again.
  EXPECT_EQ(service.count("POST", "/auth/refresh"), 1u);
  const std::string renewed = service.issued_access_tokens().back();
  ASSERT_EQ(results.size(), 50u);
  for (const auto& result : results) EXPECT_TRUE(result.ok());
  // Each request is sent twice, once per token: 50 + 50.
  size_t with_old = 0, with_new = 0;
  for (const auto& s : service.seen("GET", "/devices")) {
    if (s.header("authorization") == "Bearer " + refused) ++with_old;
    if (s.header("authorization") == "Bearer " + renewed) ++with_new;
  }
  EXPECT_EQ(with_old, 50u);
  EXPECT_EQ(with_new, 50u);
}

TEST_F(ApiRequestBurst, ARequestQueuedBehindASignOutIsSignedOut) {
  sign_in();
  std::promise<void> logout_arrived;
  std::promise<void> let_logout_finish;
  // A shared future can be copied into the route's handler, which a plain future cannot.
  auto finish = let_logout_finish.get_future().share();
  service.route("POST", "/auth/logout", [&, finish](const Seen&) {
    logout_arrived.set_value();
    finish.wait();
    return Answer{204, ""};
  });
  std::promise<void> logout_done;
  // The lambda captures nothing and takes all it needs as parameters, since those are kept in the
  // coroutine's frame. Captures would vanish with the temporary lambda at the end of this
  // statement.
  runtime.spawn([](SessionState& s, asio::thread_pool& p,
                   std::promise<void>& done) -> asio::awaitable<void> {
    co_await corvantis::session::session_logout(s, p, "en");
    done.set_value();
  }(*state, pool(), logout_done));
  // Once the service has the sign-out's request, the lock is surely taken; starting the GET
  // earlier could let it win the lock.
  logout_arrived.get_future().wait();
  ASSERT_TRUE(state->tokens.is_locked());  // the sign-out holds the lock across its request

  std::vector<corvantis::session::Result<json>> results;
  std::mutex mutex;
  std::atomic<int> done{0};
  std::promise<void> all;
  runtime.spawn(one_request(*state, pool(), results, mutex, done, all, 1, "/devices"));
  // Waiting for the queue to show one entry proves that the GET is blocked on the lock before the
  // sign-out is let go.
  ASSERT_TRUE(test_support::eventually([&] { return state->tokens.waiting() == 1; }))
      << "the request never queued for the token lock";
  EXPECT_EQ(done.load(), 0);
  let_logout_finish.set_value();
  logout_done.get_future().wait();
  all.get_future().wait();
  ASSERT_EQ(results.size(), 1u);
  ASSERT_FALSE(results[0].ok());
  EXPECT_EQ(results[0].error(), api_error_signed_out());
  // After getting the lock the request has to look at the pair afresh; one that had read the token
  // before queuing would still be sent.
  EXPECT_EQ(service.count("GET", "/devices"), 0u);
  EXPECT_EQ(service.count("POST", "/auth/refresh"), 0u);
}

}  // namespace
