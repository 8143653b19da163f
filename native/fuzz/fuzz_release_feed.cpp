// The release feed: the first line is the running version, the rest the feed's JSON. Reading a
// feed answers a release, nothing or an error; it never throws.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/semver.hpp"
#include "updates/release_feed.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const auto line_end = all.find('\n');
  const std::string_view first = all.substr(0, line_end);
  const std::string_view feed =
      line_end == std::string_view::npos ? std::string_view() : all.substr(line_end + 1);
  auto running = shell::SemVer::parse(first);
  if (!running) running = shell::SemVer::parse("1.0.0");
  (void)corvantis::updates::read_release_feed(feed, *running, "linux-x86_64-appimage");
  // Versions alone, compared both ways: the order is total and consistent.
  if (const auto other = shell::SemVer::parse(feed)) {
    const auto ab = *running <=> *other;
    const auto ba = *other <=> *running;
    if ((ab < 0) != (ba > 0) || (ab == 0) != (ba == 0)) __builtin_trap();
    (void)other->to_string();
  }
  return 0;
}
