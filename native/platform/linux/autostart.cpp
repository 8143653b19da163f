/*
 * Switches start at login on and off through a desktop entry named after the app id in the user's
 * autostart folder. Nothing is cached in the process: the file itself is the setting, and its path
 * is worked out anew on each call. Enabling writes the entry with an Exec line quoted argument by
 * argument, disabling deletes it, and the query reads it back. Both changes return the failure's
 * text, or nothing on success.
 */
#include "platform/autostart.hpp"

#include <gio/gio.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstring>

#include "platform/self_update.hpp"

namespace platform {
namespace {

constexpr const char* kGroup = G_KEY_FILE_DESKTOP_GROUP;

// Read on every call rather than cached, so the entry follows the environment it runs in.
std::string autostart_dir() {
  const char* config = g_getenv("XDG_CONFIG_HOME");
  // An unset, empty or relative value falls through to ~/.config, as the XDG rules ask.
  if (config && g_path_is_absolute(config)) {
    g_autofree gchar* dir = g_build_filename(config, "autostart", nullptr);
    return dir;
  }
  g_autofree gchar* dir = g_build_filename(g_get_home_dir(), ".config", "autostart", nullptr);
  return dir;
}

// Characters that make an Exec argument need quotes.
bool needs_quotes(const std::string& arg) {
  // An empty argument must be written as "", or it would vanish from the line.
  if (arg.empty()) return true;
  for (char c : arg) {
    if (std::strchr(" \t\n\"'\\><~|&;$*?#()`", c)) return true;
  }
  return false;
}

// Escapes first, then quotes: a b$c becomes "a b\$c", while 50% becomes 50%% without quotes. Each
// character that gets a backslash here must also be listed in needs_quotes, since the backslash
// counts as an escape only inside quotes.
std::string exec_argument(const std::string& arg) {
  std::string escaped;
  for (char c : arg) {
    if (c == '%') {
      escaped += "%%";  // field codes start with '%'
      continue;
    }
    if (c == '"' || c == '`' || c == '$' || c == '\\') escaped += '\\';
    escaped += c;
  }
  if (!needs_quotes(arg)) return escaped;
  return "\"" + escaped + "\"";
}

}  // namespace

std::string autostart_file(const std::string& app_id) {
  g_autofree gchar* path =
      g_build_filename(autostart_dir().c_str(), (app_id + ".desktop").c_str(), nullptr);
  return path;
}

bool autostart_enabled(const std::string& app_id) {
  g_autoptr(GKeyFile) file = g_key_file_new();
  if (!g_key_file_load_from_file(file, autostart_file(app_id).c_str(), G_KEY_FILE_NONE, nullptr)) {
    return false;
  }
  if (!g_key_file_has_group(file, kGroup)) return false;
  // Hidden=true means the entry counts as deleted; a missing key reads as false.
  if (g_key_file_get_boolean(file, kGroup, G_KEY_FILE_DESKTOP_KEY_HIDDEN, nullptr)) return false;
  g_autoptr(GError) error = nullptr;
  const gboolean gnome_enabled =
      g_key_file_get_boolean(file, kGroup, "X-GNOME-Autostart-enabled", &error);
  // The error tells a missing key from an explicit false: an entry without the key is enabled.
  return error != nullptr || gnome_enabled;
}

std::optional<std::string> enable_autostart(const std::string& app_id,
                                            const AutostartEntry& entry) {
  const std::string dir = autostart_dir();
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
    return "could not create " + dir + ": " + std::strerror(errno);
  }
  g_autoptr(GKeyFile) file = g_key_file_new();
  g_key_file_set_string(file, kGroup, G_KEY_FILE_DESKTOP_KEY_TYPE,
                        G_KEY_FILE_DESKTOP_TYPE_APPLICATION);
  g_key_file_set_string(file, kGroup, G_KEY_FILE_DESKTOP_KEY_VERSION, "1.0");
  g_key_file_set_string(file, kGroup, G_KEY_FILE_DESKTOP_KEY_NAME, entry.name.c_str());
  // The key file escapes backslashes once more on top of the Exec quoting, so \$ is stored as \\$.
  g_key_file_set_string(file, kGroup, G_KEY_FILE_DESKTOP_KEY_EXEC,
                        desktop_exec_line(entry.program, entry.args).c_str());
  g_key_file_set_boolean(file, kGroup, G_KEY_FILE_DESKTOP_KEY_TERMINAL, FALSE);
  g_key_file_set_boolean(file, kGroup, "X-GNOME-Autostart-enabled", TRUE);
  gsize length = 0;
  g_autofree gchar* data = g_key_file_to_data(file, &length, nullptr);
  g_autoptr(GError) error = nullptr;
  // Replaces the whole file, so keys from an earlier entry, such as Hidden, do not survive.
  if (!g_file_set_contents(autostart_file(app_id).c_str(), data, static_cast<gssize>(length),
                           &error)) {
    return std::string(error ? error->message : "could not write the login entry");
  }
  return std::nullopt;
}

std::optional<std::string> disable_autostart(const std::string& app_id) {
  const std::string path = autostart_file(app_id);
  // A file that is already gone counts as disabled.
  if (g_remove(path.c_str()) != 0 && errno != ENOENT) {
    return "could not remove " + path + ": " + std::strerror(errno);
  }
  return std::nullopt;
}

std::string desktop_exec_line(const std::string& program, const std::vector<std::string>& args) {
  std::string line = exec_argument(program);
  for (const auto& arg : args) line += " " + exec_argument(arg);
  return line;
}

std::string running_program_path() {
  // An AppImage's executable lies in a mount that lasts only while it runs, so the AppImage file
  // goes first.
  if (auto appimage = appimage_path()) return *appimage;
  return current_executable();
}

}  // namespace platform
