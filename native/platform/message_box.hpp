// A modal warning box with OK and Cancel and no owner window.
#pragma once

#include <string>

namespace platform {

// Shows the box and waits for the answer: true for OK; false for Cancel, closing the box, or a
// box that cannot be shown.
bool warning_ok_cancel(const std::string& caption, const std::string& text);

}  // namespace platform
