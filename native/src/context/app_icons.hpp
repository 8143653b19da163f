// The app's icons, compiled into the program as PNG files.
#pragma once

#include <optional>
#include <span>

#include "shell/context.hpp"

namespace corvantis::context {

struct EmbeddedIcon {
  int size;  // width and height in pixels
  std::span<const unsigned char> png;
};

std::span<const EmbeddedIcon> embedded_icons();

// The icon at `size` pixels as RGBA, scaled from the nearest larger embedded one.
std::optional<shell::Image> app_icon(int size);

}  // namespace corvantis::context
