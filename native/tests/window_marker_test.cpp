// The after-update marker: its reading rules as a table, and what happens to the file.
#include "updates/window_marker.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "update_fixtures.hpp"

namespace {

using namespace corvantis::updates;
using namespace update_fixtures;

// The marker lives under $XDG_DATA_HOME; give this test process a folder of its own before
// anything reads the variable.
const ScratchDir& data_home() {
  static ScratchDir dir;
  return dir;
}
const bool kDataHomeSet = [] {
  return ::setenv("XDG_DATA_HOME", data_home().path.c_str(), 1) == 0;
}();

constexpr uint64_t kNow = 1'750'000'000;

TEST(WindowMarker, ReadingRules) {
  struct Case {
    std::string text;
    MarkerAnswer answer;
    bool other_version;
    std::optional<uint64_t> now = kNow;
  };
  const auto at = [](int64_t offset) {
    return std::to_string(static_cast<int64_t>(kNow) + offset);
  };
  const std::vector<Case> cases{
      {"show " + at(-600) + " 1.0.0", MarkerAnswer::Show, false},
      {"show " + at(-601) + " 1.0.0", MarkerAnswer::None, false},
      {"show " + at(-601) + " 2.0.0", MarkerAnswer::None, false},  // too old: version not compared
      {"show " + at(+86400) + " 1.0.0", MarkerAnswer::Show, false},  // written in the future
      {"hide " + at(-10) + " 1.0.0", MarkerAnswer::Hide, false},
      {"Show " + at(-10) + " 1.0.0", MarkerAnswer::Hide, false},
      {"SHOW " + at(-10) + " 1.0.0", MarkerAnswer::Hide, false},
      {"open " + at(-10) + " 1.0.0", MarkerAnswer::Hide, false},
      {"show +" + at(-10) + " 1.0.0", MarkerAnswer::Show, false},
      {"show 0" + at(-10) + " 1.0.0", MarkerAnswer::Show, false},
      {"show + 1.0.0", MarkerAnswer::None, false},
      {"show - 1.0.0", MarkerAnswer::None, false},
      {"show -" + at(-10) + " 1.0.0", MarkerAnswer::None, false},
      {"show ++" + at(-10) + " 1.0.0", MarkerAnswer::None, false},
      {"show 17500x0000 1.0.0", MarkerAnswer::None, false},
      {"show 18446744073709551615 1.0.0", MarkerAnswer::Show, false},  // 2^64 - 1: the future
      {"show 18446744073709551616 1.0.0", MarkerAnswer::None, false},  // 2^64
      {"show 99999999999999999999999 1.0.0", MarkerAnswer::None, false},
      {"show " + at(-10), MarkerAnswer::None, false},
      {"show", MarkerAnswer::None, false},
      {"", MarkerAnswer::None, false},
      {"show " + at(-10) + " 1.0.0 and more words", MarkerAnswer::Show, false},
      {"hide " + at(-10) + " 1.2.0", MarkerAnswer::Hide, true},
      {"show " + at(-10) + " 1.0.0-rc.1", MarkerAnswer::Show, true},
      {"  show\t\t" + at(-10) + "\r\n1.0.0\n", MarkerAnswer::Show, false},
      // Unicode white space: no-break space and em space.
      {"show\u00A0" + at(-10) + "\u20031.0.0", MarkerAnswer::Show, false},
      // A clock before 1970: the age is not tested.
      {"show 5 1.0.0", MarkerAnswer::Show, false, std::nullopt},
      {"hide 18446744073709551615 1.0.0", MarkerAnswer::Hide, false, std::nullopt},
      // Bytes that are not UTF-8 (the file reader refuses them first) end in a word; the split
      // must still finish.
      {"\xA0show " + at(-10) + " 1.0.0", MarkerAnswer::Hide, false},
      {"show " + at(-10) + " 1.0.0\xC2", MarkerAnswer::Show, true},
      {"\xFF\xFE", MarkerAnswer::None, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    const auto reading = parse_window_marker(c.text, c.now, "1.0.0");
    EXPECT_EQ(reading.answer, c.answer);
    EXPECT_EQ(reading.other_version, c.other_version);
  }
}

TEST(WindowMarker, FileIsDeletedUnlessItCannotBeRead) {
  ScratchDir dir;
  const auto path = (dir / "window-after-update").string();
  struct Case {
    std::string content;
    MarkerAnswer answer;
    bool kept;
  };
  const std::vector<Case> cases{
      {"show " + std::to_string(kNow) + " 1.0.0", MarkerAnswer::Show, false},
      {"hide " + std::to_string(kNow) + " 1.0.0", MarkerAnswer::Hide, false},
      {"show " + std::to_string(kNow - 601) + " 1.0.0", MarkerAnswer::None, false},
      {"show 18446744073709551616 1.0.0", MarkerAnswer::None, false},
      {"show", MarkerAnswer::None, false},
      {"", MarkerAnswer::None, false},
      {"show " + std::to_string(kNow) + " 1.0.\xFF", MarkerAnswer::None, true},      // not UTF-8
      {"show " + std::to_string(kNow) + " \xED\xA0\x80", MarkerAnswer::None, true},  // a surrogate
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("\"" + c.content + "\"");
    write_file(path, c.content);
    EXPECT_EQ(read_window_marker_file(path, kNow, "1.0.0").answer, c.answer);
    EXPECT_EQ(fs::exists(path), c.kept);
    fs::remove(path);
  }

  // No file: none, and nothing appears.
  EXPECT_EQ(read_window_marker_file(path, kNow, "1.0.0").answer, MarkerAnswer::None);
  EXPECT_FALSE(fs::exists(path));
  // A folder in its place is not a marker and stays.
  fs::create_directory(path);
  EXPECT_EQ(read_window_marker_file(path, kNow, "1.0.0").answer, MarkerAnswer::None);
  EXPECT_TRUE(fs::is_directory(path));
}

TEST(WindowMarker, WrittenInTheAppDataFolderAndRemoved) {
  ASSERT_TRUE(kDataHomeSet);
  const auto path = window_marker_path();
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(*path, (data_home().path / "io.corvantis.desktop" / "window-after-update").string());
  fs::remove_all(data_home().path / "io.corvantis.desktop");

  // The marker reads the same clock; time() is a coarser clock that can lag it by a second.
  const auto unix_seconds = [] {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
  };
  const auto before = unix_seconds();
  write_window_marker(true, "1.2.0");  // creates the missing folder
  const auto after = unix_seconds();
  const std::string text = read_file(*path);
  const auto first = text.find(' ');
  const auto second = text.find(' ', first + 1);
  ASSERT_NE(second, std::string::npos) << text;
  EXPECT_EQ(text.substr(0, first), "show");
  const uint64_t written = std::stoull(text.substr(first + 1, second - first - 1));
  EXPECT_GE(written, before);
  EXPECT_LE(written, after);
  EXPECT_EQ(text.substr(second + 1), "1.2.0");  // no line end

  // A later write replaces the earlier file whole.
  write_window_marker(false, "1.3.0");
  EXPECT_EQ(read_file(*path).substr(0, 5), "hide ");
  EXPECT_TRUE(read_file(*path).ends_with(" 1.3.0"));

  // Written as a new file and renamed into place: whatever sits at the marker's path is
  // replaced, never written through, and nothing is left beside it.
  const auto folder = fs::path(*path).parent_path();
  const auto victim = folder / "victim";
  write_file(victim, "keep me");
  fs::remove(*path);
  fs::create_symlink(victim, *path);
  write_window_marker(true, "1.4.0");
  EXPECT_EQ(read_file(victim), "keep me") << "the link's target is untouched";
  EXPECT_FALSE(fs::is_symlink(*path));
  EXPECT_TRUE(read_file(*path).ends_with(" 1.4.0"));
  fs::permissions(*path, fs::perms::owner_read);
  write_window_marker(false, "1.5.0");  // a read-only marker is replaced all the same
  EXPECT_TRUE(read_file(*path).starts_with("hide "));
  EXPECT_TRUE(read_file(*path).ends_with(" 1.5.0"));
  fs::remove(victim);
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++files;
  EXPECT_EQ(files, 1u) << "no temporary file is left beside the marker";

  remove_window_marker();
  EXPECT_FALSE(fs::exists(*path));
  remove_window_marker();  // a missing marker is no failure
  EXPECT_EQ(window_marker_text(true, 0, "1.0.0"), "show 0 1.0.0");
}

}  // namespace
