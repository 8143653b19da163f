/*
 * Decides whether the start may go on, going through PromptServices for every system call. The
 * version query comes first; the language, the box and the link are used only when it yields
 * nothing.
 */
#include "app/runtime_prompt.hpp"

#include "platform/link_opener.hpp"
#include "platform/message_box.hpp"
#include "platform/ui_language.hpp"
#include "platform/webview_runtime.hpp"

namespace corvantis::app {

// Only the primary-language bits are compared, so the region part of the id has no effect.
std::string_view runtime_prompt_text(uint16_t language_id) {
  return (language_id & platform::kPrimaryLanguageMask) == platform::kLangRomanian
             ? kPromptTextRomanian
             : kPromptTextEnglish;
}

PromptServices system_prompt_services() {
  return PromptServices{
      &platform::webview_runtime_version,
      &platform::ui_language_id,
      &platform::warning_ok_cancel,
      &platform::open_uri,
  };
}

bool ensure_webview_runtime(const PromptServices& services) {
  // Any answer counts as present, an empty version text too; only a failed query is missing.
  if (services.runtime_version()) return true;
  const std::string text(runtime_prompt_text(services.ui_language()));
  if (services.ask_ok_cancel(std::string(kPromptCaption), text)) {
    services.open_url(std::string(kRuntimeDownloadUrl));
  }
  // False whichever button was pressed, since the runtime is still absent for this run.
  return false;
}

}  // namespace corvantis::app
