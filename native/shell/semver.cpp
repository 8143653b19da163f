/*
 * Parses, prints and orders semantic versions. Parsing cuts the text from the back, build part
 * first, then pre-release, then the three core numbers, and yields nothing as soon as a part is
 * malformed. Comparison goes from the core numbers to the pre-release identifiers and leaves the
 * build part out, so two versions that differ only there are equal.
 */
#include "shell/semver.hpp"

#include <charconv>

namespace shell {
namespace {

bool is_numeric(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Accepts "0" but not "01", and yields nothing for a value that does not fit 64 bits, which
// from_chars reports as an error.
std::optional<uint64_t> number(std::string_view s) {
  if (!is_numeric(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return value;
}

// Compares two numeric identifiers of any length without converting them: without leading
// zeros, the longer one is the larger, and digits of equal length compare as text.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
  while (a.size() > 1 && a[0] == '0') a.remove_prefix(1);
  while (b.size() > 1 && b[0] == '0') b.remove_prefix(1);
  // By length, "10" is larger than "9", although as text it would sort first.
  if (auto c = a.size() <=> b.size(); c != 0) return c;
  return a.compare(b) <=> 0;
}

bool valid_identifier(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    c == '-';
    if (!ok) return false;
  }
  return true;
}

// Keeps empty parts: "1..2" gives "1", "" and "2", and an empty text gives one empty part. The
// callers' checks rely on this to refuse stray separators.
std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const auto end = s.find(sep, start);
    parts.emplace_back(s.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
  SemVer v;
  // The build part goes first because it may hold dashes. In "1.2.3-a-b+c-d" the build is "c-d",
  // and the first dash of the rest then leaves "a-b" as the pre-release.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    v.build = std::string(text.substr(plus + 1));
    for (const auto& id : split(v.build, '.')) {
      if (!valid_identifier(id)) return std::nullopt;
    }
    text = text.substr(0, plus);
  }
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    v.pre = split(text.substr(dash + 1), '.');
    for (const auto& id : v.pre) {
      // Leading zeros are refused in numeric identifiers here, though not in the build part:
      // "1.0.0-01" fails, "1.0.0+01" parses.
      if (!valid_identifier(id) || (is_numeric(id) && id.size() > 1 && id[0] == '0')) {
        return std::nullopt;
      }
    }
    text = text.substr(0, dash);
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  const auto major = number(core[0]);
  const auto minor = number(core[1]);
  const auto patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::string SemVer::to_string() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (size_t i = 0; i < pre.size(); ++i) out += (i == 0 ? "-" : ".") + pre[i];
  if (!build.empty()) out += "+" + build;
  return out;
}

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A version without a pre-release ranks above the same version with one.
  if (a.pre.empty() || b.pre.empty()) {
    // True orders above false, so the side with no pre-release is the greater.
    return a.pre.empty() <=> b.pre.empty();
  }
  for (size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
    const bool an = is_numeric(a.pre[i]);
    const bool bn = is_numeric(b.pre[i]);
    if (an && bn) {
      if (auto c = compare_numeric(a.pre[i], b.pre[i]); c != 0) return c;
    } else if (an != bn) {
      // A numeric identifier ranks below one with letters or dashes: "1.0.0-1" comes before
      // "1.0.0-alpha".
      return an ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = a.pre[i].compare(b.pre[i]) <=> 0; c != 0) {
      return c;
    }
  }
  // With all shared identifiers equal, the longer list is greater: "alpha" comes before "alpha.1".
  return a.pre.size() <=> b.pre.size();
}

}  // namespace shell
