/*
 * Writes login-start entries for one application id, then reads each file back as a launcher would
 * and compares the resulting argument list with what was asked for. Reading back through GLib's
 * key file and shell parsers tests the quoting by its effect, not by its spelling. The cases that
 * write share a single entry file, so each removes it at its end, and the first one relies on
 * finding none. The last case writes no entry and works on environment variables alone.
 */
#include "platform/autostart.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support/private_desktop.hpp"

namespace {

// Registered while statics are initialised, before the tests run. Googletest takes ownership of
// the environment, so nothing here deletes it.
const auto* const desktop = ::testing::AddGlobalTestEnvironment(new test_support::PrivateDesktop);

constexpr const char* kAppId = "io.corvantis.desktop";

// Exec as a launcher reads it: the key file's string value, then the command line split as a
// shell would (desktop entry quoting is a subset of it), with "%%" standing for "%".
std::vector<std::string> launched_argv(const std::string& file) {
  g_autoptr(GKeyFile) keys = g_key_file_new();
  EXPECT_TRUE(g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, nullptr));
  // A missing Exec gives null, read as an empty line; the parse then fails, argc stays 0 and the
  // result is an empty list beside the failed expectation.
  g_autofree gchar* exec =
      g_key_file_get_string(keys, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr);
  std::string line = exec ? exec : "";
  // The search resumes one past the "%" just written, so that this one is not paired again: "%%%%"
  // becomes "%%%", then "%%", and stops there.
  for (auto at = line.find("%%"); at != std::string::npos; at = line.find("%%", at + 1)) {
    line.replace(at, 2, "%");
  }
  gint argc = 0;
  g_auto(GStrv) argv = nullptr;
  EXPECT_TRUE(g_shell_parse_argv(line.c_str(), &argc, &argv, nullptr)) << line;
  return std::vector<std::string>(argv, argv + argc);
}

TEST(Autostart, EntryIsWrittenAndRemovedInTheUsersConfigFolder) {
  const std::string expected_file =
      std::string(g_getenv("XDG_CONFIG_HOME")) + "/autostart/io.corvantis.desktop.desktop";
  EXPECT_EQ(platform::autostart_file(kAppId), expected_file);
  EXPECT_FALSE(platform::autostart_enabled(kAppId));
  EXPECT_EQ(platform::disable_autostart(kAppId), std::nullopt);  // nothing to remove is fine

  // A program that really exists, because GIO gives no app info for an Exec whose program it
  // cannot find.
  const std::string program = platform::running_program_path();
  const platform::AutostartEntry entry{"Corvantis", program, {"--hidden"}};
  ASSERT_EQ(platform::enable_autostart(kAppId, entry), std::nullopt);
  EXPECT_TRUE(platform::autostart_enabled(kAppId));
  ASSERT_TRUE(std::filesystem::exists(expected_file));
  EXPECT_EQ(launched_argv(expected_file), (std::vector<std::string>{program, "--hidden"}));

  // A desktop entry that GIO itself accepts as a launchable application.
  g_autoptr(GDesktopAppInfo) info = g_desktop_app_info_new_from_filename(expected_file.c_str());
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(g_app_info_get_name(G_APP_INFO(info)), "Corvantis");

  // Turning it on again rewrites the same entry.
  ASSERT_EQ(platform::enable_autostart(kAppId, entry), std::nullopt);
  EXPECT_TRUE(platform::autostart_enabled(kAppId));

  ASSERT_EQ(platform::disable_autostart(kAppId), std::nullopt);
  EXPECT_FALSE(platform::autostart_enabled(kAppId));
  EXPECT_FALSE(std::filesystem::exists(expected_file));
}

TEST(Autostart, ProgramPathsSurviveQuoting) {
  // Each path holds characters that break plain writing in their own way: a space splits the
  // argument, quotes end it, "$", backticks and backslashes are special inside double quotes, and
  // "%" starts a field code.
  const std::vector<std::string> paths{
      "/home/ana/Applications/Corvantis.AppImage",
      "/home/ana/My Apps/Corvantis.AppImage",
      "/home/ana/\"quoted\"/corvantis",
      "/home/ana/$HOME/`x`/back\\slash/corvantis",
      "/home/ana/100%/corvantis",
  };
  for (const auto& path : paths) {
    ASSERT_EQ(platform::enable_autostart(kAppId, {"Corvantis", path, {"--hidden"}}), std::nullopt);
    EXPECT_EQ(launched_argv(platform::autostart_file(kAppId)),
              (std::vector<std::string>{path, "--hidden"}))
        << path;
  }
  ASSERT_EQ(platform::disable_autostart(kAppId), std::nullopt);
}

TEST(Autostart, SwitchedOffEntriesDoNotCount) {
  ASSERT_EQ(platform::enable_autostart(kAppId, {"Corvantis", "/usr/bin/corvantis", {"--hidden"}}),
            std::nullopt);
  const std::string file = platform::autostart_file(kAppId);
  for (const auto& [key, value] :
       {std::pair{"Hidden", "true"}, {"X-GNOME-Autostart-enabled", "false"}}) {
    g_autoptr(GKeyFile) keys = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr));
    g_key_file_set_value(keys, G_KEY_FILE_DESKTOP_GROUP, key, value);
    ASSERT_TRUE(g_key_file_save_to_file(keys, file.c_str(), nullptr));
    EXPECT_FALSE(platform::autostart_enabled(kAppId)) << key;
    // Writes a new entry for the next round: with Hidden=true still in the file, the second key
    // would prove nothing.
    ASSERT_EQ(platform::enable_autostart(kAppId, {"Corvantis", "/usr/bin/corvantis", {}}),
              std::nullopt);
  }
  ASSERT_EQ(platform::disable_autostart(kAppId), std::nullopt);
}

TEST(Autostart, TheRunningProgramOrItsAppImage) {
  unsetenv("APPIMAGE");
  const auto self = std::filesystem::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(platform::running_program_path(), self);
  setenv("APPIMAGE", "/home/ana/Corvantis-1.0.0.AppImage", 1);
  // Inherited from another AppImage that started this program: not this program's file.
  setenv("APPDIR", "/tmp/.mount_Other", 1);
  EXPECT_EQ(platform::running_program_path(), self);
  // APPIMAGE alone is not enough either; without APPDIR nothing ties it to this program.
  unsetenv("APPDIR");
  EXPECT_EQ(platform::running_program_path(), self);
  // Running from inside the AppImage's mount (the test's own folder stands in for it).
  setenv("APPDIR", std::filesystem::path(self).parent_path().c_str(), 1);
  EXPECT_EQ(platform::running_program_path(), "/home/ana/Corvantis-1.0.0.AppImage");
  // The environment belongs to the whole process, so later tests would see what is left set.
  unsetenv("APPDIR");
  unsetenv("APPIMAGE");
}

}  // namespace
