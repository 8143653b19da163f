// The session against a GNOME Keyring whose login collection is locked and whose unlock prompt
// nobody answers: the real keyring daemon and the real prompter (on the X server of the test
// session) on a bus of this test's own. Every credential call must give up after its time limit,
// count as "cannot be read" or "cannot be stored", and leave the session commands answering.
// A call given up on goes on waiting for the prompt: when the user answers it later, the keyring
// must still be there, and what was given up on must end. When the keyring daemon is restarted,
// the store must reach the new one.
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <future>
#include <thread>

#include "platform/credential_store.hpp"
#include "session/api_request.hpp"
#include "session/session_commands.hpp"
#include "session_support.hpp"
#include "support/eventually.hpp"
#include "support/private_desktop.hpp"
// Last: it brings Xlib.
#include "support/keyring_prompt.hpp"

namespace {

using corvantis::session::api_error_signed_out;
using corvantis::session::api_request;
using corvantis::session::session_login;
using corvantis::session::session_logout;
using corvantis::session::session_restore;
using corvantis::session::session_token;
using nlohmann::json;
using namespace session_test;
using namespace std::chrono_literals;

constexpr const char* kService = "io.corvantis.desktop";
// The login collection's password.
constexpr const char* kPassword = "pw";
// How long a call may take before the test counts it as hanging: many times the time limit.
constexpr auto kBound = 40s;
constexpr platform::CredentialStore::Limit kLimit = 1500ms;

constexpr const char* kPrompterService = "/usr/share/dbus-1/services/org.gnome.keyring.SystemPrompter.service";

GPid spawn(const std::vector<std::string>& args, gint* in = nullptr, gint* out = nullptr) {
  std::vector<gchar*> argv;
  for (const auto& a : args) argv.push_back(const_cast<gchar*>(a.c_str()));
  argv.push_back(nullptr);
  GPid pid = 0;
  g_autoptr(GError) error = nullptr;
  const bool started = g_spawn_async_with_pipes(
      nullptr, argv.data(), nullptr,
      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                               G_SPAWN_STDERR_TO_DEV_NULL | (out ? 0 : G_SPAWN_STDOUT_TO_DEV_NULL)),
      // A session of its own: a daemon that signals its whole process group on the way out
      // must not reach the test.
      +[](gpointer) { setsid(); }, nullptr, &pid, in, out, nullptr, &error);
  EXPECT_TRUE(started) << args[0] << ": " << (error ? error->message : "");
  return started ? pid : 0;
}

void end(GPid& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  pid = 0;
}

// Whether a name has an owner on the test bus, asked from outside this process.
bool bus_name_owned(const std::string& name) {
  return command_output("dbus-send --session --print-reply --dest=org.freedesktop.DBus "
                        "/org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner string:" +
                        name + " 2>/dev/null")
             .find("boolean true") != std::string::npos;
}

// The process that owns a name on the test bus; 0 when nobody does.
pid_t bus_name_pid(const std::string& name) {
  const std::string answer = command_output(
      "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
      "org.freedesktop.DBus.GetConnectionUnixProcessID string:" +
      name + " 2>/dev/null");
  const auto at = answer.find("uint32 ");
  if (at == std::string::npos) return 0;
  return static_cast<pid_t>(std::strtol(answer.c_str() + at + 7, nullptr, 10));
}

// A bus with the keyring daemon and the prompter, and a login collection that holds one entry
// and is locked. Set up once, before this process first talks to a bus.
class LockedKeyring : public ::testing::Environment {
 public:
  // The service the tests talk to; the locked entry is its account's, so that reading it needs
  // the collection unlocked.
  static FakeService& service() {
    static FakeService instance;
    return instance;
  }

