// Percent-decoding of an address or a part of one.
#pragma once

#include <string>
#include <string_view>

namespace shell {

// One round of percent-decoding: each "%" followed by two hex digits becomes that byte; a "%"
// without two hex digits stays as it is.
std::string percent_decode(std::string_view text);

// Percent-decoding repeated for as long as it changes the text, so that an escape encoded twice
// or more is read too.
std::string percent_decode_fully(std::string_view text);

}  // namespace shell
