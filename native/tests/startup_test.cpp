/*
 * Checks the decisions taken at program start: whether the window shows, its background colour,
 * and what happens when the web view runtime is missing. For the prompt, a locale becomes a
 * language id, the id selects the text, and the user's answer decides whether the download page is
 * opened. FakeSystem supplies the version, language and answer through closures and records the
 * question and the opened addresses, so that flow runs without a real dialog or browser.
 */
#include <gtest/gtest.h>

#include "app/runtime_prompt.hpp"
#include "app/setup.hpp"
#include "platform/ui_language.hpp"

namespace {

using corvantis::app::PromptServices;
using corvantis::updates::MarkerAnswer;

// A Show or Hide marker decides alone. With None the arguments count, and just the exact,
// case-sensitive "--hidden" hides the window, at any position.
TEST(StartVisibility, MarkerThenHiddenArgument) {
  struct Case {
    MarkerAnswer marker;
    std::vector<std::string> args;
    bool shown;
  };
  const std::vector<Case> cases{
      {MarkerAnswer::Show, {"corvantis", "--hidden"}, true},
      {MarkerAnswer::Show, {"corvantis"}, true},
      {MarkerAnswer::Hide, {"corvantis"}, false},
      {MarkerAnswer::Hide, {"corvantis", "--hidden"}, false},
      {MarkerAnswer::None, {"corvantis", "--hidden"}, false},
      {MarkerAnswer::None, {"corvantis", "--automation", "--hidden"}, false},
      {MarkerAnswer::None, {"corvantis"}, true},
      {MarkerAnswer::None, {"corvantis", "--Hidden"}, true},
      {MarkerAnswer::None, {"corvantis", "--hidden=1"}, true},
      {MarkerAnswer::None, {"corvantis", "-hidden"}, true},
      {MarkerAnswer::None, {"--hidden"}, false},  // the program path counts too
      {MarkerAnswer::None, {}, true},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (const auto& a : c.args) trace += a + " ";
    SCOPED_TRACE(trace);
    EXPECT_EQ(corvantis::app::window_shown_at_start(c.marker, c.args), c.shown);
  }
}

TEST(StartVisibility, BackgroundFollowsTheTheme) {
  const auto dark = corvantis::app::background_for(shell::Theme::Dark);
  EXPECT_EQ((std::array{dark.r, dark.g, dark.b, dark.a}), (std::array<uint8_t, 4>{0x0E, 0x15, 0x26, 0xFF}));
  for (auto theme : {std::optional(shell::Theme::Light), std::optional<shell::Theme>()}) {
    const auto light = corvantis::app::background_for(theme);
    EXPECT_EQ((std::array{light.r, light.g, light.b, light.a}),
              (std::array<uint8_t, 4>{0xF5, 0xF7, 0xFB, 0xFF}));
  }
}

// Counts the bytes that are not UTF-8 continuation bytes (binary 10xxxxxx). For C8 99, the first
// byte masks to C0 and adds 1, the second masks to 80 and adds 0: one code point.
size_t code_points(std::string_view utf8) {
  size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

TEST(RuntimePrompt, TextsAreExact) {
  using corvantis::app::kPromptTextEnglish;
  using corvantis::app::kPromptTextRomanian;
  EXPECT_EQ(kPromptTextEnglish.size(), 209u);
  // Bytes, not letters: 243 bytes less the 236 code points below leaves 7, one extra byte for each
  // two-byte letter.
  EXPECT_EQ(kPromptTextRomanian.size(), 243u);
  EXPECT_EQ(code_points(kPromptTextRomanian), 236u);
  for (auto text : {kPromptTextEnglish, kPromptTextRomanian}) {
    EXPECT_EQ(text.find('\r'), std::string_view::npos);
    EXPECT_NE(text.back(), '\n');
    EXPECT_NE(text.find(".\n\n"), std::string_view::npos);
  }
  // The only non-ASCII letters: U+0219 (ș) and U+0103 (ă).
  std::string rest(kPromptTextRomanian);
  for (const std::string letter : {"\xC8\x99", "\xC4\x83"}) {
    for (auto at = rest.find(letter); at != std::string::npos; at = rest.find(letter)) {
      rest.replace(at, letter.size(), "_");
    }
  }
  // The unsigned type matters: as a signed char, a byte above 0x7F would be negative and pass this
  // check.
  for (unsigned char c : rest) EXPECT_LT(c, 0x80);
  EXPECT_EQ(corvantis::app::kPromptCaption, "Corvantis");
  EXPECT_EQ(corvantis::app::kRuntimeDownloadUrl.size(), 49u);
}

// The Romanian ids share their low ten bits, the primary language: 0x0818 & 0x3FF and 0x0C18 &
// 0x3FF both give 0x018, while 0x0419 gives 0x019.
TEST(RuntimePrompt, RomanianForAnyRomanianRegion) {
  struct Case {
    uint16_t id;
    bool romanian;
  };
  for (const auto& c : std::vector<Case>{{0x0418, true},
                                         {0x0818, true},
                                         {0x0018, true},
                                         {0x0409, false},
                                         {0x0407, false},
                                         {0x0419, false},
                                         {0x0C18, true}}) {
    EXPECT_EQ(corvantis::app::runtime_prompt_text(c.id) == corvantis::app::kPromptTextRomanian,
              c.romanian)
        << std::hex << c.id;
  }
}

// Case, the separator and an encoding or modifier suffix make no difference. A bare "ro" gets the
// id of ro_RO, and names without a language, such as "C", get 0x0409.
TEST(RuntimePrompt, LanguageFromTheLocale) {
  struct Case {
    const char* locale;
    uint16_t id;
  };
  for (const auto& c : std::vector<Case>{{"ro_RO.UTF-8", 0x0418},
                                         {"ro_MD", 0x0818},
                                         {"ro", 0x0418},
                                         {"RO-ro", 0x0418},
                                         {"en_US.UTF-8", 0x0409},
                                         {"de_DE@euro", 0x0407},
                                         {"C", 0x0409},
                                         {"POSIX", 0x0409},
                                         {"", 0x0409}}) {
    EXPECT_EQ(platform::language_id_for_locale(c.locale), c.id) << c.locale;
  }
}

struct FakeSystem {
  std::optional<std::string> version;
  bool answer_ok = false;
  int asked = 0;
  std::string asked_text;
  std::vector<std::string> opened;

  // The closures hold a pointer to this object, so it must outlive the returned services; the
  // language is copied.
  PromptServices services(uint16_t language = 0x0409) {
    return PromptServices{
        [this] { return version; },
        [language] { return language; },
        [this](const std::string& caption, const std::string& text) {
          ++asked;
          EXPECT_EQ(caption, "Corvantis");
          asked_text = text;
          return answer_ok;
        },
        [this](const std::string& url) {
          opened.push_back(url);
          return false;  // a failure to open is ignored
        },
    };
  }
};

TEST(RuntimePrompt, OnlyAFailedQueryCountsAsMissing) {
  // Holding a version value is enough, whatever its text; just nullopt leads to the question.
  FakeSystem present{std::string("")};
  EXPECT_TRUE(corvantis::app::ensure_webview_runtime(present.services()));
  EXPECT_EQ(present.asked, 0);

  FakeSystem ok_clicked{std::nullopt, true};
  // False even after OK: the download page is opened once, but the runtime is still missing, so
  // the start cannot go on.
  EXPECT_FALSE(corvantis::app::ensure_webview_runtime(ok_clicked.services(0x0818)));
  EXPECT_EQ(ok_clicked.asked, 1);
  EXPECT_EQ(ok_clicked.asked_text, corvantis::app::kPromptTextRomanian);
  EXPECT_EQ(ok_clicked.opened, std::vector<std::string>{std::string(corvantis::app::kRuntimeDownloadUrl)});

  FakeSystem cancelled{std::nullopt, false};
  EXPECT_FALSE(corvantis::app::ensure_webview_runtime(cancelled.services()));
  EXPECT_EQ(cancelled.asked_text, corvantis::app::kPromptTextEnglish);
  EXPECT_TRUE(cancelled.opened.empty());
}

}  // namespace
