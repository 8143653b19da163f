// Percent-decoding of an address or a part of one.
#pragma once

#include <string>
#include <string_view>

namespace shell {

// One round of percent-decoding: each "%" followed by two hex digits becomes that byte; a "%"
// without two hex digits stays as it is.
std::string percent_decode(std::string_view text);

// Whether one round of percent_decode turns an escape into one of `bytes`.
bool has_escape_of(std::string_view text, std::string_view bytes);

}  // namespace shell
