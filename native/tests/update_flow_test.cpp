// The update steps with a scripted updater and the real locks: what is downloaded, kept ready,
// announced, installed and restored.
#include "updates/update_flow.hpp"

#include <gtest/gtest.h>

#include "update_fakes.hpp"

namespace {

using namespace update_fakes;
using Entries = std::vector<std::string>;

// The rows share one Harness and run in order, so each starts from the ready slot and the fake's
// settings that the row before left. Version 1.1.0 becomes ready in the second row and must
// survive an empty feed, a failed check and two failed downloads before 1.2.0 replaces it.
TEST(UpdateFlow, ReadySlotFollowsTheFeed) {
  // Each row: what the feed offers (or how the step fails), then the journal of one
  // check_and_download, its answer and the ready version afterwards.
  struct Row {
    const char* name;
    // Takes the Harness as well because a missing updater is scripted through its obtain_error,
    // not through the FakeUpdater.
    std::function<void(FakeUpdater&, Harness&)> script;
    Entries journal;
    std::optional<std::string> error;
    std::optional<std::string> ready;
  };
  const std::vector<Row> rows{
      {"nothing newer, nothing ready",
       [](FakeUpdater& u, Harness&) { u.offer.reset(); },
       {"check"},
       std::nullopt,
       std::nullopt},
      {"a release, nothing ready",
       [](FakeUpdater& u, Harness&) { u.offer = "1.1.0"; },
       {"check", "download 1.1.0", "update-ready 1.1.0"},
       std::nullopt,
       "1.1.0"},
      {"the ready version again",
       [](FakeUpdater& u, Harness&) { u.offer = "1.1.0"; },
       {"check"},
       std::nullopt,
       "1.1.0"},
      {"nothing newer, one ready",
       [](FakeUpdater& u, Harness&) { u.offer.reset(); },
       {"check"},
       std::nullopt,
       "1.1.0"},
      {"the feed fails",
       [](FakeUpdater& u, Harness&) { u.check_error = "feed down"; },
       {"check"},
       "feed down",
       "1.1.0"},
      {"the download fails",
       [](FakeUpdater& u, Harness&) {
         // The error of the row before is still set and would end the check before the offer is
         // looked at.
         u.check_error.reset();
         u.offer = "1.2.0";
         u.download_error = "the update download answered with HTTP status 404";
       },
       {"check", "download 1.2.0"},
       "the update download answered with HTTP status 404",
       "1.1.0"},
      {"the signature does not verify",
       [](FakeUpdater& u, Harness&) {
         // The offer is still 1.2.0. A bad signature reaches this step as an error of download();
         // verify() is called only during an install, so no "verify" entry is expected here.
         u.download_error = "the update's signature does not match the downloaded file";
       },
       {"check", "download 1.2.0"},
       "the update's signature does not match the downloaded file",
       "1.1.0"},
      {"another version replaces the ready one",
       [](FakeUpdater& u, Harness&) { u.download_error.reset(); },
       {"check", "download 1.2.0", "update-ready 1.2.0"},
       std::nullopt,
       "1.2.0"},
      // Versions are told apart by their text: a different case is another release.
      {"a version differing only in case",
       [](FakeUpdater& u, Harness&) { u.offer = "1.3.0-RC.1"; },
       {"check", "download 1.3.0-RC.1", "update-ready 1.3.0-RC.1"},
       std::nullopt,
       "1.3.0-RC.1"},
      {"no updater",
       [](FakeUpdater&, Harness& h) { h.obtain_error = "no key"; },
       {},
       "no key",
       "1.3.0-RC.1"},
  };
  Harness h;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    row.script(*h.updater, h);
    const auto error = h.run(check_and_download(h.env()));
    EXPECT_EQ(error, row.error);
    // take() also empties the journal, so the next row sees only its own entries.
    EXPECT_EQ(h.journal.take(), row.journal);
    EXPECT_EQ(h.updates->ready_slot.version(), row.ready);
    // The lock must be free again after a failure too, or the next row would wait for it forever.
    EXPECT_FALSE(h.updates->work_lock.is_locked());
  }
  // Failed checks and downloads leave this flag alone; only a failed install sets it, and it then
  // stops the background task from installing silently.
  EXPECT_FALSE(h.updates->install_failed.load());
}

