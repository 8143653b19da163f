// How deeply a JSON text nests, counted on the text before it is parsed: a value nested past the
// limit is never built, since copying or writing it out again recurses once per level and would
// run past the stack of the thread that does it.
#pragma once

#include <string_view>

namespace shell {

// The nesting the shell reads and writes: page messages and server answers alike.
inline constexpr int kMaxJsonDepth = 128;

// The deepest nesting of arrays and objects in `text` (brackets inside strings do not count),
// counting stops once it is past `limit`. The text need not be valid JSON.
int json_nesting_depth(std::string_view text, int limit = kMaxJsonDepth);

}  // namespace shell