  void SetUp() override {
    instance() = this;
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display && *display) << "needs an X server for the keyring's prompter: run the "
                                        "tests inside scripts/lib/desktop-session";
    ASSERT_TRUE(g_file_test(kPrompterService, G_FILE_TEST_EXISTS)) << kPrompterService;
    char pattern[] = "/tmp/corvantis-locked-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    for (const auto& [variable, leaf] : {std::pair{"HOME", "home"}, {"XDG_DATA_HOME", "data"},
                                         {"XDG_RUNTIME_DIR", "run"}, {"XDG_CONFIG_HOME", "config"},
                                         {"XDG_CACHE_HOME", "cache"}}) {
      const std::string dir = root_ + "/" + leaf;
      g_mkdir_with_parents(dir.c_str(), 0700);
      setenv(variable, dir.c_str(), 1);
    }
    unsetenv("GNOME_KEYRING_CONTROL");
    // The bus starts the prompter when the keyring asks for it, and nothing else.
    const std::string services = root_ + "/services";
    g_mkdir_with_parents(services.c_str(), 0700);
    command_output(std::string("cp ") + kPrompterService + " " + services + "/");
    const std::string config = root_ + "/bus.conf";
    std::ofstream(config) << test_support::session_bus_config(services);
    gint out = -1;
    bus_ = spawn({"dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"},
                 nullptr, &out);
    std::string address;
    char c;
    while (read(out, &c, 1) == 1 && c != '\n') address += c;
    close(out);
    ASSERT_FALSE(address.empty());
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

    // First run: make the login collection with a password, and put the entry into it.
    keyring_ = start_daemon(Collection::Unlocked);
    wait_for_keyring();
    const std::string account = service().account();
    for (int i = 0; i < 50 && keyring_lookup(account).empty(); ++i) {
      keyring_store(account, "stored-refresh");
      if (keyring_lookup(account).empty()) std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(keyring_lookup(account), "stored-refresh");
    end(keyring_);
    // Second run: the collection stays locked until someone answers the prompt.
    keyring_ = start_daemon(Collection::Locked);
    wait_for_keyring();
  }

  void TearDown() override {
    end_prompter();
    end(keyring_);
    // GLib ends a process whose session bus goes away (SIGTERM) unless told otherwise.
    if (g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
      g_dbus_connection_set_exit_on_close(bus, FALSE);
    }
    end(bus_);
    if (!root_.empty()) command_output("rm -rf '" + root_ + "'");
  }

  // A keyring as at the start of a session: locked, no prompt shown yet. A call that gave up on
  // an earlier prompt may leave the daemon waiting on it.
  static void relock() {
    auto& self = *instance();
    end_prompter();
    end(self.keyring_);
    self.keyring_ = start_daemon(Collection::Locked);
    wait_for_keyring();
    // libsecret keeps its connection to the daemon (and the session that wraps secrets) for the
    // process: start as a new process would, without one.
    secret_service_disconnect();
  }

  enum class Collection { Locked, Unlocked };

  // The keyring daemon ends while the process is connected to it (calls that wait on its prompt
  // wait on), and a new one takes its place, as when the bus starts it again on demand.
  static void restart(Collection collection) {
    auto& self = *instance();
    end(self.keyring_);
    end_prompter();
    self.keyring_ = start_daemon(collection);
    wait_for_keyring();
  }

  // The keyring daemon's process, as the bus knows the Secret Service's owner; 0 when none.
  static pid_t daemon_pid() { return bus_name_pid("org.freedesktop.secrets"); }

  // The user answers the unlock prompt with the password. True once the collection is unlocked.
  static bool answer_prompt() {
    if (!test_support::answer_keyring_prompt(kPassword, kBound)) return false;
    return test_support::eventually([] {
      return command_output(
                 "dbus-send --session --print-reply --dest=org.freedesktop.secrets "
                 "/org/freedesktop/secrets/collection/login org.freedesktop.DBus.Properties.Get "
                 "string:org.freedesktop.Secret.Collection string:Locked 2>/dev/null")
                 .find("boolean false") != std::string::npos;
    }, kBound);
  }

 private:
  static GPid start_daemon(Collection collection) {
    if (collection == Collection::Locked) {
      return spawn({"gnome-keyring-daemon", "--foreground", "--components=secrets"});
    }
    gint in = -1;
    const GPid pid =
        spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, &in);
    const size_t length = std::strlen(kPassword);
    EXPECT_EQ(write(in, kPassword, length), static_cast<ssize_t>(length));
    close(in);
    return pid;
  }

  static LockedKeyring*& instance() {
    static LockedKeyring* self = nullptr;
    return self;
  }

  // The prompter was started by the bus; it is ended by its process id, as the bus knows it.
  static void end_prompter() {
    const pid_t prompter = bus_name_pid("org.gnome.keyring.SystemPrompter");
    if (prompter <= 0 || prompter == getpid()) return;
    kill(prompter, SIGTERM);
    for (int i = 0; i < 100 && bus_name_owned("org.gnome.keyring.SystemPrompter"); ++i) {
      std::this_thread::sleep_for(20ms);
    }
  }

  static void wait_for_keyring() {
    for (int i = 0; i < 100 && !bus_name_owned("org.freedesktop.secrets"); ++i) {
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(bus_name_owned("org.freedesktop.secrets"));
  }

  std::string root_;
  GPid bus_ = 0;
  GPid keyring_ = 0;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new LockedKeyring);

