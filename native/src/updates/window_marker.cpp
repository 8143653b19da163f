#include "updates/window_marker.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "context/app_config.hpp"
#include "platform/data_dir.hpp"
#include "updates/updates.hpp"

namespace corvantis::updates {
namespace {

constexpr std::string_view kFileName = "window-after-update";

// Seconds since 1970; nothing when the clock is set earlier.
std::optional<uint64_t> unix_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return std::nullopt;
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

// Decodes one UTF-8 sequence at `at`; nothing on an invalid one (overlong forms, surrogates and
// values above U+10FFFF included).
std::optional<char32_t> decode(std::string_view s, size_t& at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(at);
  size_t extra = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (lead < 0x80) {
    ++at;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, cp = lead & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (at + extra >= s.size()) return std::nullopt;
  for (size_t i = 1; i <= extra; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (byte(at + i) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  at += extra + 1;
  return cp;
}

bool valid_utf8(std::string_view s) {
  for (size_t at = 0; at < s.size();) {
    if (!decode(s, at)) return false;
  }
  return true;
}

// Unicode White_Space.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The words of a text, split at runs of white space (the text is checked to be UTF-8 before it
// gets here; bytes that are not still end in a word rather than stall the split).
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  size_t start = std::string_view::npos;
  for (size_t at = 0; at < text.size();) {
    const size_t here = at;
    const auto cp = decode(text, at);
    if (!cp) ++at;  // a byte that is not UTF-8 is part of a word; the reader checks the text
    const bool space = cp && is_white_space(*cp);
    if (space && start != std::string_view::npos) {
      words.push_back(text.substr(start, here - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = here;
    }
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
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
  const std::string text = window_marker_text(show_window, unix_now().value_or(0), version);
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
  const auto words = words_of(text);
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
  const auto reading = read_window_marker_file(*path, unix_now(), app.context().config.version);
  if (reading.other_version) {
    if (auto updates = app.try_state<Updates>()) updates->install_failed.store(true);
  }
  return reading.answer;
}

}  // namespace corvantis::updates
