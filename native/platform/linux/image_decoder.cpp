/*
 * Decodes and scales in one step through gdk-pixbuf, then copies the pixels into a tightly packed
 * RGBA buffer.
 */
#include "platform/image_decoder.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

namespace platform {

std::optional<RgbaImage> decode_png(std::span<const unsigned char> png, int size) {
  if (png.empty() || size <= 0) return std::nullopt;
  // The stream borrows the bytes without copying; they need to last only until the load below
  // returns.
  g_autoptr(GInputStream) stream =
      g_memory_input_stream_new_from_data(png.data(), static_cast<gssize>(png.size()), nullptr);
  g_autoptr(GError) error = nullptr;
  // FALSE drops the aspect ratio, so a non-square picture is stretched.
  g_autoptr(GdkPixbuf) loaded =
      gdk_pixbuf_new_from_stream_at_scale(stream, size, size, FALSE, nullptr, &error);
  if (!loaded) return std::nullopt;
  // Both branches yield a reference of their own, so each g_autoptr releases exactly one.
  g_autoptr(GdkPixbuf) rgba = gdk_pixbuf_get_has_alpha(loaded)
                                  ? GDK_PIXBUF(g_object_ref(loaded))
                                  : gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0);
  RgbaImage image;
  image.width = gdk_pixbuf_get_width(rgba);
  image.height = gdk_pixbuf_get_height(rgba);
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
  image.rgba.resize(static_cast<size_t>(image.width) * image.height * 4);
  // Rows are copied singly because the stride may exceed width * 4.
  for (int y = 0; y < image.height; ++y) {
    std::memcpy(image.rgba.data() + static_cast<size_t>(y) * image.width * 4,
                pixels + static_cast<size_t>(y) * stride, static_cast<size_t>(image.width) * 4);
  }
  return image;
}

}  // namespace platform