// Runs `work` on a thread of its own and gives its result, or nothing when it has not answered
// after `bound` (a hang, not a slow answer: the bound is many times the time limit).
template <class F>
auto answer_within(std::chrono::seconds bound, F work) -> std::optional<decltype(work())> {
  auto promise = std::make_shared<std::promise<decltype(work())>>();
  auto future = promise->get_future();
  std::thread([promise, work = std::move(work)]() mutable { promise->set_value(work()); }).detach();
  if (future.wait_for(bound) != std::future_status::ready) return std::nullopt;
  return future.get();
}

TEST(LockedKeyring, EachCredentialCallGivesUpAfterItsLimit) {
  const std::string service = "io.corvantis.desktop";
  const std::string account = LockedKeyring::service().account();
  using Call = std::function<std::optional<std::string>(platform::CredentialStore&)>;
  const std::pair<const char*, Call> calls[] = {
      {"read", [&](platform::CredentialStore& store) {
         auto read = store.read(service, account, kLimit);
         EXPECT_FALSE(read.secret.has_value());
         return read.error;
       }},
      {"write", [&](platform::CredentialStore& store) {
         return store.write(service, account, "new", kLimit);
       }},
      {"delete", [&](platform::CredentialStore& store) {
         return store.remove(service, account, kLimit);
       }},
  };
  for (const auto& [name, call] : calls) {
    LockedKeyring::relock();
    auto store = platform::secret_service_store();
    const auto error = answer_within(kBound, [&] { return call(store); });
    ASSERT_TRUE(error.has_value()) << "the " << name << " waits for the unlock prompt";
    // A deletion asks for the unlock too: the entry is in the locked collection.
    ASSERT_TRUE(error->has_value()) << name;
    EXPECT_FALSE((*error)->empty()) << name;
    // A call after one that was given up on answers too.
    const auto next = answer_within(kBound, [&] { return store.read(service, account, kLimit); });
    ASSERT_TRUE(next.has_value()) << "the read after the " << name << " never answered";
    EXPECT_FALSE(next->secret.has_value());
  }
}

// Starts `count` reads at once and waits until each has given up on the unanswered prompt.
void give_up_reads(platform::CredentialStore& store, int count) {
  const std::string account = LockedKeyring::service().account();
  std::vector<std::future<platform::SecretRead>> reads;
  for (int i = 0; i < count; ++i) {
    reads.push_back(
        std::async(std::launch::async, [&] { return store.read(kService, account, kLimit); }));
  }
  for (auto& read : reads) {
    ASSERT_EQ(read.wait_for(kBound), std::future_status::ready) << "a read never answered";
    const auto result = read.get();
    EXPECT_FALSE(result.secret.has_value());
    EXPECT_TRUE(result.error.has_value());
  }
}

