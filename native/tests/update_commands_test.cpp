// The update commands through the real command table of a running app, with a scripted updater:
// the answers the page gets, `update-ready` reaching the page, the packaged-build rule, the rule
// for an AppImage that cannot name its own file, and what the start reads from the after-update
// marker.
#include "updates/update_commands.hpp"

#include <gtest/gtest.h>

#include "app/command_table.hpp"
#include "support/app_harness.hpp"
#include "support/eventually.hpp"
#include "support/private_desktop.hpp"
#include "update_fakes.hpp"
#include "update_fixtures.hpp"
#include "updates/update_loop.hpp"
#include "updates/updater_facility.hpp"
#include "updates/window_marker.hpp"

namespace {

using namespace corvantis::updates;
using nlohmann::json;
using test_support::AppHarness;
using test_support::eventually;
using update_fixtures::AppImageEnv;

// Initialising this constant registers the environment before main runs the tests. googletest
// takes ownership of the raw pointer, so nothing here may delete it.
const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new test_support::PrivateDesktop);

// The scripted updater and its record of calls, one fresh pair per test. `journal` must stay
// declared before `updater`: members are initialised in declaration order, and the updater is
// constructed from the journal.
struct Program {
  update_fakes::Journal journal;
  std::shared_ptr<update_fakes::FakeUpdater> updater =
      std::make_shared<update_fakes::FakeUpdater>(journal);

  // The returned function captures `this`, so the Program has to outlive the AppHarness::run call
  // it is passed to.
  AppHarness::Configure configure() {
    return [this](shell::Builder& builder) {
      // The facility is handed the same object the test holds, not a fresh one, so an offer or
      // error scripted while the app runs shapes the answer to the next command.
      builder.plugin(std::make_unique<UpdaterFacility>(
          [updater = updater](shell::App&) -> ObtainedUpdater { return updater; }));
      // The shared state that the tests fetch back with try_state<Updates>() to look at
      // `install_failed`.
      builder.manage(std::make_shared<Updates>());
      builder.invoke_handler(&corvantis::app::dispatch_command);
    };
  }
};

// The answer the page should get. With nothing ready the key is still there, holding null:
// state(true, std::nullopt) is {"enabled": true, "ready": null}, while state(true, "1.1.0")
// carries the version as a string.
json state(bool enabled, std::optional<std::string> ready) {
  return json{{"enabled", enabled}, {"ready", ready ? json(*ready) : json(nullptr)}};
}

// One app run carries its state from step to step: the 1.1.0 found by the first check has to
// survive a repeated check, a failed check and a failed install, so the order of the steps
// matters.
TEST(UpdateCommands, CheckAnnouncesToThePageAndInstallFailuresAnswerTheirText) {
  AppImageEnv started_from_its_appimage("/home/ana/Corvantis.AppImage");
  Program program;
  program.updater->offer = "1.1.0";
  AppHarness::run(program.configure(), nullptr, [&](AppHarness& h) {
    ASSERT_TRUE(h.wait_for_page());
    // The page has to be listening before the first update_check, or the event could pass before
    // anything collects it. The handler keeps each payload in order, and a numeric answer shows
    // that the listener was registered.
    const auto listening = h.page(R"JS(
      window.__updates = [];
      const shell = window.__CORVANTIS_SHELL__;
      const handler = shell.callback((message) => window.__updates.push(message.payload));
      return await shell.invoke('plugin:event|listen',
                                {event: 'update-ready', target: {kind: 'Any'}, handler});)JS");
    ASSERT_TRUE(listening.is_number()) << listening;
    const auto announced = [&] { return h.page("return window.__updates;"); };

    auto answer = h.call("update_state");
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.value, state(true, std::nullopt));

    answer = h.call("update_check");
    EXPECT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value, state(true, "1.1.0"));
    EXPECT_TRUE(eventually([&] { return announced() == json::array({"1.1.0"}); })) << announced();

    // The same release again: nothing downloaded, nothing announced.
    answer = h.call("update_check");
    EXPECT_EQ(answer.value, state(true, "1.1.0"));
    // The count covers both checks: the first downloaded 1.1.0, and a second download would make
    // it 2.
    EXPECT_EQ(program.journal.count("download"), 1u);

    program.updater->check_error = "reading the update feed took too long";
    answer = h.call("update_check");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, "reading the update feed took too long");
    program.updater->check_error.reset();

    // An install that fails answers the updater's text; the update stays ready, the marker gone.
    program.updater->install_error = "installing the update failed: read-only file system";
    answer = h.call("update_install");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, "installing the update failed: read-only file system");
    EXPECT_EQ(h.call("update_state").value, state(true, "1.1.0"));
    EXPECT_FALSE(std::filesystem::exists(*window_marker_path()));
    EXPECT_TRUE(h.app().try_state<Updates>()->install_failed.load());
    EXPECT_EQ(announced(), json::array({"1.1.0"}));

    // Arguments are not looked at.
    EXPECT_EQ(h.call("update_state", json{{"ready", "9.9.9"}}).value, state(true, "1.1.0"));
  });
}

