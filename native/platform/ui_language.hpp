// The user's interface language as a Windows-style language id: the primary language in the
// low 10 bits, the sub-language (region) above them.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// The language id of the user's locale (LANGUAGE, LC_ALL, LC_MESSAGES, LANG, in that order).
uint16_t ui_language_id();

// The language id of one locale name such as "ro_RO.UTF-8", "ro-MD" or "de".
uint16_t language_id_for_locale(std::string_view locale);

inline constexpr uint16_t kPrimaryLanguageMask = 0x3FF;
inline constexpr uint16_t kLangRomanian = 0x18;

}  // namespace platform