TEST(LockedKeyring, CallsGivenUpOnGiveBackTheirPlacesWhenTheyEnd) {
  const std::string account = LockedKeyring::service().account();
  // How the reads that wait on the prompt end: the user unlocks, or the daemon goes away (they
  // never end then: the daemon is gone) and the bus starts a new one.
  const std::pair<const char*, std::function<void()>> ends[] = {
      {"the prompt is answered", [] { ASSERT_TRUE(LockedKeyring::answer_prompt()); }},
      {"the daemon is restarted",
       [] { LockedKeyring::restart(LockedKeyring::Collection::Unlocked); }},
  };
  for (const auto& [name, end_reads] : ends) {
    SCOPED_TRACE(name);
    LockedKeyring::relock();
    const pid_t daemon = LockedKeyring::daemon_pid();
    auto store = platform::secret_service_store();
    give_up_reads(store, platform::kSecretServiceCallsWaiting);
    // Every place is taken: the next call fails too.
    EXPECT_TRUE(store.read(kService, account, kLimit).error.has_value());
    end_reads();
    if (std::string_view(name) == "the prompt is answered") {
      EXPECT_EQ(LockedKeyring::daemon_pid(), daemon) << "the keyring daemon ended";
    }
    EXPECT_TRUE(test_support::eventually([&] {
      return store.read(kService, account, kLimit).secret == "stored-refresh";
    }, kBound)) << "the store never answered again";
    EXPECT_FALSE(store.write(kService, account, "written", kLimit).has_value());
    EXPECT_EQ(keyring_lookup(account), "written");
    keyring_store(account, "stored-refresh");
  }
}

TEST(LockedKeyring, WritesAndDeletionsGivenUpOnStillLandInTheOrderAskedFor) {
  const std::string account = LockedKeyring::service().account();
  // Each request gives up on the prompt; the user answers it afterwards. A write holds a secret,
  // a deletion nothing.
  struct Case {
    const char* name;
    std::vector<std::optional<std::string>> requests;
    std::string stored_at_the_end;
  };
  const Case cases[] = {
      {"a write, then another", {"first", "second"}, "second"},
      {"a write, then a deletion", {"first", std::nullopt}, ""},
  };
  constexpr platform::CredentialStore::Limit kLong = kBound;
  for (const auto& [name, requests, stored_at_the_end] : cases) {
    SCOPED_TRACE(name);
    LockedKeyring::relock();
    auto store = platform::secret_service_store();
    const auto ask = [&](const std::optional<std::string>& secret,
                         platform::CredentialStore::Limit limit) {
      return secret ? store.write(kService, account, *secret, limit)
                    : store.remove(kService, account, limit);
    };
    for (const auto& request : requests) {
      const auto error = answer_within(kBound, [&] { return ask(request, kLimit); });
      ASSERT_TRUE(error.has_value()) << "a request never answered";
      EXPECT_TRUE(error->has_value()) << "a request did not wait for the unlock";
    }
    ASSERT_TRUE(LockedKeyring::answer_prompt());
    // The last request once more: it takes its turn after the ones given up on.
    EXPECT_FALSE(ask(requests.back(), kLong).has_value());
    EXPECT_EQ(keyring_lookup(account), stored_at_the_end);
    keyring_store(account, "stored-refresh");
  }
}

class LockedSession : public ::testing::Test {
 protected:
  void SetUp() override { LockedKeyring::relock(); }
  std::shared_ptr<SessionState> locked_state() {
    auto config = corvantis::session::default_session_config();
    config.api_base = service.api_base();
    config.socket_url = service.origin();
    config.credential_limits = {kLimit, 2 * kLimit, kLimit};
    return std::get<std::shared_ptr<SessionState>>(
        corvantis::session::make_session_state(std::move(config)));
  }
  template <class T>
  std::future<T> start(asio::awaitable<T> task) {
    return asio::co_spawn(runtime.executor(), std::move(task), asio::use_future);
  }
  template <class T>
  static std::optional<T> answer(std::future<T>& future) {
    if (future.wait_for(kBound) != std::future_status::ready) return std::nullopt;
    return future.get();
  }
  static bool finished(std::future<void>& future) {
    if (future.wait_for(kBound) != std::future_status::ready) return false;
    future.get();
    return true;
  }
  // Waits until the token lock is held and `queued` tasks wait for it, so that the next task
  // started queues behind them: the runtime's two threads start spawned tasks in any order.
  static bool holding_with_queued(const SessionState& state, std::size_t queued) {
    return test_support::eventually(
        [&] { return state.tokens.is_locked() && state.tokens.waiting() == queued; }, kBound);
  }
  asio::thread_pool& pool() { return runtime.blocking_pool(); }
  // Signs in to the demo account; use inside ASSERT_NO_FATAL_FAILURE.
  void sign_in(SessionState& state) {
    auto login = start(session_login(state, pool(), "demo@corvantis.test", "demo-password", "en"));
    const auto login_answer = answer(login);
    ASSERT_TRUE(login_answer.has_value()) << "session_login never answered";
    ASSERT_TRUE(login_answer->ok()) << login_answer->error().message;
  }

