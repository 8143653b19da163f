/*
 * Hands addresses to GIO's default handler lookup, either blocking or with the result delivered
 * later to a callback.
 */
#include "platform/link_opener.hpp"

#include <gio/gio.h>

#include <memory>

namespace platform {

bool open_uri(const std::string& uri) {
  g_autoptr(GError) error = nullptr;
  return g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error) != FALSE;
}

void open_uri_async(const std::string& uri,
                    std::function<void(std::optional<std::string> error)> done) {
  using Done = std::function<void(std::optional<std::string>)>;
  // Owned by the call until its callback takes it back.
  auto owned = std::make_unique<Done>(std::move(done));
  // The heap copy of the callback travels as user data, since this function returns before the
  // result is there.
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), nullptr, nullptr,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        // Takes ownership back, so the callback is freed on either outcome.
        std::unique_ptr<Done> done(static_cast<Done*>(data));
        g_autoptr(GError) error = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &error)) {
          (*done)(std::nullopt);
        } else {
          (*done)(std::string(error ? error->message : "no program opens this address"));
        }
      },
      owned.release());
}

}  // namespace platform
