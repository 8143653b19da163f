#include "session/session_commands.hpp"

#include <gtest/gtest.h>

#include "session/api_request.hpp"
#include "session_support.hpp"

namespace {

using corvantis::session::api_error_signed_out;
using corvantis::session::session_login;
using corvantis::session::session_logout;
using corvantis::session::session_restore;
using corvantis::session::session_token;
using corvantis::session::trim_email;
using nlohmann::json;
using namespace session_test;

TEST(TrimEmail, RemovesUnicodeWhiteSpaceAtBothEnds) {
  // White space is spelled as UTF-8 bytes, so a trim must remove whole sequences:
  // \xC2\x85\xE1\x9A\x80 at the end of the fourth case is two characters, U+0085 and U+1680.
  // Literals such as "\x80" "a@b" stay split because a hex escape takes in all hex digits that
  // follow, and the "a" would become part of it.
  const std::pair<std::string, std::string> cases[] = {
      {" demo@corvantis.test\t", "demo@corvantis.test"},
      {"demo@corvantis.test\xC2\xA0", "demo@corvantis.test"},        // no-break space
      {"\xE3\x80\x80" "demo@corvantis.test", "demo@corvantis.test"},  // ideographic space
      {"\n\r\v\f demo@x \xC2\x85\xE1\x9A\x80", "demo@x"},
      {"\xE2\x80\x80\xE2\x80\x8A" "a@b\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\x9F", "a@b"},
      {"de mo@x", "de mo@x"},                          // inside stays
      {"Demo@X", "Demo@X"},                            // no case folding
      {"\xE2\x80\x8B" "a@b", "\xE2\x80\x8B" "a@b"},    // zero-width space is not White_Space
      {"a@b\xE2\x80\x8B", "a@b\xE2\x80\x8B"},
      {"\xE1\xA0\x8E" "a@b", "\xE1\xA0\x8E" "a@b"},    // Mongolian vowel separator neither
      {"   ", ""},
      {"", ""},
  };
  for (const auto& [raw, trimmed] : cases) EXPECT_EQ(trim_email(raw), trimmed) << raw;
}

// Gives each test its own runtime, service and signed-out state. The members depend on their
// order: the state is built from the service's address, and destruction runs backwards, so the
// state member lets go of its session before the service and the runtime end.
class Session : public ::testing::Test {
 protected:
  // A failed assertion in here is fatal for the test: gtest then skips the test body but still
  // runs TearDown.
  void SetUp() override { require_secret_service(); }
  // The keyring outlives the test process, so an entry left here could be found by a later run
  // whose service gets the same port. This clears the fixture's own account; tests that use
  // another address have to clear theirs.
  void TearDown() override {
    command_output("secret-tool clear service io.corvantis.desktop account '" +
                   service.account() + "'");
  }
  asio::thread_pool& pool() { return runtime.blocking_pool(); }
  // Copies the pair while the lock is held and releases it on return, so a test gets a consistent
  // snapshot that later sign-ins or sign-outs do not change.
  static asio::awaitable<corvantis::session::SessionTokens> pair_of(SessionState& state) {
    auto held = co_await state.tokens.lock();
    co_return *held;
  }
  corvantis::session::SessionTokens held(SessionState& s) { return run(runtime, pair_of(s)); }
  corvantis::session::Result<json> login(SessionState& s, std::string email = "demo@corvantis.test",
                                         std::string password = "demo-password") {
    return run(runtime, session_login(s, pool(), email, password, "en"));
  }

