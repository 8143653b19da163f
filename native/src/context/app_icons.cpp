#include "context/app_icons.hpp"

#include "platform/image_decoder.hpp"

namespace corvantis::context {

std::optional<shell::Image> app_icon(int size) {
  if (size <= 0) return std::nullopt;
  const EmbeddedIcon* best = nullptr;
  for (const auto& icon : embedded_icons()) {
    // The smallest icon at least as large as asked for, else the largest there is.
    const bool fits = icon.size >= size;
    const bool best_fits = best && best->size >= size;
    if (!best || (fits && (!best_fits || icon.size < best->size)) ||
        (!fits && !best_fits && icon.size > best->size)) {
      best = &icon;
    }
  }
  if (!best) return std::nullopt;
  auto decoded = platform::decode_png(best->png, size);
  if (!decoded) return std::nullopt;
  return shell::Image{decoded->width, decoded->height, std::move(decoded->rgba)};
}

}  // namespace corvantis::context
