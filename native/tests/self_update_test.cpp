// What the restart after an update relies on: the single-instance name can be given up while the
// process still runs, so that the program started next becomes the primary instance; the new
// program starts with its arguments and this environment; the file is swapped in one step.
#include "platform/self_update.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "update_fixtures.hpp"
#include "updates/restart.hpp"

namespace {

using namespace update_fixtures;

// DBUS_REQUEST_NAME_REPLY_*
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kExists = 3;

guint32 request_name(GDBusConnection* bus, const std::string& name) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", name.c_str(), 4u /* DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (!reply) return 0;
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  return result;
}

TEST(SelfUpdate, GivingUpTheInstanceNameLetsTheNextStartBePrimary) {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address) GTEST_SKIP() << "needs a session bus (scripts/lib/desktop-session)";
  const std::string name = "io.corvantis.test.Restart" + std::to_string(::getpid());

  // The running program: a GApplication that registered as the primary instance.
  g_autoptr(GApplication) running = g_application_new(name.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  g_autoptr(GError) error = nullptr;
  ASSERT_TRUE(g_application_register(running, nullptr, &error)) << error->message;
  ASSERT_FALSE(g_application_get_is_remote(running));

  // The next start, on a connection of its own, finds the name taken...
  g_autoptr(GDBusConnection) next = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  ASSERT_TRUE(next) << error->message;
  EXPECT_EQ(request_name(next, name), kExists);

  // ...until the running program gives it up, although it still runs.
  EXPECT_TRUE(platform::release_session_bus_name(name));
  EXPECT_EQ(request_name(next, name), kPrimaryOwner);
  EXPECT_FALSE(platform::release_session_bus_name(name)) << "it owns the name no more";
}

TEST(SelfUpdate, SpawnedProgramGetsItsArgumentsAndTheEnvironment) {
  ScratchDir dir;
  const auto out = dir / "out";
  ::setenv("CORVANTIS_SPAWN_TEST", "inherited", 1);
  const std::string script =
      "printf '%s|%s|%s' \"$0\" \"$1\" \"$CORVANTIS_SPAWN_TEST\" > '" + out.string() + "'";
  EXPECT_EQ(platform::spawn_detached("/bin/sh", {"sh", "-c", script, "argument zero", "--hidden"}),
            std::nullopt);
  for (int i = 0; i < 500 && read_file(out).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(read_file(out), "argument zero|--hidden|inherited");

  const auto error = platform::spawn_detached((dir / "missing").string(), {"missing"});
  ASSERT_TRUE(error.has_value());
  EXPECT_TRUE(error->starts_with("cannot start ")) << *error;
}

TEST(SelfUpdate, RestartStartsTheAppImageWithTheSameArguments) {
  // Run from inside the AppImage's mount: the test program's own folder stands in for it.
  const auto mount = std::filesystem::path(platform::current_executable()).parent_path();
  ::setenv("APPDIR", mount.c_str(), 1);
  ::setenv("APPIMAGE", "/opt/Corvantis.AppImage", 1);
  auto command = corvantis::updates::restart_command({"/tmp/.mount_x/AppRun", "--hidden"});
  EXPECT_EQ(command.program, "/opt/Corvantis.AppImage");
  EXPECT_EQ(command.args, (std::vector<std::string>{"/opt/Corvantis.AppImage", "--hidden"}));
  ::unsetenv("APPIMAGE");
  command = corvantis::updates::restart_command({"corvantis"});
  EXPECT_EQ(command.program, platform::current_executable());
  EXPECT_TRUE(command.program.ends_with("self_update_test")) << command.program;
  ::setenv("APPIMAGE", "relative/Corvantis.AppImage", 1);
  EXPECT_EQ(corvantis::updates::restart_command({"x"}).program, platform::current_executable());
  ::unsetenv("APPIMAGE");
  ::unsetenv("APPDIR");
}

TEST(SelfUpdate, AppImageTrustedOnlyFromInsideItsMount) {
  // $APPIMAGE and $APPDIR are inherited by whatever an AppImage starts; another program's file
  // must never be taken for this one's.
  const auto exe = std::filesystem::path(platform::current_executable());
  const auto folder = exe.parent_path();
  struct Case {
    const char* appdir;  // nullptr: unset
    bool trusted;
  };
  const std::string inside = folder.string();
  const std::string inside_slash = inside + "/";
  const std::string parent = folder.parent_path().string();
  const std::string sibling = inside + "-other";  // shares the prefix, not the folder
  const std::string dotted = inside + "/../" + folder.filename().string();
  const std::vector<Case> cases{
      {inside.c_str(), true},
      {inside_slash.c_str(), true},
      {parent.c_str(), true},
      {dotted.c_str(), true},
      {nullptr, false},
      {"", false},
      {"/tmp/.mount_Other", false},
      {sibling.c_str(), false},
      {"relative", false},
      {exe.c_str(), false},
      {"/", false},
  };
  ::setenv("APPIMAGE", "/home/u/Other.AppImage", 1);
  for (const auto& c : cases) {
    if (c.appdir) {
      ::setenv("APPDIR", c.appdir, 1);
    } else {
      ::unsetenv("APPDIR");
    }
    const auto path = platform::appimage_path();
    EXPECT_EQ(path.has_value(), c.trusted) << (c.appdir ? c.appdir : "(unset)");
    EXPECT_EQ(corvantis::updates::restart_command({"x"}).program,
              c.trusted ? "/home/u/Other.AppImage" : exe.string())
        << (c.appdir ? c.appdir : "(unset)");
  }
  ::unsetenv("APPIMAGE");
  ::unsetenv("APPDIR");
}

TEST(SelfUpdate, ReplaceExecutable) {
  ScratchDir dir;
  const auto target = dir / "Corvantis.AppImage";
  const auto content = bytes_of("new");

  // A missing file is simply created, executable.
  EXPECT_EQ(platform::replace_executable(target.string(), content), std::nullopt);
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);

  // An existing file keeps its permissions, and its owner may run it.
  ::chmod(target.c_str(), 0640);
  EXPECT_EQ(platform::replace_executable(target.string(), bytes_of("newer")), std::nullopt);
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0740u);
  EXPECT_EQ(read_file(target), "newer");

  // A folder in its place is not replaced.
  const auto folder = dir / "folder";
  fs::create_directory(folder);
  const auto error = platform::replace_executable(folder.string(), content);
  ASSERT_TRUE(error.has_value());
  EXPECT_TRUE(fs::is_directory(folder));
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path)) ++files;
  EXPECT_EQ(files, 2u);
}

}  // namespace
