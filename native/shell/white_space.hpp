// White space in UTF-8 text: the characters with the Unicode White_Space property.
#pragma once

#include <string_view>
#include <vector>

namespace shell {

// Whether `c` has the Unicode White_Space property.
bool is_white_space(char32_t c);

// `text` without the white space at its start and at its end.
std::string_view trim_white_space(std::string_view text);

// The words of `text`, split at runs of white space. Bytes that are not UTF-8 belong to a word.
std::vector<std::string_view> split_at_white_space(std::string_view text);

}  // namespace shell