TEST(UpdateCommands, PackagedProgramLeavesUpdatingToItsStore) {
  // With a usable AppImage and a release on offer, updates would be enabled, as in the test above.
  // That leaves FLATPAK_ID as the reason for the disabled answers below. It is set once the app is
  // running, so the commands have to respect it when they are called.
  AppImageEnv started_from_its_appimage("/home/ana/Corvantis.AppImage");
  Program program;
  program.updater->offer = "1.1.0";
  AppHarness::run(program.configure(), nullptr, [&](AppHarness& h) {
    ::setenv("FLATPAK_ID", "io.corvantis.desktop", 1);
    EXPECT_EQ(h.call("update_state").value, state(false, std::nullopt));
    EXPECT_EQ(h.call("update_check").value, state(false, std::nullopt));
    const auto answer = h.call("update_install");
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.value, nullptr);
    ::unsetenv("FLATPAK_ID");
    EXPECT_EQ(program.journal.take(), std::vector<std::string>{}) << "no request was made";
    EXPECT_FALSE(std::filesystem::exists(*window_marker_path()));
  });
}

TEST(UpdateCommands, AnAppImageThatCannotNameItsFileOffersNoUpdates) {
  // Its install could only fail, so nothing is offered, checked or downloaded.
  struct Case {
    const char* what;
    // The value also decides the first argument of AppImageEnv below: without it both are empty,
    // with it the program appears to come from Other.AppImage mounted at /tmp/.mount_Other.
    std::optional<std::string> appdir;  // nothing: $APPIMAGE unset
  };
  const std::vector<Case> cases{
      {"started without $APPIMAGE", std::nullopt},
      {"started by another AppImage", "/tmp/.mount_Other"},
  };
  for (const auto& c : cases) {
    AppImageEnv env(
        c.appdir ? std::optional<std::string>("/home/ana/Other.AppImage") : std::nullopt, c.appdir);
    Program program;
    // A release is on offer, so an empty journal means that the updater was not asked, rather than
    // that it had nothing to give.
    program.updater->offer = "1.1.0";
    AppHarness::run(program.configure(), nullptr, [&](AppHarness& h) {
      EXPECT_EQ(h.call("update_state").value, state(false, std::nullopt)) << c.what;
      const auto answer = h.call("update_check");
      EXPECT_TRUE(answer.ok) << c.what << " " << answer.value;
      EXPECT_EQ(answer.value, state(false, std::nullopt)) << c.what;
      EXPECT_EQ(program.journal.take(), std::vector<std::string>{})
          << c.what << ": nothing was checked or downloaded";
    });
  }
}

// Having nothing to install counts as success: the answer is null, no failure is recorded that
// would stop silent installs, and no marker is left for the next start.
TEST(UpdateCommands, InstallWithNothingReadyAnswersNull) {
  Program program;
  AppHarness::run(program.configure(), nullptr, [&](AppHarness& h) {
    const auto answer = h.call("update_install");
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.value, nullptr);
    EXPECT_FALSE(h.app().try_state<Updates>()->install_failed.load());
    EXPECT_FALSE(std::filesystem::exists(*window_marker_path()));
  });
}

TEST(UpdateCommands, MarkerOfAnotherVersionStopsSilentInstalls) {
  Program program;
  AppHarness::run(program.configure(), nullptr, [&](AppHarness& h) {
    auto updates = h.app().try_state<Updates>();
    // Reads the marker on the main thread, as h.on_main runs it, and hands the answer back to the
    // test thread.
    const auto read = [&] { return h.on_main([&] { return read_window_marker(h.app()); }); };

    write_window_marker(false, "1.0.0");  // the running version
    EXPECT_EQ(read(), MarkerAnswer::Hide);
    // This has to be checked before the second marker is written, since that one sets the flag and
    // nothing in this test clears it.
    EXPECT_FALSE(updates->install_failed.load());
    EXPECT_FALSE(std::filesystem::exists(*window_marker_path()));

    // The marker names 1.1.0 while 1.0.0 is running, so the read also records a failed install.
    // The window's own state is still honoured: true gives Show, as false gave Hide above.
    write_window_marker(true, "1.1.0");  // the install did not take effect
    EXPECT_EQ(read(), MarkerAnswer::Show);
    EXPECT_TRUE(updates->install_failed.load());
    // Reading uses the marker up, so a second read finds none.
    EXPECT_EQ(read(), MarkerAnswer::None);
  });
}

TEST(UpdateCommands, MainWindowVisibleFollowsTheWindow) {
  Program program;
  AppHarness::run(program.configure(), nullptr, [&](AppHarness& h) {
    // Runs the coroutine on the app's runtime and blocks the test thread until it has answered. An
    // exception thrown inside it comes out of get().
    const auto visible = [&] {
      return asio::co_spawn(h.app().runtime().executor(), main_window_visible(h.app()),
                            asio::use_future)
          .get();
    };
    EXPECT_FALSE(visible()) << "the main window starts hidden";
    h.on_main([&] { h.app().window("main")->show(); });
    EXPECT_TRUE(eventually(visible));
    h.on_main([&] { h.app().window("main")->hide(); });
    EXPECT_TRUE(eventually([&] { return !visible(); }));
  });
}

}  // namespace
