// The background task's rhythm on a clock that does not wait: the first check after 30 s, a
// silent-install try after each check and every 600 s, a new check once more than 21599 s have
// passed since the last one began or the clock was set back.
#include "updates/update_loop.hpp"

#include <gtest/gtest.h>

#include <map>

#include "update_fakes.hpp"

namespace {

using namespace update_fakes;
using namespace std::chrono_literals;
using Entries = std::vector<std::string>;

struct StopLoop : std::exception {};

// Each sleep is logged and moves the time on by its length at once. `after_sleep[n]` runs after
// the n-th sleep (1-based), for example to set the clock back; the sleep after `last_sleep` ends
// the task.
class FakeClock final : public UpdateClock {
 public:
  FakeClock(Journal& journal, int last_sleep) : journal_(journal), last_sleep_(last_sleep) {}

  std::map<int, std::function<void(FakeClock&)>> after_sleep;
  std::chrono::system_clock::time_point time{
      std::chrono::sys_days{std::chrono::year{2025} / 6 / 1}};

  std::chrono::system_clock::time_point now() override { return time; }
  asio::awaitable<void> sleep(std::chrono::seconds duration) override {
    if (++sleeps_ > last_sleep_) throw StopLoop{};
    journal_.add("sleep " + std::to_string(duration.count()));
    time += duration;
    if (auto it = after_sleep.find(sleeps_); it != after_sleep.end()) it->second(*this);
    co_return;
  }

 private:
  Journal& journal_;
  int last_sleep_;
  int sleeps_ = 0;
};

// Runs the task until the clock stops it, or until it restarted the program (it then never
// ends); answers the journal.
Entries run_loop(Harness& h, FakeClock& clock, InstallerKind kind = InstallerKind::AppImage) {
  auto done = h.start(run_update_loop(h.env(kind), clock));
  for (int i = 0; i < 500; ++i) {
    if (done.wait_for(10ms) == std::future_status::ready) break;
    if (h.journal.count("restart")) break;
  }
  if (done.wait_for(0s) == std::future_status::ready) {
    EXPECT_THROW(done.get(), StopLoop);
  }
  return h.journal.take();
}

// The journal without the visibility questions, for rhythm checks.
Entries without_questions(const Entries& entries) {
  Entries out;
  for (const auto& e : entries) {
    if (e.rfind("visible?", 0) != 0) out.push_back(e);
  }
  return out;
}

Entries repeat(const Entries& part, int times) {
  Entries out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST(UpdateLoop, ChecksAfter30SecondsAndThenEverySixHours) {
  Harness h;
  h.window_visible = true;
  FakeClock clock(h.journal, 1 + 36 + 36);
  const auto journal = run_loop(h, clock);

  Entries expected{"sleep 30", "check"};
  for (int round = 0; round < 2; ++round) {
    // 36 × 600 s = 21600 s: the 36th wake-up is the first with more than 21599 s.
    auto waits = repeat({"sleep 600"}, 36);
    expected.insert(expected.end(), waits.begin(), waits.end());
    expected.push_back("check");
  }
  EXPECT_EQ(without_questions(journal), expected);
  // The window is asked about after each check and each wake-up that does not check.
  EXPECT_EQ(journal[2], "visible? yes");
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "visible? yes"), 1 + 35 + 1 + 35 + 1);
}

TEST(UpdateLoop, ExactlySixHoursLessOneSecondIsNotYetACheck) {
  Harness h;
  h.window_visible = true;
  FakeClock clock(h.journal, 1 + 37);
  // The time of the check is recorded when it begins; move the clock back one second right
  // after it, so that the 36th wake-up comes 21599 s after the check began.
  clock.after_sleep[2] = [](FakeClock& c) { c.time -= 1s; };
  const auto journal = without_questions(run_loop(h, clock));
  // The check comes after the 37th wake-up, not after the 36th.
  Entries expected{"sleep 30", "check"};
  auto first = repeat({"sleep 600"}, 37);
  expected.insert(expected.end(), first.begin(), first.end());
  expected.push_back("check");
  EXPECT_EQ(journal, expected);
}

