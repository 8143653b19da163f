/*
 * Turns the user's locale settings into a numeric language id. ui_language_id picks the first
 * environment variable that starts with a non-empty name and hands that to language_id_for_locale,
 * which splits off language and region, looks the language up in the table and packs both ids into
 * 16 bits. An unlisted language, or no setting at all, gives 0x0409.
 */
#include "platform/ui_language.hpp"

#include <array>
#include <cctype>
#include <cstdlib>
#include <string>
#include <utility>

namespace platform {
namespace {

struct Language {
  std::string_view code;
  uint16_t primary;
};

// ISO 639-1 codes with their primary language ids.
constexpr std::array<Language, 24> kLanguages{{
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06},
    {"de", 0x07}, {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C},
    {"he", 0x0D}, {"hu", 0x0E}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12}, {"nl", 0x13},
    {"pl", 0x15}, {"pt", 0x16}, {"ro", 0x18}, {"ru", 0x19}, {"sv", 0x1D}, {"uk", 0x22},
}};

// Region sub-language ids for the regions we tell apart; everything else is the default (1).
uint16_t sub_language(std::string_view language, std::string_view region) {
  if (language == "ro" && region == "MD") return 0x02;
  if (language == "en" && region == "GB") return 0x02;
  if (language == "de" && region == "AT") return 0x03;
  return 0x01;
}

}  // namespace

uint16_t language_id_for_locale(std::string_view locale) {
  // language[_REGION][.codeset][@modifier]
  const auto cut = locale.find_first_of(".@");
  locale = locale.substr(0, cut);
  const auto sep = locale.find_first_of("_-");
  std::string language(locale.substr(0, sep));
  for (auto& c : language) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Without the npos check, sep + 1 would wrap round to 0 and "de" would yield the region "DE".
  std::string region(sep == std::string_view::npos ? std::string_view{} : locale.substr(sep + 1));
  for (auto& c : region) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const auto& l : kLanguages) {
    // For "ro_MD.UTF-8" the sub-language is 2 and the primary id 0x18, so the result is (2 << 10)
    // | 0x18 = 0x0818.
    if (l.code == language) return static_cast<uint16_t>((sub_language(language, region) << 10) |
                                                         l.primary);
  }
  return 0x0409;  // English (United States), as for the "C" and "POSIX" locales
}

uint16_t ui_language_id() {
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    std::string_view text(value);
    text = text.substr(0, text.find(':'));  // LANGUAGE is a priority list
    // A value such as ":en" has an empty first entry, so the next variable is tried.
    if (text.empty()) continue;
    return language_id_for_locale(text);
  }
  return 0x0409;
}

}  // namespace platform
