// The page's permission set: which facility commands the web view of a window may call.
#pragma once

namespace shell {

struct Permissions {};

}  // namespace shell