  shell::AsyncRuntime runtime{2, 8};
  FakeService& service = LockedKeyring::service();
};

TEST_F(LockedSession, RestoreAndTheCommandsQueuedBehindItAnswerSignedOut) {
  auto state = locked_state();
  // The restore holds the token lock while it asks the keyring; the others queue behind it.
  auto restored = start(session_restore(*state, pool(), "en"));
  ASSERT_TRUE(holding_with_queued(*state, 0)) << "the restore never took the token lock";
  auto token = start(session_token(*state, pool(), "en", false));
  ASSERT_TRUE(holding_with_queued(*state, 1)) << "session_token never queued";
  auto request = start(api_request(*state, pool(), "GET", "/devices", std::nullopt, "en"));
  const auto restore_answer = answer(restored);
  ASSERT_TRUE(restore_answer.has_value()) << "session_restore never answered";
  ASSERT_TRUE(restore_answer->ok()) << restore_answer->error().message;
  EXPECT_EQ(restore_answer->value(), "signed-out");
  const auto token_answer = answer(token);
  ASSERT_TRUE(token_answer.has_value()) << "session_token never answered";
  ASSERT_FALSE(token_answer->ok());
  EXPECT_EQ(token_answer->error(), api_error_signed_out());
  const auto request_answer = answer(request);
  ASSERT_TRUE(request_answer.has_value()) << "api_request never answered";
  ASSERT_FALSE(request_answer->ok());
  EXPECT_EQ(request_answer->error(), api_error_signed_out());
  EXPECT_EQ(service.count("POST", "/auth/refresh"), 0u);
}

TEST_F(LockedSession, ASessionSignedInWhileTheKeyringIsLockedWorksFromMemory) {
  auto state = locked_state();
  testing::internal::CaptureStderr();
  ASSERT_NO_FATAL_FAILURE(sign_in(*state));

  // A forced renewal stores the new refresh token (which fails in time) under the token lock;
  // a request and a token queued behind it are answered with the new pair.
  auto renewed = start(session_token(*state, pool(), "en", true));
  ASSERT_TRUE(holding_with_queued(*state, 0)) << "the renewal never took the token lock";
  auto request = start(api_request(*state, pool(), "GET", "/devices", std::nullopt, "en"));
  ASSERT_TRUE(holding_with_queued(*state, 1)) << "api_request never queued";
  auto token = start(session_token(*state, pool(), "en", false));
  const auto renewed_answer = answer(renewed);
  const auto request_answer = answer(request);
  const auto token_answer = answer(token);
  const std::string diagnostics = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(renewed_answer.has_value()) << "the renewal never answered";
  ASSERT_TRUE(renewed_answer->ok()) << renewed_answer->error().message;
  EXPECT_EQ(renewed_answer->value(), service.issued_access_tokens().back());
  ASSERT_TRUE(request_answer.has_value()) << "api_request never answered";
  ASSERT_TRUE(request_answer->ok()) << request_answer->error().message;
  EXPECT_EQ(request_answer->value()["path"], "/_api/devices");
  ASSERT_TRUE(token_answer.has_value()) << "session_token never answered";
  ASSERT_TRUE(token_answer->ok());
  EXPECT_EQ(token_answer->value(), renewed_answer->value());
  // Both writes failed, each said so once.
  size_t lines = 0;
  for (size_t at = diagnostics.find("keychain: could not store the refresh token: ");
       at != std::string::npos;
       at = diagnostics.find("keychain: could not store the refresh token: ", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 2u) << diagnostics;
}

TEST_F(LockedSession, AnUnlockAnsweredAfterTheStartGaveUpLeavesTheKeyringForSignInAndSignOut) {
  auto state = locked_state();
  const pid_t daemon = LockedKeyring::daemon_pid();
  ASSERT_GT(daemon, 0);
  auto restored = start(session_restore(*state, pool(), "en"));
  const auto restore_answer = answer(restored);
  ASSERT_TRUE(restore_answer.has_value()) << "session_restore never answered";
  ASSERT_TRUE(restore_answer->ok()) << restore_answer->error().message;
  EXPECT_EQ(restore_answer->value(), "signed-out");

  // The read that was given up on still waits for the prompt; the user answers it now.
  ASSERT_TRUE(LockedKeyring::answer_prompt()) << "the unlock prompt was gone";
  EXPECT_EQ(LockedKeyring::daemon_pid(), daemon) << "the keyring daemon ended";

  ASSERT_NO_FATAL_FAILURE(sign_in(*state));
  EXPECT_EQ(keyring_lookup(service.account()), service.current_refresh_token());
  auto logout = start(session_logout(*state, pool(), "en"));
  ASSERT_TRUE(finished(logout)) << "session_logout never answered";
  EXPECT_EQ(keyring_lookup(service.account()), "");
  keyring_store(service.account(), "stored-refresh");
}

TEST_F(LockedSession, ASignOutThatCannotDeleteTheEntryInTimeSaysSoAndDeletesItOnceUnlocked) {
  auto state = locked_state();
  testing::internal::CaptureStderr();
  auto logout = start(session_logout(*state, pool(), "en"));
  const bool ended = finished(logout);
  const std::string diagnostics = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ended) << "session_logout never answered";
  EXPECT_NE(diagnostics.find("keychain: could not delete the refresh token: "), std::string::npos)
      << diagnostics;
  EXPECT_EQ(diagnostics.find("stored-refresh"), std::string::npos) << diagnostics;

  // The deletion still waits for the prompt: once the user unlocks, the entry goes.
  ASSERT_TRUE(LockedKeyring::answer_prompt());
  EXPECT_TRUE(test_support::eventually(
      [&] { return keyring_lookup(service.account()).empty(); }, kBound));
  keyring_store(service.account(), "stored-refresh");
}

