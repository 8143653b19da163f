/*
 * Checks how a session's tokens are read, judged expired and renewed. The first tests call pure
 * functions on tables of input: the expiry of an access token, the two accepted shapes of a token
 * pair, and the account name derived from the API address. The Renewal tests run coroutines
 * against a fake HTTP service and a real keyring, and compare three places afterwards: the pair in
 * memory, the keyring entry and the requests the service saw. The pair sits behind an awaitable
 * lock, which a caller takes before it asks for a renewal.
 */
#include "session/token_keeper.hpp"

#include <gtest/gtest.h>

#include "session/exchange.hpp"
#include "session/api_request.hpp"
#include "session/session_commands.hpp"
#include "session_support.hpp"

namespace {

using corvantis::session::credential_account;
using corvantis::session::current_access_token;
using corvantis::session::read_tokens;
using corvantis::session::refresh_session;
using corvantis::session::token_expired;
using corvantis::session::Tokens;
using nlohmann::json;
using namespace session_test;

// Passed as `now`, so the expiry rows give the same result on whatever day they run.
constexpr uint64_t kNow = 1'700'000'000;

// Puts the given text into the token unencoded, so a row can carry a payload that is not valid
// base64url.
std::string with_payload_text(std::string payload_b64) { return "eyJhbGciOiJIUzI1NiJ9." + payload_b64 + ".sig"; }

// A token counts as expired once `exp` is at most `now` + 60. With kNow at 1700000000, an `exp` of
// 1700000060 has expired and 1700000061 has not.
TEST(TokenExpired, ReadsExpFromTheBase64urlPayload) {
  struct Case {
    const char* name;
    std::string token;
    bool expired;
  };
  const std::string later = std::to_string(kNow + 3600);
  // Two opposite defaults meet here. A payload that cannot be decoded or parsed counts as expired,
  // while one that parses but has no `exp` written as a plain non-negative integer within 64 bits
  // counts as not expired. So 5.0 and -0 give false although 5 and 0 give true. On trailing bits:
  // three characters carry 18 bits and two bytes use 16, so the last two must be zero; "e30" ends
  // in 00 and passes, "e31" ends in 01 and fails.
  const Case cases[] = {
      {"no dot at all", "abcdef", true},
      {"empty token", "", true},
      {"exp far ahead", jwt_expiring_at(kNow + 3600), false},
      {"exp in the past", jwt_expiring_at(kNow - 1), true},
      {"exp = now + 60", jwt_expiring_at(kNow + 60), true},
      {"exp = now + 61", jwt_expiring_at(kNow + 61), false},
      {"exp 0", jwt_expiring_at(0), true},
      {"payload only, no third part", "h." + base64url("{\"exp\":" + later + "}"), false},
      {"more than three parts", "h." + base64url("{\"exp\":1}") + ".s.t", true},
      {"padding at the end is ignored",
       with_payload_text(base64url("{\"exp\":" + later + "} ") + "=="), false},
      {"padding on an expired payload", with_payload_text(base64url("{\"exp\":5}") + "="), true},
      {"padding inside the payload", with_payload_text("e30=e30"), true},
      // Each of these would read as an object without exp (never expired) if the decoder
      // were lenient.
      {"url-safe '-' decodes", with_payload_text("eyJ4IjoiPj4-In0"), false},
      {"standard alphabet '+' fails", with_payload_text("eyJ4IjoiPj4+In0"), true},
      {"url-safe '_' decodes", with_payload_text("eyJ4IjoiPz8_In0"), false},
      {"standard alphabet '/' fails", with_payload_text("eyJ4IjoiPz8/In0"), true},
      {"white space fails", with_payload_text("e30 "), true},
      {"one lone character after full groups", with_payload_text("IHt9A"), true},
      {"zero trailing bits decode", with_payload_text("e30"), false},
      {"non-zero trailing bits fail", with_payload_text("e31"), true},
      {"not JSON", with_payload_text(base64url("exp=5")), true},
      {"JSON followed by text", with_payload_text(base64url("{\"exp\":5} x")), true},
      {"invalid UTF-8 in a string", with_payload_text(base64url("{\"exp\":5,\"n\":\"\xFF\"}")),
       true},
      {"not an object", jwt_with_payload("[1,2]"), false},
      {"no exp", jwt_with_payload(R"({"sub":"u"})"), false},
      {"exp with an exponent", jwt_with_payload(R"({"exp":1.7e9})"), false},
      {"exp with a fraction", jwt_with_payload(R"({"exp":5.0})"), false},
      {"negative exp", jwt_with_payload(R"({"exp":-5})"), false},
      {"minus zero", jwt_with_payload(R"({"exp":-0})"), false},
      {"exp as text", jwt_with_payload(R"({"exp":"5"})"), false},
      {"exp null", jwt_with_payload(R"({"exp":null})"), false},
      {"largest unsigned 64-bit exp", jwt_with_payload(R"({"exp":18446744073709551615})"), false},
      {"exp beyond 64 bits", jwt_with_payload(R"({"exp":18446744073709551616})"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(token_expired(c.token, kNow), c.expired) << c.name << ": " << c.token;
  }
}

TEST(TokenExpired, AClockBefore1970CountsAsZero) {
  // now is 0: only an exp of at most 60 has expired.
  EXPECT_TRUE(token_expired(jwt_expiring_at(60), 0));
  EXPECT_FALSE(token_expired(jwt_expiring_at(61), 0));
  // Guards the lower end of the range: computing `exp` - 60 in unsigned arithmetic would wrap to a
  // huge number here and make the token look valid.
  EXPECT_TRUE(token_expired(jwt_expiring_at(0), 0));
}

// Leaves out `now`. The offsets keep clear of the 60 second margin: 120 stays valid unless the
// call comes a minute late, and 30 is already inside the margin, where delay changes nothing.
TEST(TokenExpired, UsesTheSystemClock) {
  EXPECT_FALSE(token_expired(jwt_expiring_at(now_seconds() + 120)));
  EXPECT_TRUE(token_expired(jwt_expiring_at(now_seconds() + 30)));
}

// Key order and extra keys do not matter, and empty strings are accepted as tokens. A missing,
// null or non-string token rejects the whole value, as does an array whose length is not two, so a
// caller never gets half a pair.
TEST(ReadTokens, AcceptsThePairAsObjectOrTwoTexts) {
  const std::pair<const char*, std::optional<std::pair<std::string, std::string>>> cases[] = {
      {R"({"accessToken":"a","refreshToken":"r"})", std::pair{"a", "r"}},
      {R"({"refreshToken":"r","accessToken":"a","user":{"id":1}})", std::pair{"a", "r"}},
      {R"({"accessToken":"","refreshToken":""})", std::pair{"", ""}},
      {R"(["a","r"])", std::pair{"a", "r"}},
      {R"({"accessToken":"a"})", std::nullopt},
      {R"({"refreshToken":"r"})", std::nullopt},
      {R"({"accessToken":"a","refreshToken":null})", std::nullopt},
      {R"({"accessToken":1,"refreshToken":"r"})", std::nullopt},
      {R"(["a"])", std::nullopt},
      {R"(["a","r","x"])", std::nullopt},
      {R"(["a",2])", std::nullopt},
      {R"("a")", std::nullopt},
      {"null", std::nullopt},
      {"{}", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    const auto tokens = read_tokens(json::parse(text));
    // Stops at the first mismatch, because the comparisons below dereference `expected` and need
    // both sides to agree on having a value.
    ASSERT_EQ(tokens.has_value(), expected.has_value()) << text;
    if (tokens) {
      EXPECT_EQ(tokens->access_token, expected->first) << text;
      EXPECT_EQ(tokens->refresh_token, expected->second) << text;
    }
  }
}

TEST(CredentialAccount, HostAndPortOfTheApiBase) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://app.corvantis.io/_api", "refresh-token@app.corvantis.io"},
      {"http://127.0.0.1:47800/_api", "refresh-token@127.0.0.1:47800"},
      {"https://app.corvantis.io", "refresh-token@app.corvantis.io"},
      {"https://user@host:8443/a/b", "refresh-token@user@host:8443"},
      {"app.corvantis.io/_api", "refresh-token@app.corvantis.io"},
      {"app.corvantis.io", "refresh-token@app.corvantis.io"},
      {"https://a://b/c", "refresh-token@a"},
      {"://x/y", "refresh-token@x"},
      {"", "refresh-token@"},
  };
  for (const auto& [base, account] : cases) EXPECT_EQ(credential_account(base), account) << base;
}

// Renewal against the service and the real Secret Service.
class Renewal : public ::testing::Test {
 protected:
  void SetUp() override { require_secret_service(); }
  // The keyring entry outlives the fixture, so it is removed after each test, including one that
  // ended early on a failed ASSERT. This covers the fake service's account; a test that stores
  // under another account has to clear that itself.
  void TearDown() override { keyring_clear(); }
  void keyring_clear() {
    command_output("secret-tool clear service io.corvantis.desktop account '" +
                   service.account() + "'");
  }
  // Changes the pair in memory and leaves the keyring alone, so a test can give the two different
  // contents.
  void hold(const std::string& access, const std::string& refresh) {
    run(runtime, hold_pair(*state, access, refresh));
  }
  // The strings are taken by value so that they live in the coroutine's frame while it waits for
  // the lock. `state` is a reference and must outlive the run.
  static asio::awaitable<void> hold_pair(SessionState& state, std::string access,
                                         std::string refresh) {
    auto held = co_await state.tokens.lock();
    held->set(std::move(access), std::move(refresh));
  }
  // Returns a copy made under the lock, so the caller can inspect it after the lock is gone.
  static asio::awaitable<corvantis::session::SessionTokens> pair_of(SessionState& state) {
    auto held = co_await state.tokens.lock();
    co_return *held;
  }
  corvantis::session::SessionTokens held() { return run(runtime, pair_of(*state)); }
  // refresh_session works on a pair its caller has already locked, so the lock is taken here and
  // handed over. An empty result means the renewal succeeded.
  static asio::awaitable<std::optional<corvantis::session::ApiError>> renew(SessionState& state,
                                                                           asio::thread_pool& pool) {
    auto held = co_await state.tokens.lock();
    co_return co_await refresh_session(state, held, "en", pool);
  }
  std::optional<corvantis::session::ApiError> renew() {
    return run(runtime, renew(*state, runtime.blocking_pool()));
  }

  // The order of these members matters: `state` is built from the service's address, and
  // destruction runs in reverse, so the state goes first and the runtime last.
  shell::AsyncRuntime runtime{2, 8};
  FakeService service;
  std::shared_ptr<SessionState> state = make_state(service.api_base());
};

TEST_F(Renewal, ReplacesThePairAndStoresTheNewRefreshToken) {
  auto [access, refresh] = service.issue_pair();
  hold(access, refresh);
  EXPECT_FALSE(renew().has_value());
  const auto pair = held();
  EXPECT_NE(pair.access_token, access);
  EXPECT_EQ(pair.refresh_token, service.current_refresh_token());
  EXPECT_EQ(keyring_lookup(service.account()), service.current_refresh_token());
  const auto requests = service.seen("POST", "/auth/refresh");
  // Must hold before `requests[0]` is read below; it also shows that one renewal sends one
  // request.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, json({{"refreshToken", refresh}}).dump());
  EXPECT_EQ(requests[0].header("accept-language"), "en");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  EXPECT_FALSE(requests[0].has_header("authorization"));
}

TEST_F(Renewal, UsesTheStoredTokenWhenNoneIsHeldWithoutHoldingIt) {
  // The service answers with a failure on purpose: a success would put a new pair in memory and
  // hide whether the loaded token had been placed there.
  service.route("POST", "/auth/refresh", [](const Seen& s) {
    EXPECT_EQ(s.body, R"({"refreshToken":"stored-token"})");
    return Answer{500, R"({"message":"down"})"};
  });
  keyring_store(service.account(), "stored-token");
  const auto error = renew();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->status, 500);
  EXPECT_EQ(error->message, "down");
  EXPECT_FALSE(held().refresh_token.has_value());  // a loaded token is not put into the pair
  EXPECT_EQ(keyring_lookup(service.account()), "stored-token");
}

// With neither a held nor a stored token there is nothing to send, so the result is the signed-out
// error and the service sees no request at all.
TEST_F(Renewal, NothingHeldOrStoredIsSignedOutWithoutARequest) {
  const auto error = renew();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(*error, corvantis::session::api_error_signed_out());
  EXPECT_TRUE(service.seen().empty());
}

TEST_F(Renewal, RefusedWith401Or403ClearsThePairAndTheEntry) {
  for (const int status : {401, 403}) {
    service.route("POST", "/auth/refresh", [status](const Seen&) {
      return Answer{status, R"({"message":"no","code":"REFRESH_TOKEN_REUSED"})"};
    });
    // Filled again in each round, since the refusal in the round before emptied both the pair and
    // the entry.
    hold("old-access", "old-refresh");
    keyring_store(service.account(), "old-refresh");
    const auto error = renew();
    ASSERT_TRUE(error.has_value());
    // The caller gets the general signed-out error; the message and code in the service's answer
    // are not passed on.
    EXPECT_EQ(*error, corvantis::session::api_error_signed_out()) << status;
    EXPECT_FALSE(held().access_token.has_value());
    EXPECT_FALSE(held().refresh_token.has_value());
    EXPECT_EQ(keyring_lookup(service.account()), "") << status;
  }
}

TEST_F(Renewal, OtherFailuresChangeNothing) {
  struct Case {
    const char* name;
    Answer answer;
    corvantis::session::ApiError error;
  };
  // The 429 row has no body, so its message falls back to the status text and its JSON is null.
  // The third row is a 200 with one token of two: it must fail as a whole, without putting "a"
  // into the pair.
  const Case cases[] = {
      {"server error", {500, R"({"message":"Internal","code":"INTERNAL"})"},
       {"Internal", "INTERNAL", json::parse(R"({"message":"Internal","code":"INTERNAL"})"), 500}},
      {"too many", {429, ""}, {"Too Many Requests", std::nullopt, json(nullptr), 429}},
      {"answer without both tokens", {200, R"({"accessToken":"a"})"},
       corvantis::session::api_error_local("The server's answer had no tokens.")},
      {"empty answer", {200, ""},
       corvantis::session::api_error_local("The server's answer had no tokens.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service.route("POST", "/auth/refresh", [&](const Seen&) { return c.answer; });
    hold("old-access", "old-refresh");
    keyring_store(service.account(), "old-refresh");
    const auto error = renew();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, c.error);
    EXPECT_EQ(held().access_token, "old-access");
    EXPECT_EQ(held().refresh_token, "old-refresh");
    EXPECT_EQ(keyring_lookup(service.account()), "old-refresh");
  }
}

TEST_F(Renewal, NoAnswerIsANetworkErrorAndChangesNothing) {
  state = make_state("http://127.0.0.1:" + std::to_string(closed_port()) + "/_api");
  // Has to follow the replacement of `state`, because it writes into whichever state is current.
  hold("old-access", "old-refresh");
  const auto error = renew();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(*error, corvantis::session::api_error_network(false));
  EXPECT_EQ(held().refresh_token, "old-refresh");
}

TEST_F(Renewal, ARenewalAnswerThatBreaksOffIsANetworkErrorAndChangesNothing) {
  // Announces 90 bytes but sends 25 before the connection ends, so the 200 status arrives and the
  // body never completes. A renewal that trusted the status alone would lose the old pair.
  RawServer cut("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 90\r\n\r\n"
                "{\"accessToken\":\"a.e30.s\",",
                RawServer::End::Reset);
  state = make_state(cut.api_base());
  // The account follows the address of `cut`, not of the fixture's service, so TearDown does not
  // reach this entry and the last line of the test clears it.
  const std::string account = corvantis::session::credential_account(cut.api_base());
  hold("old-access", "old-refresh");
  keyring_store(account, "old-refresh");
  const auto error = renew();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(*error, corvantis::session::api_error_network(false));
  EXPECT_EQ(held().access_token, "old-access");
  EXPECT_EQ(held().refresh_token, "old-refresh");
  EXPECT_EQ(keyring_lookup(account), "old-refresh");
  command_output("secret-tool clear service io.corvantis.desktop account '" + account + "'");
}

TEST_F(Renewal, AStoreThatRefusesTheWriteStillRenews) {
  state = make_state(service.api_base(), refusing_store());
  auto [access, refresh] = service.issue_pair();
  hold(access, refresh);
  // Gives the keyring something to lose: without this entry, the empty lookup below would pass
  // even if nothing had been deleted.
  keyring_store(service.account(), "previous-refresh");
  testing::internal::CaptureStderr();
  const auto error = renew();
  const std::string diagnostics = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(error.has_value());
  const std::string fresh = service.current_refresh_token();
  EXPECT_EQ(held().refresh_token, fresh);
  // The entry held the token just used up; it is gone rather than left for the next start.
  EXPECT_EQ(keyring_lookup(service.account()), "");
  EXPECT_TRUE(diagnostics.starts_with("keychain: could not store the refresh token: "))
      << diagnostics;
  // One failed write gives exactly one line of diagnostics, and the checks below make sure that
  // neither new token appears in it.
  EXPECT_EQ(std::count(diagnostics.begin(), diagnostics.end(), '\n'), 1);
  EXPECT_EQ(diagnostics.find(fresh), std::string::npos);
  EXPECT_EQ(diagnostics.find(*held().access_token), std::string::npos);
}

TEST_F(Renewal, AfterAFailedWriteTheNextStartIsSignedOutWithoutPresentingAUsedToken) {
  // The session renews while the store refuses the write, and keeps working from memory.
  state = make_state(service.api_base(), refusing_store());
  auto [access, refresh] = service.issue_pair();
  keyring_store(service.account(), refresh);
  hold(access, refresh);
  testing::internal::CaptureStderr();
  ASSERT_FALSE(renew().has_value());
  (void)testing::internal::GetCapturedStderr();
  const std::string renewed_access = *held().access_token;
  // An ordinary request after the failed write must carry the renewed access token, which shows
  // that the session runs on the pair in memory.
  const auto answer = run(runtime, corvantis::session::api_request(*state, runtime.blocking_pool(),
                                                                   "GET", "/devices", std::nullopt,
                                                                   "en"));
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(service.seen("GET", "/devices").back().header("authorization"),
            "Bearer " + renewed_access);

  // The next start finds nothing stored: signed out, without sending the used token (which the
  // service would take for a stolen one).
  const size_t renewals = service.count("POST", "/auth/refresh");
  // A second state on the same service stands for a new process: its pair in memory starts empty,
  // so the keyring is the one place a token could come from.
  auto restarted = make_state(service.api_base());
  auto restored =
      run(runtime, corvantis::session::session_restore(*restarted, runtime.blocking_pool(), "en"));
  ASSERT_TRUE(restored.ok());
  EXPECT_EQ(restored.value(), "signed-out");
  EXPECT_EQ(service.count("POST", "/auth/refresh"), renewals);
}

TEST_F(Renewal, CurrentAccessTokenRenewsOnlyWhenNeeded) {
  auto [access, refresh] = service.issue_pair();
  hold(access, refresh);
  auto token = run(runtime, current_access_token(*state, runtime.blocking_pool(), "en", false));
  ASSERT_TRUE(token.ok());
  EXPECT_EQ(token.value(), access);
  EXPECT_EQ(service.count("POST", "/auth/refresh"), 0u);

  // The last argument forces a renewal: the same token that was returned unchanged above is now
  // replaced, and the count goes from 0 to 1.
  token = run(runtime, current_access_token(*state, runtime.blocking_pool(), "en", true));
  ASSERT_TRUE(token.ok());
  EXPECT_NE(token.value(), access);
  EXPECT_EQ(service.count("POST", "/auth/refresh"), 1u);

  // An access token without a usable exp is never renewed on its own.
  hold(jwt_with_payload(R"({"sub":"x"})"), service.current_refresh_token());
  token = run(runtime, current_access_token(*state, runtime.blocking_pool(), "en", false));
  ASSERT_TRUE(token.ok());
  EXPECT_EQ(service.count("POST", "/auth/refresh"), 1u);

  // Ten seconds ahead is not yet past but lies within the 60 second margin, so this call renews.
  // The refresh token is fetched from the service again because a renewal replaces it.
  hold(jwt_expiring_at(now_seconds() + 10), service.current_refresh_token());
  token = run(runtime, current_access_token(*state, runtime.blocking_pool(), "en", false));
  ASSERT_TRUE(token.ok());
  EXPECT_EQ(token.value(), service.issued_access_tokens().back());
  EXPECT_EQ(service.count("POST", "/auth/refresh"), 2u);
}

// The reference parameters belong to the test's stack frame, so the test must wait for `all`
// before it returns.
asio::awaitable<void> ask_token(SessionState& state, asio::thread_pool& pool,
                                std::vector<std::string>& tokens, std::mutex& mutex,
                                std::atomic<int>& done, std::promise<void>& all, int total) {
  auto token = co_await current_access_token(state, pool, "en", false);
  {
    std::lock_guard guard(mutex);
    tokens.push_back(token.ok() ? token.value() : "error: " + token.error().message);
  }
  // The increment is atomic, so exactly one task sees the total and sets the promise, which would
  // throw if set twice. Each token is stored before its task is counted; once the promise is set
  // the vector is complete and can be read without the mutex.
  if (++done == total) all.set_value();
}

// The first task to get the lock finds the token expired and renews it; the others wait for the
// lock and then find a fresh token. If they judged expiry before waiting, the service would count
// more than one renewal.
TEST_F(Renewal, ManyTasksWithAnExpiredTokenShareOneRenewal) {
  hold(jwt_expiring_at(now_seconds() - 5), service.issue_pair().second);
  // Slow the renewal down so that every task is queued behind it.
  service.route("POST", "/auth/refresh", [this](const Seen& s) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    service.route("POST", "/auth/refresh", nullptr);
    // Compared before issue_pair() below, which makes another refresh token the current one.
    EXPECT_EQ(s.body, json({{"refreshToken", service.current_refresh_token()}}).dump());
    auto [access, refresh] = service.issue_pair();
    return Answer{200, json{{"accessToken", access}, {"refreshToken", refresh}}.dump()};
  });
  constexpr int kTasks = 50;
  std::vector<std::string> tokens;
  std::mutex mutex;
  std::atomic<int> done{0};
  std::promise<void> all;
  for (int i = 0; i < kTasks; ++i) {
    runtime.spawn(ask_token(*state, runtime.blocking_pool(), tokens, mutex, done, all, kTasks));
  }
  all.get_future().wait();
  EXPECT_EQ(service.count("POST", "/auth/refresh"), 1u);
  ASSERT_EQ(tokens.size(), static_cast<size_t>(kTasks));
  // The last token issued is the one from the slowed renewal, so no task may come back with the
  // expired token or an error text.
  for (const auto& token : tokens) EXPECT_EQ(token, service.issued_access_tokens().back());
}

}  // namespace
