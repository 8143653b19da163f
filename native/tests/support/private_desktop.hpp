// A private desktop for one test process: its own D-Bus session bus (a dbus-daemon started for
// the process, with no activatable services) and its own XDG folders, so that tests which own
// bus names or write into the user's folders never meet another test running at the same time.
// Register it before the tests run:
//   const auto* desktop = ::testing::AddGlobalTestEnvironment(new test_support::PrivateDesktop);
#pragma once

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace test_support {

// The configuration of a private session bus that anyone on it may use and listen to; with a
// services folder, the bus starts the services described there when they are first asked for.
inline std::string session_bus_config(const std::string& services_dir = {}) {
  std::string config =
      R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
)";
  if (!services_dir.empty()) config += "  <servicedir>" + services_dir + "</servicedir>\n";
  config += R"(  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
  return config;
}

class PrivateDesktop : public ::testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/corvantis-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root() = pattern;
    for (const auto& [variable, leaf] : {std::pair{"XDG_CONFIG_HOME", "config"},
                                         {"XDG_DATA_HOME", "data"},
                                         {"XDG_CACHE_HOME", "cache"},
                                         {"XDG_STATE_HOME", "state"}}) {
      const std::string dir = root() + "/" + leaf;
      g_mkdir_with_parents(dir.c_str(), 0700);
      setenv(variable, dir.c_str(), 1);
    }
    const std::string config = root() + "/bus.conf";
    std::ofstream(config) << session_bus_config();
    const std::string config_arg = "--config-file=" + config;
    const char* argv[] = {"dbus-daemon", config_arg.c_str(), "--nofork", "--print-address=1",
                          nullptr};
    gint out = -1;
    g_autoptr(GError) error = nullptr;
    ASSERT_TRUE(g_spawn_async_with_pipes(
        nullptr, const_cast<gchar**>(argv), nullptr,
        static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
        nullptr, &daemon_, nullptr, &out, nullptr, &error))
        << (error ? error->message : "");
    std::string address;
    char c;
    while (read(out, &c, 1) == 1 && c != '\n') address += c;
    close(out);
    ASSERT_FALSE(address.empty()) << "dbus-daemon printed no address";
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    bus_address() = address;
  }

  void TearDown() override {
    if (daemon_ > 0) {
      kill(daemon_, SIGTERM);
      waitpid(daemon_, nullptr, 0);
    }
    if (!root().empty()) {
      const std::string command = "rm -rf '" + root() + "'";
      if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "could not remove %s\n", root().c_str());
    }
  }

  static std::string& root() {
    static std::string path;
    return path;
  }
  static std::string& bus_address() {
    static std::string address;
    return address;
  }

 private:
  GPid daemon_ = 0;
};

}  // namespace test_support