// With an empty slot the install answers without an error and before it writes a marker or asks
// for the updater, so the journal stays empty.
TEST(UpdateFlow, InstallWithNothingReadyDoesNothing) {
  Harness h;
  EXPECT_EQ(h.run(install_ready_update(h.env(), true)), std::nullopt);
  EXPECT_EQ(h.journal.take(), Entries{});
  EXPECT_FALSE(h.updates->install_failed.load());
  EXPECT_FALSE(h.updates->work_lock.is_locked());
}

TEST(UpdateFlow, FailedInstallRestoresTheUpdate) {
  struct Case {
    const char* name;
    std::optional<std::string> verify_error;
    std::optional<std::string> install_error;
    std::optional<std::string> obtain_error;
    // The marker is written before the updater is obtained, so even the "no updater" case shows it
    // written and then removed.
    Entries journal;
    std::string error;
  };
  const std::vector<Case> cases{
      {"the second signature check fails",
       "the update's signature does not match the downloaded file",
       std::nullopt,
       std::nullopt,
       {"marker show 1.1.0", "verify 1.1.0 installer 1.1.0", "marker removed"},
       "the update's signature does not match the downloaded file"},
      {"the install fails",
       std::nullopt,
       "installing the update failed: disk full",
       std::nullopt,
       {"marker show 1.1.0", "verify 1.1.0 installer 1.1.0", "install 1.1.0 installer 1.1.0",
        "marker removed"},
       "installing the update failed: disk full"},
      {"no updater",
       std::nullopt,
       std::nullopt,
       "no key",
       {"marker show 1.1.0", "marker removed"},
       "no key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own Harness: the successful install at the end of the loop body keeps
    // the work lock, and a further check on it would never finish.
    Harness h;
    h.updater->offer = "1.1.0";
    ASSERT_EQ(h.run(check_and_download(h.env())), std::nullopt);
    h.journal.take();
    // The errors are set only after the download, since an obtain_error set earlier would already
    // fail check_and_download.
    h.updater->verify_error = c.verify_error;
    h.updater->install_error = c.install_error;
    h.obtain_error = c.obtain_error;

    EXPECT_EQ(h.run(install_ready_update(h.env(), true)), c.error);
    EXPECT_EQ(h.journal.take(), c.journal);
    EXPECT_TRUE(h.updates->install_failed.load());
    EXPECT_EQ(h.updates->ready_slot.version(), "1.1.0");
    EXPECT_FALSE(h.updates->work_lock.is_locked());

    // Asked again, the same bytes are checked and installed; this time it works.
    h.updater->verify_error.reset();
    h.updater->install_error.reset();
    h.obtain_error.reset();
    // Started without waiting for an answer, because run() would block forever on an install that
    // succeeds. The 300 ms wait below also gives the steps time to fill the journal. Passing false
    // turns "marker show" into "marker hide".
    auto second = h.start(install_ready_update(h.env(), false));
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "a successful install restarts and never answers";
    EXPECT_EQ(h.journal.take(), (Entries{"marker hide 1.1.0", "verify 1.1.0 installer 1.1.0",
                                         "install 1.1.0 installer 1.1.0", "restart"}));
    EXPECT_EQ(h.updates->ready_slot.version(), std::nullopt);
    EXPECT_TRUE(h.updates->work_lock.is_locked()) << "nothing else starts while the program ends";
  }
}

TEST(UpdateFlow, StateDuringAnInstallHasNothingReady) {
  Harness h;
  Gate gate;
  h.updater->offer = "1.1.0";
  ASSERT_EQ(h.run(check_and_download(h.env())), std::nullopt);
  h.updater->install_gate = &gate;
  // The install has to fail once the gate opens: only then does it answer and put 1.1.0 back for
  // the waiting check to find.
  h.updater->install_error = "cannot replace the file";
  auto install = h.start(install_ready_update(h.env(), true));
  // Once install() has arrived at the gate, the update has been taken out of the slot and
  // verified. Reading the state without this wait could still show 1.1.0 as ready.
  gate.wait_for_arrivals(1);

  // update_state reads only the slot: it answers at once, with nothing ready.
  EXPECT_EQ(serialize_update_state(current_update_state(*h.updates, true)),
            R"({"enabled":true,"ready":null})");
  // A check asked meanwhile waits for the install.
  auto check = h.start(check_and_download(h.env()));
  EXPECT_EQ(check.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);

  // Must come before both get() calls, which would otherwise block: the install waits at the gate
  // and the check waits for the install.
  gate.open();
  EXPECT_EQ(install.get(), "cannot replace the file");
  EXPECT_EQ(check.get(), std::nullopt);
  EXPECT_EQ(serialize_update_state(current_update_state(*h.updates, true)),
            R"({"enabled":true,"ready":"1.1.0"})");
  EXPECT_EQ(h.journal.count("download"), 1u) << "the restored update is not downloaded again";
}

TEST(UpdateFlow, ConcurrentChecksTakeTurns) {
  Harness h;
  Gate gate;
  h.updater->offer = "1.1.0";
  h.updater->check_gate = &gate;
  auto first = h.start(check_and_download(h.env()));
  gate.wait_for_arrivals(1);
  auto second = h.start(check_and_download(h.env()));
  // The pool has three threads, so a free one is there for the second check; it is the work lock
  // that holds it back.
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  gate.open();
  EXPECT_EQ(first.get(), std::nullopt);
  EXPECT_EQ(second.get(), std::nullopt);
  // The first check counts as inside while the gate holds it, so an overlapping second one would
  // have raised this maximum to 2.
  EXPECT_EQ(h.updater->most_checks_inside.load(), 1);
  // The second check found the same version ready and downloaded nothing.
  EXPECT_EQ(h.journal.take(), (Entries{"check", "download 1.1.0", "update-ready 1.1.0", "check"}));
}

// The install is asked while the slot is still empty, and must look into it only after the check
// has released the lock. Looking earlier, it would find nothing and answer at once.
TEST(UpdateFlow, InstallAskedDuringADownloadInstallsTheNewRelease) {
  Harness h;
  Gate gate;
  h.updater->offer = "1.1.0";
  h.updater->check_gate = &gate;
  auto check = h.start(check_and_download(h.env()));
  gate.wait_for_arrivals(1);
  auto install = h.start(install_ready_update(h.env(), true));
  gate.open();
  EXPECT_EQ(check.get(), std::nullopt);
  // The timeout tells the two outcomes apart: with nothing ready the future would hold nullopt,
  // while a successful install never answers.
  EXPECT_EQ(install.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  EXPECT_EQ(h.journal.take(),
            (Entries{"check", "download 1.1.0", "update-ready 1.1.0", "marker show 1.1.0",
                     "verify 1.1.0 installer 1.1.0", "install 1.1.0 installer 1.1.0", "restart"}));
}

TEST(UpdateState, SerialisedInOrder) {
  EXPECT_EQ(serialize_update_state({true, std::nullopt}), R"({"enabled":true,"ready":null})");
  EXPECT_EQ(serialize_update_state({false, "2.0.0"}), R"({"enabled":false,"ready":"2.0.0"})");
  // The version is the three characters a"b; the quote inside it must come out escaped with a
  // backslash to keep the JSON valid.
  EXPECT_EQ(serialize_update_state({true, "a\"b"}), R"({"enabled":true,"ready":"a\"b"})");
}

}  // namespace
