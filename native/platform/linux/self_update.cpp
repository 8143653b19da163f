#include "platform/self_update.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

namespace platform {
namespace {

std::string system_error(const char* what, const std::string& path, int error) {
  return std::string(what) + " " + path + ": " + std::strerror(error);
}

// Closes the descriptor and, unless released, deletes the half-written file.
struct TempFile {
  int fd = -1;
  std::string path;
  bool keep = false;
  ~TempFile() {
    if (fd >= 0) ::close(fd);
    if (!keep && !path.empty()) ::unlink(path.c_str());
  }
};

}  // namespace

std::optional<std::string> appimage_path() {
  // Every program that an AppImage starts inherits its $APPIMAGE and $APPDIR. The variable
  // names this program's file only when this program runs from inside that AppImage's mount.
  const char* path = std::getenv("APPIMAGE");
  const char* mount = std::getenv("APPDIR");
  if (!path || path[0] != '/' || !mount || mount[0] != '/') return std::nullopt;
  std::error_code error;
  const auto dir = std::filesystem::weakly_canonical(mount, error);
  if (error) return std::nullopt;
  const std::string executable = current_executable();
  const std::string prefix = dir.string() + "/";
  if (prefix == "//" || !executable.starts_with(prefix)) return std::nullopt;
  return std::string(path);
}

std::string current_executable() {
  std::error_code error;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : path.string();
}

std::optional<std::string> replace_executable(const std::string& path,
                                              std::span<const uint8_t> bytes) {
  const std::filesystem::path target(path);
  const std::string dir = target.parent_path().string();
  std::string name =
      (target.parent_path() / ("." + target.filename().string() + ".update-XXXXXX")).string();

  mode_t mode = 0755;
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0) {
    if (!S_ISREG(old.st_mode)) return "cannot replace " + path + ": it is not a regular file";
    mode = (old.st_mode & 0777) | S_IXUSR;
  }

  TempFile temp;
  temp.fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (temp.fd < 0) return system_error("cannot create a new file beside", path, errno);
  temp.path = name;

  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(temp.fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return system_error("cannot write", temp.path, errno);
    }
    written += static_cast<size_t>(n);
  }
  if (::fchmod(temp.fd, mode) != 0) return system_error("cannot set the mode of", temp.path, errno);
  if (::fsync(temp.fd) != 0) return system_error("cannot write", temp.path, errno);
  const int fd = std::exchange(temp.fd, -1);
  if (::close(fd) != 0) return system_error("cannot write", temp.path, errno);

  if (::rename(temp.path.c_str(), path.c_str()) != 0) {
    return system_error("cannot replace", path, errno);
  }
  temp.keep = true;
  // The rename itself reaches the disk with the folder; a failure here changes nothing above.
  if (const int dir_fd =
          ::open(dir.empty() ? "/" : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  return std::nullopt;
}

bool release_session_bus_name(const std::string& name) {
  // GApplication owns its name on the shared session-bus connection, which this is.
  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) return false;
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
      g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000,
      nullptr, &error);
  if (!reply) return false;
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  constexpr guint32 kReleased = 1;  // DBUS_RELEASE_NAME_REPLY_RELEASED
  return result == kReleased;
}

std::optional<std::string> spawn_detached(const std::string& program,
                                          const std::vector<std::string>& args) {
  // With G_SPAWN_FILE_AND_ARGV_ZERO the first entry is the file to run and the rest is the
  // argument vector it gets, its own argv[0] included.
  std::vector<std::string> copy{program};
  copy.insert(copy.end(), args.begin(), args.end());
  if (copy.size() == 1) copy.push_back(program);
  std::vector<char*> argv;
  for (auto& arg : copy) argv.push_back(arg.data());
  argv.push_back(nullptr);
  g_autoptr(GError) error = nullptr;
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib starts the program through an intermediate child, so
  // the new process does not belong to this one and lives on after it ends.
  if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_FILE_AND_ARGV_ZERO, nullptr, nullptr,
                     nullptr, &error)) {
    return std::string("cannot start ") + program + ": " + error->message;
  }
  return std::nullopt;
}

}  // namespace platform