TEST(UpdateLoop, ClockSetBackChecksAtTheNextWakeUp) {
  Harness h;
  h.window_visible = true;
  FakeClock clock(h.journal, 1 + 3);
  clock.after_sleep[2] = [](FakeClock& c) { c.time -= 1h; };
  EXPECT_EQ(without_questions(run_loop(h, clock)),
            (Entries{"sleep 30", "check", "sleep 600", "check", "sleep 600", "sleep 600"}));
}

TEST(UpdateLoop, SilentInstallNeedsHiddenWindowNoFailureAndAnInstallerKindThatAllowsIt) {
  struct Case {
    InstallerKind kind;
    bool visible;
    bool failed_before;
    bool installs;
  };
  const std::vector<Case> cases{
      {InstallerKind::AppImage, false, false, true}, {InstallerKind::Nsis, false, false, true},
      {InstallerKind::AppImage, true, false, false}, {InstallerKind::AppImage, false, true, false},
      {InstallerKind::Deb, false, false, false},     {InstallerKind::Rpm, false, false, false},
      {InstallerKind::Msi, false, false, false},     {InstallerKind::None, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(c.kind) << " visible "
                                    << c.visible << " failed before " << c.failed_before);
    Harness h;
    h.window_visible = c.visible;
    h.updates->install_failed = c.failed_before;
    h.updater->offer = "1.1.0";
    FakeClock clock(h.journal, 2);
    const auto journal = without_questions(run_loop(h, clock, c.kind));
    if (c.installs) {
      // Found while the window is hidden: installed right after its download, with "hide".
      EXPECT_EQ(journal, (Entries{"sleep 30", "check", "download 1.1.0", "update-ready 1.1.0",
                                  "marker hide 1.1.0", "verify 1.1.0 installer 1.1.0",
                                  "install 1.1.0 installer 1.1.0", "restart"}));
    } else {
      EXPECT_EQ(journal, (Entries{"sleep 30", "check", "download 1.1.0", "update-ready 1.1.0",
                                  "sleep 600"}));
      EXPECT_EQ(h.updates->ready_slot.version(), "1.1.0");
    }
  }
}

TEST(UpdateLoop, InstallsOnceTheUserHidesTheWindow) {
  Harness h;
  h.window_visible = true;
  h.updater->offer = "1.1.0";
  FakeClock clock(h.journal, 10);
  clock.after_sleep[3] = [&h](FakeClock&) { h.window_visible = false; };
  EXPECT_EQ(run_loop(h, clock),
            (Entries{"sleep 30", "check", "download 1.1.0", "update-ready 1.1.0", "visible? yes",
                     "sleep 600", "visible? yes", "sleep 600", "visible? no", "marker hide 1.1.0",
                     "verify 1.1.0 installer 1.1.0", "install 1.1.0 installer 1.1.0", "restart"}));
}

TEST(UpdateLoop, AfterAFailedInstallItStillDownloadsButNeverInstallsSilently) {
  Harness h;
  h.updater->offer = "1.1.0";
  h.updater->install_error = "installing the update failed: read-only file system";
  FakeClock clock(h.journal, 1 + 36 + 1);
  clock.after_sleep[20] = [&h](FakeClock&) { h.updater->offer = "1.2.0"; };
  const auto journal = run_loop(h, clock);
  Entries expected{"sleep 30",
                   "check",
                   "download 1.1.0",
                   "update-ready 1.1.0",
                   "visible? no",
                   "marker hide 1.1.0",
                   "verify 1.1.0 installer 1.1.0",
                   "install 1.1.0 installer 1.1.0",
                   "marker removed"};
  auto waits = repeat({"sleep 600"}, 36);
  expected.insert(expected.end(), waits.begin(), waits.end());
  for (const auto& e : {"check", "download 1.2.0", "update-ready 1.2.0", "sleep 600"}) {
    expected.push_back(e);
  }
  EXPECT_EQ(journal, expected);
  EXPECT_TRUE(h.updates->install_failed.load());
  EXPECT_EQ(h.updates->ready_slot.version(), "1.2.0");
}

}  // namespace