  shell::AsyncRuntime runtime{2, 8};
  FakeService service;
  std::shared_ptr<SessionState> state = make_state(service.api_base());
};

// The first attempt is meant to fail: the email arrives trimmed, even of the ideographic space,
// while the password keeps its blanks and so does not match. It shows that a refused sign-in
// stores nothing before the second attempt succeeds.
TEST_F(Session, SignInStoresTheRefreshTokenAndRepliesWithTheUser) {
  auto user = login(*state, " demo@corvantis.test\xE3\x80\x80", "  demo-password  ");
  // The fake service checks the password exactly, so send it as the test's account has it.
  ASSERT_FALSE(user.ok());
  EXPECT_EQ(user.error().status, 401);
  EXPECT_EQ(user.error().code, "INVALID_CREDENTIALS");
  // at(0) throws when no request was recorded, which fails the test instead of reading past the
  // end.
  const auto first = service.seen("POST", "/auth/login").at(0);
  EXPECT_EQ(first.body, R"({"email":"demo@corvantis.test","password":"  demo-password  "})");
  EXPECT_FALSE(first.has_header("authorization"));
  EXPECT_EQ(keyring_lookup(service.account()), "");

  user = login(*state);
  ASSERT_TRUE(user.ok());
  EXPECT_EQ(user.value(), json::parse(FakeService::kUser));
  const std::string refresh = service.current_refresh_token();
  // The same refresh token must be in the keyring and in memory; if they differed, a restart would
  // present a token that the service no longer accepts.
  EXPECT_EQ(keyring_lookup(service.account()), refresh);
  EXPECT_EQ(held(*state).refresh_token, refresh);
  EXPECT_EQ(held(*state).access_token, service.issued_access_tokens().back());
}

// Starts from a good session, so that "unchanged" means the old tokens survive and not merely that
// nothing was stored.
TEST_F(Session, SignInAnswersWithoutUsableTokensChangeNothing) {
  ASSERT_TRUE(login(*state).ok());
  const auto before = held(*state);
  const std::string stored = keyring_lookup(service.account());
  const std::pair<const char*, Answer> cases[] = {
      {"no user, no tokens", {200, ""}},
      {"access token missing", {200, R"({"refreshToken":"r"})"}},
      {"access token not text", {200, R"({"accessToken":5,"refreshToken":"r"})"}},
      {"not JSON", {200, "ok"}},
  };
  for (const auto& [name, answer] : cases) {
    // The handler refers to the loop's answer instead of copying it. That holds because login()
    // waits for the reply and the route is replaced before it is called again.
    service.route("POST", "/auth/login", [&](const Seen&) { return answer; });
    auto user = login(*state);
    ASSERT_FALSE(user.ok()) << name;
    EXPECT_EQ(user.error(), corvantis::session::api_error_local("The server's answer had no tokens."));
    EXPECT_EQ(held(*state).access_token, before.access_token) << name;
    EXPECT_EQ(keyring_lookup(service.account()), stored) << name;
  }
  // A refusal of the sign-in is the server's error, not the signed-out one, and clears nothing.
  service.route("POST", "/auth/login", [](const Seen&) {
    return Answer{429, R"({"message":"Too many sign-in attempts.","code":"TOO_MANY_ATTEMPTS"})"};
  });
  auto user = login(*state);
  ASSERT_FALSE(user.ok());
  EXPECT_EQ(user.error().status, 429);
  EXPECT_EQ(user.error().message, "Too many sign-in attempts.");
  EXPECT_EQ(held(*state).access_token, before.access_token);
}

// The head promises 90 bytes, but the connection is reset after the first few. A 200 status alone
// must therefore not count as a sign-in, nor may the access token in the partial body be used.
TEST_F(Session, ASignInAnswerThatBreaksOffIsANetworkErrorAndChangesNothing) {
  ASSERT_TRUE(login(*state).ok());
  const auto before = held(*state);
  const std::string stored = keyring_lookup(service.account());
  // The server has made a new session, but its answer breaks off before the tokens arrive.
  RawServer cut("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 90\r\n\r\n"
                "{\"accessToken\":\"a.e30.s\",",
                RawServer::End::Reset);
  // This state points at the raw server and so has a keyring account of its own; the fixture's
  // state and entry serve as the untouched session to compare with.
  auto other = make_state(cut.api_base());
  auto user = run(runtime, session_login(*other, pool(), "demo@corvantis.test", "pw", "en"));
  ASSERT_FALSE(user.ok());
  EXPECT_EQ(user.error(), corvantis::session::api_error_network(false));
  EXPECT_FALSE(held(*other).access_token.has_value());
  EXPECT_EQ(keyring_lookup(service.account()), stored);
  EXPECT_EQ(held(*state).access_token, before.access_token);
}

// Only the tokens are required in a sign-in answer: without a user the result is JSON null, and
// the refresh token is stored all the same.
TEST_F(Session, SignInWithoutUserRepliesNull) {
  service.route("POST", "/auth/login", [](const Seen&) {
    return Answer{200, R"({"accessToken":"a.e30.s","refreshToken":"r-1"})"};
  });
  auto user = login(*state);
  ASSERT_TRUE(user.ok());
  EXPECT_EQ(user.value(), json(nullptr));
  EXPECT_EQ(keyring_lookup(service.account()), "r-1");
}

TEST_F(Session, RestoreAfterARestartRenewsFromTheStoredToken) {
  ASSERT_TRUE(login(*state).ok());
  const std::string first_refresh = service.current_refresh_token();
  EXPECT_EQ(keyring_lookup(service.account()), first_refresh);

  // A new run of the program: nothing held, the entry still there.
  auto restarted = make_state(service.api_base());
  auto restored = run(runtime, session_restore(*restarted, pool(), "ro"));
  ASSERT_TRUE(restored.ok());
  EXPECT_EQ(restored.value(), "signed-in");
  const auto renewal = service.seen("POST", "/auth/refresh");
  ASSERT_EQ(renewal.size(), 1u);
  EXPECT_EQ(renewal[0].body, json({{"refreshToken", first_refresh}}).dump());
  EXPECT_EQ(renewal[0].header("accept-language"), "ro");
  // The server rotated the refresh token; the store follows.
  EXPECT_NE(service.current_refresh_token(), first_refresh);
  EXPECT_EQ(keyring_lookup(service.account()), service.current_refresh_token());
  // Asking for the token without force hands out the one that restore has just fetched. The count
  // of one renewal at the end of the test covers this call too.
  auto token = run(runtime, session_token(*restarted, pool(), "en", false));
  ASSERT_TRUE(token.ok());
  EXPECT_EQ(token.value(), service.issued_access_tokens().back());

  // With a token held (even an expired one) restore sends nothing.
  run(runtime, [](SessionState& s) -> asio::awaitable<void> {
    auto held = co_await s.tokens.lock();
    // An `exp` of 1 is one second after the start of 1970, long past. Restore still answers
    // "signed-in", because it goes by whether a token is held and not by its expiry.
    held->access_token = jwt_expiring_at(1);
  }(*restarted));
  restored = run(runtime, session_restore(*restarted, pool(), "en"));
  ASSERT_TRUE(restored.ok());
  EXPECT_EQ(restored.value(), "signed-in");
  EXPECT_EQ(service.count("POST", "/auth/refresh"), 1u);
}

// No stored token is an ordinary result and not an error, and it is decided locally: the service's
// record stays empty.
TEST_F(Session, RestoreWithNothingStoredIsSignedOutWithoutARequest) {
  auto restored = run(runtime, session_restore(*state, pool(), "en"));
  ASSERT_TRUE(restored.ok());
  EXPECT_EQ(restored.value(), "signed-out");
  EXPECT_TRUE(service.seen().empty());
}

// The fake refuses a bad refresh token with 401, so the route is replaced to show that 403 ends
// the session as well. The caller gets the value "signed-out", not an error, and the entry is gone
// so that the next start does not try it again.
TEST_F(Session, RestoreRefusedWith403ForgetsEverything) {
  keyring_store(service.account(), "stolen");
  service.route("POST", "/auth/refresh", [](const Seen&) {
    return Answer{403, R"({"message":"reused","code":"REFRESH_TOKEN_REUSED"})"};
  });
  auto restored = run(runtime, session_restore(*state, pool(), "en"));
  ASSERT_TRUE(restored.ok());
  EXPECT_EQ(restored.value(), "signed-out");
  EXPECT_EQ(keyring_lookup(service.account()), "");
  EXPECT_FALSE(held(*state).refresh_token.has_value());
}

// A server fault says nothing about the token. The failure is passed on and the entry kept, so a
// later restore can still succeed.
TEST_F(Session, RestoreAnswered500FailsAndKeepsTheEntry) {
  keyring_store(service.account(), "kept");
  service.route("POST", "/auth/refresh", [](const Seen&) {
    return Answer{500, R"({"message":"Internal Server Error","code":"INTERNAL"})"};
  });
  auto restored = run(runtime, session_restore(*state, pool(), "en"));
  ASSERT_FALSE(restored.ok());
  EXPECT_EQ(restored.error().status, 500);
  EXPECT_EQ(restored.error().code, "INTERNAL");
  EXPECT_EQ(keyring_lookup(service.account()), "kept");

  // An error answer that carries the signed-out code reads as signed out.
  service.route("POST", "/auth/refresh", [](const Seen&) {
    return Answer{400, R"({"message":"gone","code":"SIGNED_OUT"})"};
  });
  // Here the code decides and not the status: 400 with SIGNED_OUT gives the value "signed-out",
  // while the 500 above gave an error.
  restored = run(runtime, session_restore(*state, pool(), "en"));
  ASSERT_TRUE(restored.ok());
  EXPECT_EQ(restored.value(), "signed-out");
}

TEST_F(Session, RestoreWithoutTheServerFailsWithTheNetworkCode) {
  // The account is derived from the address, so this state has an entry of its own that TearDown
  // does not know; the last line of the test clears it.
  auto offline = make_state("http://127.0.0.1:" + std::to_string(closed_port()) + "/_api");
  const std::string account = corvantis::session::credential_account(offline->api_base);
  keyring_store(account, "kept-offline");
  auto restored = run(runtime, session_restore(*offline, pool(), "en"));
  ASSERT_FALSE(restored.ok());
  EXPECT_EQ(restored.error(), corvantis::session::api_error_network(false));
  EXPECT_EQ(keyring_lookup(account), "kept-offline");
  command_output("secret-tool clear service io.corvantis.desktop account '" + account + "'");
}

// Failing to store the refresh token costs the user the next restore, not this sign-in. The
// session works from memory, and the failure is reported on stderr.
TEST_F(Session, AStoreThatRefusesTheWriteStillSignsIn) {
  keyring_store(service.account(), "previous");
  auto refusing = make_state(service.api_base(), refusing_store());
  testing::internal::CaptureStderr();
  auto user = login(*refusing);
  // The capture is ended before the first assertion, because a failed ASSERT leaves the test at
  // once and would leave stderr redirected.
  const std::string diagnostics = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(user.ok());
  EXPECT_TRUE(diagnostics.starts_with("keychain: could not store the refresh token: "))
      << diagnostics;
  // The diagnostic must not contain the refresh token, since stderr may end up in a log.
  EXPECT_EQ(diagnostics.find(service.current_refresh_token()), std::string::npos);
  EXPECT_EQ(keyring_lookup(service.account()), "previous");
  // The tokens are held in memory, so restore answers without looking for a renewal; the keyring
  // still has "previous", which the service would refuse.
  auto restored = run(runtime, session_restore(*refusing, pool(), "en"));
  ASSERT_TRUE(restored.ok());
  EXPECT_EQ(restored.value(), "signed-in");
  EXPECT_EQ(service.count("POST", "/auth/refresh"), 0u);
}

TEST_F(Session, SignOutTellsTheServerAndForgetsEverything) {
  ASSERT_TRUE(login(*state).ok());
  // The pair is copied before the sign-out, which clears the held one; the copy is what the
  // recorded request is compared with.
  const auto pair = held(*state);
  run(runtime, session_logout(*state, pool(), "ro"));
  const auto logout = service.seen("POST", "/auth/logout");
  ASSERT_EQ(logout.size(), 1u);
  EXPECT_EQ(logout[0].header("authorization"), "Bearer " + *pair.access_token);
  EXPECT_EQ(logout[0].header("accept-language"), "ro");
  EXPECT_EQ(logout[0].body, json({{"refreshToken", *pair.refresh_token}}).dump());
  EXPECT_FALSE(held(*state).access_token.has_value());
  EXPECT_EQ(keyring_lookup(service.account()), "");
  auto token = run(runtime, session_token(*state, pool(), "en", false));
  ASSERT_FALSE(token.ok());
  EXPECT_EQ(token.error(), api_error_signed_out());
}

// Without a held pair the service is not told, even though the keyring has a refresh token. The
// entry is still deleted, or the next restore would sign in with it.
TEST_F(Session, SignOutWithNothingHeldSendsNothingButDeletesTheEntry) {
  keyring_store(service.account(), "left-over");
  run(runtime, session_logout(*state, pool(), "en"));
  EXPECT_TRUE(service.seen().empty());
  EXPECT_EQ(keyring_lookup(service.account()), "");
}

TEST_F(Session, SignOutWhileTheServerIsUnreachableStillSignsOut) {
  auto offline = make_state("http://127.0.0.1:" + std::to_string(closed_port()) + "/_api");
  const std::string account = corvantis::session::credential_account(offline->api_base);
  keyring_store(account, "r");
  // Puts a pair straight into the state, because signing in is impossible without a server. With
  // tokens held, the sign-out has something to send and must get past the failed connection.
  run(runtime, [](SessionState& s) -> asio::awaitable<void> {
    auto held = co_await s.tokens.lock();
    held->set("a", "r");
  }(*offline));
  run(runtime, session_logout(*offline, pool(), "en"));
  EXPECT_FALSE(held(*offline).refresh_token.has_value());
  EXPECT_EQ(keyring_lookup(account), "");
}

TEST_F(Session, TheCommandsAnswerThePageAsJson) {
  // Calls a command as the page would and gives back whether it succeeded, with its JSON text. The
  // recorder must outlive the call because its responder points back at it. A second answer would
  // throw, as a promise can be set once, and a missing one would leave get() waiting.
  const auto call = [&](const char* command, json args,
                        asio::awaitable<void> (*answer)(shell::Invoke, SessionState&,
                                                        asio::thread_pool&)) {
    Recorder recorder;
    shell::Invoke invoke;
    invoke.command = command;
    invoke.payload = std::move(args);
    invoke.responder = recorder.responder();
    run(runtime, answer(invoke, *state, pool()));
    return recorder.promise.get_future().get();
  };
  using corvantis::session::answer_session_login;
  using corvantis::session::answer_session_logout;
  using corvantis::session::answer_session_restore;
  using corvantis::session::answer_session_token;

  // Failures come in two shapes: a session error is an object with body, code, message and status,
  // while bad arguments, as in the two calls further down, give a plain JSON string.
  EXPECT_EQ(call("session_token", {{"lang", "en"}}, &answer_session_token),
            std::pair(false, std::string(R"({"body":null,"code":"SIGNED_OUT","message":"signed-out","status":401})")));
  EXPECT_EQ(call("session_restore", {{"lang", "en"}}, &answer_session_restore),
            std::pair(true, std::string(R"("signed-out")")));
  EXPECT_EQ(call("session_login", {{"email", "demo@corvantis.test"}, {"password", "demo-password"}},
                 &answer_session_login),
            std::pair(false, std::string(R"("invalid args `lang` for command `session_login`: command session_login missing required key lang")")));
  EXPECT_EQ(call("session_token", {{"lang", "en"}, {"force", "yes"}}, &answer_session_token),
            std::pair(false, std::string(R"("invalid args `force` for command `session_token`: invalid type: string \"yes\", expected a boolean")")));
  // Nothing has reached the service so far: arguments are checked before a request is made, and
  // the signed-out answers need none.
  EXPECT_TRUE(service.seen().empty());

  const auto [ok, user] = call("session_login",
                               {{"email", "demo@corvantis.test"}, {"password", "demo-password"}, {"lang", "en"}},
                               &answer_session_login);
  EXPECT_TRUE(ok);
  EXPECT_EQ(user, json::parse(FakeService::kUser).dump());
  // A null `force` is accepted and acts as not forcing: the token from the sign-in comes back, and
  // the test ends with no renewal counted.
  const auto token = call("session_token", {{"lang", "en"}, {"force", nullptr}}, &answer_session_token);
  EXPECT_EQ(token, std::pair(true, json(service.issued_access_tokens().back()).dump()));
  EXPECT_EQ(call("session_restore", {{"lang", "en"}}, &answer_session_restore),
            std::pair(true, std::string(R"("signed-in")")));
  EXPECT_EQ(call("session_logout", {{"lang", "en"}}, &answer_session_logout),
            std::pair(true, std::string("null")));
  EXPECT_EQ(service.count("POST", "/auth/refresh"), 0u);
}

// Compares the exact text, so the order of the keys is part of the check. It does without the
// Session fixture and therefore asks for no session bus.
TEST(ServerInfo, WritesTheFiveFactsInOrder) {
  auto config = corvantis::session::default_session_config();
  config.api_base = "https://app.example.test/_api";
  config.socket_url = "https://app.example.test";
  config.is_production = false;
  config.store = true;
  // std::get throws if make_session_state returned its other alternative, so a refused
  // configuration fails the test here.
  auto state = std::get<std::shared_ptr<SessionState>>(
      corvantis::session::make_session_state(std::move(config)));
  EXPECT_EQ(corvantis::session::write_server_info(*state),
            R"({"apiBase":"https://app.example.test/_api","socketUrl":"https://app.example.test",)"
            R"("isProduction":false,"version":"1.0.0","store":true})");
  // This build's own facts come from its build settings.
  auto built = corvantis::session::default_session_config();
  EXPECT_EQ(built.api_base, built.socket_url + "/_api");
  EXPECT_EQ(built.http.user_agent, "Corvantis-Desktop/1.0.0 (linux)");
  EXPECT_EQ(built.http.connect_timeout, std::chrono::seconds(10));
  EXPECT_EQ(built.http.request_timeout, std::chrono::seconds(30));
}

}  // namespace
