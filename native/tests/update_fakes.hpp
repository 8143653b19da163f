// A scripted updater and an update environment that records what the update steps do, for the
// flow and background-task tests. The steps run on a real io_context with a real blocking pool
// and the real locks.
#pragma once

#include <asio.hpp>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "updates/update_flow.hpp"

namespace update_fakes {

using namespace corvantis::updates;

// A gate that holds a blocking operation until the test opens it.
class Gate {
 public:
  void open() {
    std::lock_guard guard(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Waits until the gate opens; tells the test that it arrived.
  void pass() {
    std::unique_lock guard(mutex_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait(guard, [this] { return open_; });
  }
  void wait_for_arrivals(int n) {
    std::unique_lock guard(mutex_);
    changed_.wait(guard, [&] { return arrived_ >= n; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int arrived_ = 0;
};

inline Release release(const std::string& version) {
  return Release{version, "notes", "2025-06-01T00:00:00Z", "https://example.test/" + version,
                 "sig " + version};
}

inline Bytes installer(const std::string& version) {
  const std::string text = "installer " + version;
  return Bytes(text.begin(), text.end());
}

// Everything the fake updater and the environment saw, in order.
struct Journal {
  std::mutex mutex;
  std::vector<std::string> entries;
  void add(std::string entry) {
    std::lock_guard guard(mutex);
    entries.push_back(std::move(entry));
  }
  std::vector<std::string> take() {
    std::lock_guard guard(mutex);
    return std::exchange(entries, {});
  }
  size_t count(const std::string& prefix) {
    std::lock_guard guard(mutex);
    size_t n = 0;
    for (const auto& e : entries) n += e.rfind(prefix, 0) == 0;
    return n;
  }
};

class FakeUpdater final : public Updater {
 public:
  explicit FakeUpdater(Journal& journal) : journal_(journal) {}

  // What the next operations answer.
  std::optional<std::string> offer;  // the version the feed offers, or none
  std::optional<std::string> check_error;
  std::optional<std::string> download_error;
  std::optional<std::string> verify_error;
  std::optional<std::string> install_error;
  Gate* check_gate = nullptr;    // holds every check until opened
  Gate* install_gate = nullptr;  // holds every install until opened
  std::atomic<int> checks_inside{0};
  std::atomic<int> most_checks_inside{0};

  std::variant<std::optional<Release>, UpdateError> check() override {
    const int inside = ++checks_inside;
    most_checks_inside = std::max(most_checks_inside.load(), inside);
    journal_.add("check");
    if (check_gate) check_gate->pass();
    --checks_inside;
    if (check_error) return UpdateError{*check_error};
    if (!offer) return std::optional<Release>();
    return std::optional<Release>(release(*offer));
  }
  std::variant<Bytes, UpdateError> download(const Release& r) override {
    journal_.add("download " + r.version);
    if (download_error) return UpdateError{*download_error};
    return installer(r.version);
  }
  std::optional<UpdateError> verify(const Release& r, const Bytes& bytes) override {
    journal_.add("verify " + r.version + " " + std::string(bytes.begin(), bytes.end()));
    if (verify_error) return UpdateError{*verify_error};
    return std::nullopt;
  }
  std::optional<UpdateError> install(const Release& r, const Bytes& bytes) override {
    journal_.add("install " + r.version + " " + std::string(bytes.begin(), bytes.end()));
    if (install_gate) install_gate->pass();
    if (install_error) return UpdateError{*install_error};
    return std::nullopt;
  }

 private:
  Journal& journal_;
};

inline asio::awaitable<bool> ask_visible(Journal& journal, std::atomic<bool>& visible) {
  journal.add(visible ? "visible? yes" : "visible? no");
  co_return visible.load();
}

// An io_context on two threads and a blocking pool, with an environment around a FakeUpdater.
struct Harness {
  Journal journal;
  std::shared_ptr<Updates> updates = std::make_shared<Updates>();
  std::shared_ptr<FakeUpdater> updater = std::make_shared<FakeUpdater>(journal);
  std::optional<std::string> obtain_error;
  std::atomic<bool> window_visible{false};
  asio::thread_pool blocking{3};
  asio::io_context io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{io.get_executor()};
  std::vector<std::thread> threads;

  Harness() {
    for (int i = 0; i < 2; ++i) threads.emplace_back([this] { io.run(); });
  }
  ~Harness() {
    work.reset();
    io.stop();
    for (auto& t : threads) t.join();
    blocking.join();
  }

  UpdateEnv env(InstallerKind kind = InstallerKind::AppImage) {
    UpdateEnv env;
    env.updates = updates;
    env.blocking = &blocking;
    env.obtain_updater = [this]() -> ObtainedUpdater {
      if (obtain_error) return UpdateError{*obtain_error};
      return std::static_pointer_cast<Updater>(updater);
    };
    env.announce = [this](const std::string& v) { journal.add("update-ready " + v); };
    env.write_marker = [this](bool show, const std::string& v) {
      journal.add(std::string("marker ") + (show ? "show " : "hide ") + v);
    };
    env.remove_marker = [this] { journal.add("marker removed"); };
    env.restart = [this] { journal.add("restart"); };
    env.main_window_visible = [this] { return ask_visible(journal, window_visible); };
    env.installer_kind = kind;
    return env;
  }

  template <class T>
  std::future<T> start(asio::awaitable<T> task) {
    return asio::co_spawn(io, std::move(task), asio::use_future);
  }
  template <class T>
  T run(asio::awaitable<T> task) {
    return start(std::move(task)).get();
  }
};

}  // namespace update_fakes
