// The build-time asset embedder, run as the build runs it: on a page folder, into a source file.
// A run that would write the same source again leaves the file untouched, so that the build
// compiles and links nothing after the page was built anew into the same files.
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class EmbedAssets : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("embed-assets-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    page_ = folder_ / "page";
    output_ = folder_ / "generated/asset_table.cpp";
    write_file(page_ / "index.html",
               "<!doctype html><script src=\"/assets/index.js\" type=\"module\"></script>\n");
    write_file(page_ / "assets/index.js", "console.log('one')\n");
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Runs the embedder on the page folder; its exit status.
  int embed() const {
    const std::string page = page_.string(), out = output_.string();
    const char* argv[] = {CORVANTIS_EMBED_ASSETS, page.c_str(), out.c_str(), nullptr};
    gint status = -1;
    g_autoptr(GError) error = nullptr;
    if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL,
                      nullptr, nullptr, nullptr, nullptr, &status, &error)) {
      ADD_FAILURE() << error->message;
      return -1;
    }
    return g_spawn_check_wait_status(status, nullptr) ? 0 : 1;
  }

  // Marks the output as written long ago, so that a rewrite shows in its time of change however
  // coarse the file system's clock is.
  void age_output() const {
    fs::last_write_time(output_, fs::file_time_type::clock::now() - std::chrono::hours(1));
  }

  fs::path folder_;
  fs::path page_;
  fs::path output_;
};

TEST_F(EmbedAssets, LeavesAnUnchangedTableUntouchedAndRewritesAChangedOne) {
  ASSERT_EQ(embed(), 0);
  const std::string first = read_file(output_);
  ASSERT_NE(first.find("/assets/index.js"), std::string::npos);

  const struct {
    const char* change;
    const char* script;  // the page's script after the change
    bool rewritten;
  } cases[] = {
      {"the page built again into the same files", "console.log('one')\n", false},
      {"a script that changed", "console.log('two')\n", true},
      {"the same script once more", "console.log('two')\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    write_file(page_ / "assets/index.js", c.script);
    age_output();
    const auto before = fs::last_write_time(output_);
    const std::string old_table = read_file(output_);
    ASSERT_EQ(embed(), 0);
    EXPECT_EQ(fs::last_write_time(output_) != before, c.rewritten);
    EXPECT_EQ(read_file(output_) != old_table, c.rewritten);
    EXPECT_FALSE(fs::exists(output_.string() + ".tmp"));
  }
}

}  // namespace
