// Turns a PNG file into RGBA pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace platform {

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // not premultiplied, rows without padding
};

// Decodes `png` and scales it to `size` by `size` pixels; nothing when it cannot be read.
std::optional<RgbaImage> decode_png(std::span<const unsigned char> png, int size);

}  // namespace platform
