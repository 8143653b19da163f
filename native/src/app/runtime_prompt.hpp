// What the program does when the system web view is missing: one warning box in the user's
// language (Romanian or English) offering the runtime's download page.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvantis::app {

inline constexpr std::string_view kPromptCaption = "Corvantis";
inline constexpr std::string_view kPromptTextEnglish =
    "Corvantis needs Microsoft Edge WebView2. It comes with Windows 11 and almost every Windows "
    "10 computer, but it's missing here.\n\nClick OK to download it from Microsoft, run the "
    "file, then start Corvantis again.";
inline constexpr std::string_view kPromptTextRomanian =
    "Corvantis are nevoie de Microsoft Edge WebView2. Face parte din Windows 11 \xC8\x99i din "
    "aproape toate computerele cu Windows 10, dar aici lipse\xC8\x99te.\n\nApas\xC4\x83 OK ca "
    "s\xC4\x83-l descarci de la Microsoft, ruleaz\xC4\x83 fi\xC8\x99ierul, apoi porne\xC8\x99te "
    "din nou Corvantis.";
inline constexpr std::string_view kRuntimeDownloadUrl =
    "https://go.microsoft.com/fwlink/p/?LinkId=2124703";

// The prompt's text for a user interface language id: Romanian for any Romanian region.
std::string_view runtime_prompt_text(uint16_t language_id);

// The system's services the prompt uses, replaceable in tests.
struct PromptServices {
  std::function<std::optional<std::string>()> runtime_version;  // nothing: runtime missing
  std::function<uint16_t()> ui_language;
  std::function<bool(const std::string& caption, const std::string& text)> ask_ok_cancel;
  std::function<bool(const std::string& url)> open_url;
};

PromptServices system_prompt_services();

// Checks for the web-view runtime. When it is missing, shows the prompt (OK opens the download
// page; a failure to open is ignored) and answers false: the program must end with code 0.
bool ensure_webview_runtime(const PromptServices& services);

}  // namespace corvantis::app