// The keyring daemon is restarted while the program runs; its collection is unlocked.
class RestartedKeyring : public LockedSession {
 protected:
  void SetUp() override { LockedKeyring::restart(LockedKeyring::Collection::Unlocked); }
  static void restart() { LockedKeyring::restart(LockedKeyring::Collection::Unlocked); }
};

TEST_F(RestartedKeyring, SignInRenewalAndSignOutReachTheNewDaemon) {
  // libsecret keeps one connection for the process, to the daemon it reached first. The store
  // may not have seen that daemon go (here: it never made a call before; in use: the daemon was
  // replaced just before a call): the call that fails on the old connection is made anew.
  {
    g_autoptr(GError) error = nullptr;
    g_autofree gchar* secret = secret_password_lookup_sync(SECRET_SCHEMA_COMPAT_NETWORK, nullptr,
                                                           &error, "user", "nobody", nullptr);
    ASSERT_EQ(error, nullptr) << error->message;
  }
  restart();
  auto state = locked_state();
  testing::internal::CaptureStderr();
  ASSERT_NO_FATAL_FAILURE(sign_in(*state));
  EXPECT_EQ(keyring_lookup(service.account()), service.current_refresh_token());

  restart();
  auto renewed = start(session_token(*state, pool(), "en", true));
  const auto renewed_answer = answer(renewed);
  ASSERT_TRUE(renewed_answer.has_value()) << "the renewal never answered";
  ASSERT_TRUE(renewed_answer->ok()) << renewed_answer->error().message;
  EXPECT_EQ(keyring_lookup(service.account()), service.current_refresh_token());

  restart();
  auto logout = start(session_logout(*state, pool(), "en"));
  ASSERT_TRUE(finished(logout)) << "session_logout never answered";
  EXPECT_EQ(keyring_lookup(service.account()), "");
  const std::string diagnostics = testing::internal::GetCapturedStderr();
  EXPECT_EQ(diagnostics.find("keychain:"), std::string::npos) << diagnostics;
  keyring_store(service.account(), "stored-refresh");
}

}  // namespace
