#include "updates/window_marker.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "context/app_config.hpp"
#include "platform/clock.hpp"
#include "platform/data_dir.hpp"
#include "shell/white_space.hpp"
#include "updates/updates.hpp"

namespace corvantis::updates {
namespace {

constexpr std::string_view kFileName = "window-after-update";

// Whether `s` is UTF-8 text. A NUL is a character like any other here; g_utf8_validate_len
// refuses it, so the runs between NULs are checked one by one.
bool valid_utf8(std::string_view s) {
  const char* at = s.data();
  const char* const stop = s.data() + s.size();
  while (at < stop) {
    const char* end = nullptr;
    if (g_utf8_validate_len(at, static_cast<gsize>(stop - at), &end)) return true;
    if (*end != '\0') return false;
    at = end + 1;
  }
  return true;
}

// An unsigned decimal that fits in 64 bits: an optional single "+", then one or more digits.
std::optional<uint64_t> unsigned_seconds(std::string_view word) {
  if (word.starts_with('+')) word.remove_prefix(1);
  if (word.empty()) return std::nullopt;
  for (char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> window_marker_path() {
  const std::string base = platform::user_data_dir();
  if (base.empty()) return std::nullopt;
  return (std::filesystem::path(base) / context::kIdentifier / kFileName).string();
}

std::string window_marker_text(bool show_window, uint64_t now, std::string_view version) {
  return std::string(show_window ? "show" : "hide") + " " + std::to_string(now) + " " +
         std::string(version);
}

void write_window_marker(bool show_window, const std::string& version) {
  const auto path = window_marker_path();
  if (!path) return;
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(*path).parent_path(), ignored);
  // A new file beside the old one, renamed over it once whole: the next start reads the old
  // marker or the new one, never a half-written one, and a link or a read-only file in the
  // marker's place is replaced rather than written through.
  const std::string text =
      window_marker_text(show_window, platform::unix_now().value_or(0), version);
  std::string temp = *path + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return;
  bool written = true;
  for (size_t done = 0; written && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) done += static_cast<size_t>(n);
  }
  written = ::fchmod(fd, 0644) == 0 && written;
  written = ::close(fd) == 0 && written;
  if (!written || ::rename(temp.c_str(), path->c_str()) != 0) ::unlink(temp.c_str());
}

void remove_window_marker() {
  const auto path = window_marker_path();
  if (!path) return;
  std::error_code ignored;
  std::filesystem::remove(*path, ignored);
}

MarkerReading parse_window_marker(std::string_view text, std::optional<uint64_t> now,
                                  std::string_view running_version) {
  const auto words = shell::split_at_white_space(text);
  if (words.size() < 3) return {};
  const auto written = unsigned_seconds(words[1]);
  if (!written) return {};
  if (now) {
    const uint64_t age = *written > *now ? 0 : *now - *written;
    if (age > kMarkerMaxAgeSeconds) return {};
  }
  MarkerReading reading;
  reading.answer = words[0] == "show" ? MarkerAnswer::Show : MarkerAnswer::Hide;
  reading.other_version = words[2] != running_version;
  return reading;
}

MarkerReading read_window_marker_file(const std::string& path, std::optional<uint64_t> now,
                                      std::string_view running_version) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return {};
  if (!valid_utf8(content)) return {};
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  return parse_window_marker(content, now, running_version);
}

MarkerAnswer read_window_marker(shell::App& app) {
  const auto path = window_marker_path();
  if (!path) return MarkerAnswer::None;
  const auto reading =
      read_window_marker_file(*path, platform::unix_now(), app.context().config.version);
  if (reading.other_version) {
    if (auto updates = app.try_state<Updates>()) updates->install_failed.store(true);
  }
  return reading.answer;
}

}  // namespace corvantis::updates
