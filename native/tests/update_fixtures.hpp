// Helpers of the update tests: a scratch folder, running the real `minisign` tool to sign test
// files, the test key pair of testing/keys, and the environment an AppImage gives the program.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/self_update.hpp"

extern char** environ;

namespace update_fixtures {

namespace fs = std::filesystem;

inline const std::string kTestKey =
    std::string(CORVANTIS_SOURCE_DIR) + "/testing/keys/update-test.key";
inline const std::string kTestPub =
    std::string(CORVANTIS_SOURCE_DIR) + "/testing/keys/update-test.pub";

// A fresh folder, deleted with the object.
struct ScratchDir {
  fs::path path;
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "corvantis-update-test.XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~ScratchDir() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path operator/(const std::string& name) const { return path / name; }
};

// Runs a program with `args` (no shell); answers its exit status, -1 when it could not run.
inline int run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::vector<uint8_t> bytes_of(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// The trusted comment the release script writes: tab-separated fields, the version among them.
inline std::string release_comment(const std::string& file, const std::string& version) {
  return "timestamp:1700000000\tfile:" + file + "\tversion:" + version;
}

// Signs `file` with minisign and answers the signature file's text ("" when minisign failed).
// Prehashed unless `legacy`; an empty `trusted_comment` keeps minisign's own.
inline std::string sign(const fs::path& file, const std::string& trusted_comment,
                        const std::string& secret_key = kTestKey, bool legacy = false) {
  const std::string sig = file.string() + ".minisig";
  std::vector<std::string> args{"minisign", "-S", "-s", secret_key, "-m", file.string(), "-x", sig};
  if (legacy) args.push_back("-l");
  if (!trusted_comment.empty()) {
    args.push_back("-t");
    args.push_back(trusted_comment);
  }
  if (run(args) != 0) return "";
  return read_file(sig);
}

// A new key pair without a password in `dir`: {secret key path, public key path}.
inline std::pair<std::string, std::string> new_key_pair(const fs::path& dir) {
  const std::string secret = (dir / "other.key").string();
  const std::string pub = (dir / "other.pub").string();
  run({"minisign", "-G", "-W", "-f", "-p", pub, "-s", secret});
  return {secret, pub};
}

// $APPIMAGE and $APPDIR for the object's lifetime, restored afterwards. By default they are what
// an AppImage's runtime sets for the program it starts from inside its mount (the test program's
// own folder stands in for the mount); nothing unsets a variable. Set them before the code under
// test runs on other threads.
class AppImageEnv {
 public:
  explicit AppImageEnv(std::optional<std::string> appimage,
                       std::optional<std::string> appdir = mount_of_this_program())
      : saved_appimage_(get("APPIMAGE")), saved_appdir_(get("APPDIR")) {
    put("APPIMAGE", appimage);
    put("APPDIR", appimage ? appdir : std::nullopt);
  }
  ~AppImageEnv() {
    put("APPIMAGE", saved_appimage_);
    put("APPDIR", saved_appdir_);
  }
  AppImageEnv(const AppImageEnv&) = delete;
  AppImageEnv& operator=(const AppImageEnv&) = delete;

  static std::string mount_of_this_program() {
    return fs::path(platform::current_executable()).parent_path().string();
  }

 private:
  static std::optional<std::string> get(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  }
  static void put(const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }

  std::optional<std::string> saved_appimage_, saved_appdir_;
};

}  // namespace update_fixtures
