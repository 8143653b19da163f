// The session against the local test service (testing/service), the same stand-in for the
// service that the end-to-end tests use: sign-in, the proxy, renewal after the service refuses
// every access token, restore after a restart, a revoked session, sign-out.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>

#include "session/api_request.hpp"
#include "session/session_commands.hpp"
#include "session_support.hpp"

namespace {

using corvantis::session::api_request;
using corvantis::session::session_login;
using corvantis::session::session_logout;
using corvantis::session::session_restore;
using nlohmann::json;
using namespace session_test;

// `node testing/service/server.js --port 0 --test-hooks`, stopped at the end of the test.
class TestService {
 public:
  TestService() {
    const std::filesystem::path root = CORVANTIS_SOURCE_DIR;
    const auto server = root / "testing" / "service" / "server.js";
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      execlp("node", "node", server.c_str(), "--port", "0", "--test-hooks", nullptr);
      _exit(127);
    }
    close(out[1]);
    FILE* stream = fdopen(out[0], "r");
    char line[256];
    const std::string marker = "listening on ";
    while (stream && fgets(line, sizeof line, stream)) {
      const std::string text(line);
      if (const auto at = text.find(marker); at != std::string::npos) {
        origin_ = text.substr(at + marker.size());
        while (!origin_.empty() && (origin_.back() == '\n' || origin_.back() == '\r')) {
          origin_.pop_back();
        }
        break;
      }
    }
    stream_ = stream;
  }
  ~TestService() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (stream_) fclose(stream_);
  }
  const std::string& origin() const { return origin_; }
  std::string api_base() const { return origin_ + "/_api"; }

  // A control route of the service (only with --test-hooks).
  void control(const std::string& action) const {
    httplib::Client client(origin_);
    auto answer = client.Post(("/_test/" + action).c_str(), "{}", "application/json");
    ASSERT_TRUE(answer) << action;
    ASSERT_EQ(answer->status, 204) << action;
  }

 private:
  pid_t pid_ = -1;
  FILE* stream_ = nullptr;
  std::string origin_;
};

TEST(SessionAgainstTheTestService, SignInRequestsRenewalRestoreAndSignOut) {
  require_secret_service();
  const std::filesystem::path modules =
      std::filesystem::path(CORVANTIS_SOURCE_DIR) / "testing" / "service" / "node_modules";
  if (!std::filesystem::exists(modules)) {
    GTEST_SKIP() << "the test service's packages are not installed (scripts/setup installs them)";
  }
  TestService service;
  ASSERT_FALSE(service.origin().empty()) << "the test service did not start";
  shell::AsyncRuntime runtime{2, 8};
  auto& pool = runtime.blocking_pool();
  auto state = make_state(service.api_base());
  const std::string account = corvantis::session::credential_account(state->api_base);

  auto user = run(runtime, session_login(*state, pool, "  demo@corvantis.test ", "demo-password", "en"));
  ASSERT_TRUE(user.ok()) << user.error().message;
  EXPECT_EQ(user.value()["email"], "demo@corvantis.test");
  const std::string stored = keyring_lookup(account);
  EXPECT_FALSE(stored.empty());

  auto me = run(runtime, api_request(*state, pool, "GET", "/auth/me", std::nullopt, "en"));
  ASSERT_TRUE(me.ok());
  EXPECT_EQ(me.value()["email"], "demo@corvantis.test");
  auto devices = run(runtime, api_request(*state, pool, "GET", "/devices", std::nullopt, "ro"));
  ASSERT_TRUE(devices.ok());
  EXPECT_TRUE(devices.value()["devices"].is_array());
  auto page = run(runtime, api_request(*state, pool, "GET", "/messages?page=1&limit=100",
                                       std::nullopt, "en"));
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(page.value()["page"], 1);
  auto missing = run(runtime, api_request(*state, pool, "DELETE", "/messages/not-there",
                                          std::nullopt, "en"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().status, 404);
  EXPECT_EQ(missing.error().code, "MESSAGE_NOT_FOUND");
  // An id that holds a "/" reaches the service as one id, not as another address.
  missing = run(runtime, api_request(*state, pool, "DELETE", "/messages/id%2Fnot-there",
                                     std::nullopt, "en"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().status, 404) << missing.error().message;
  EXPECT_EQ(missing.error().code, "MESSAGE_NOT_FOUND");

  // The service refuses every access token issued so far: one renewal, one resend.
  service.control("invalidate-access-tokens");
  devices = run(runtime, api_request(*state, pool, "GET", "/devices", std::nullopt, "en"));
  ASSERT_TRUE(devices.ok());
  const std::string rotated = keyring_lookup(account);
  EXPECT_NE(rotated, stored);

  // A restart: the stored refresh token signs the new run in.
  auto restarted = make_state(service.api_base());
  auto restored = run(runtime, session_restore(*restarted, pool, "en"));
  ASSERT_TRUE(restored.ok());
  EXPECT_EQ(restored.value(), "signed-in");
  me = run(runtime, api_request(*restarted, pool, "GET", "/auth/me", std::nullopt, "en"));
  ASSERT_TRUE(me.ok());

  // The first run still holds the refresh token that the restart used up: the service takes
  // it as stolen and ends the session, and the proxy signs out.
  service.control("invalidate-access-tokens");
  devices = run(runtime, api_request(*state, pool, "GET", "/devices", std::nullopt, "en"));
  ASSERT_FALSE(devices.ok());
  EXPECT_EQ(devices.error(), corvantis::session::api_error_signed_out());
  EXPECT_EQ(keyring_lookup(account), "");

  // Signing in again and out again leaves nothing behind.
  ASSERT_TRUE(run(runtime, session_login(*restarted, pool, "demo@corvantis.test", "demo-password", "en")).ok());
  EXPECT_FALSE(keyring_lookup(account).empty());
  run(runtime, session_logout(*restarted, pool, "en"));
  EXPECT_EQ(keyring_lookup(account), "");
  restored = run(runtime, session_restore(*restarted, pool, "en"));
  ASSERT_TRUE(restored.ok());
  EXPECT_EQ(restored.value(), "signed-out");
}

}  // namespace
