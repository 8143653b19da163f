/*
 * Gathers the configuration, page files, window icon, package facts and permissions into one
 * context. A development address or version text that fails its check throws, while an icon that
 * cannot be loaded only prints a message and leaves the field empty. The start code runs this on a
 * separate thread and ends the program when it throws.
 */
#include "context/app_context.hpp"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "build_settings.hpp"
#include "context/app_config.hpp"
#include "context/app_icons.hpp"
#include "context/asset_store.hpp"
#include "context/permissions.hpp"

namespace corvantis::context {

AppContext build_app_context() {
  AppContext context;
  context.config = make_app_config();
  // Only the prefix is tested, so an https address is refused too.
  if (!context.config.dev_url.starts_with("http://")) {
    throw std::runtime_error("the development server address is not a web address");
  }
  // The store keeps a reference, not a copy, so the table must outlive it; kAssetTable is a
  // global.
  context.assets = std::make_unique<AssetStore>(kAssetTable);

  context.default_window_icon = app_icon(kWindowIconSize);
  if (!context.default_window_icon) {
    std::fprintf(stderr,
                 "failed to load the default window icon from the application icon resource: "
                 "the embedded icon could not be decoded\n");
  }

  const auto version = shell::SemVer::parse(build::kVersion);
  if (!version) throw std::runtime_error("the version text is not a semantic version");
  context.package_info = PackageInfo{std::string(kProductName), *version,
                                     std::string(build::kMaker), std::string(kDescription),
                                     std::string(kPackageName)};
  context.permissions = main_window_permissions(build::kDashboardOrigin, build::kSiteOrigin);
  return context;
}

}  // namespace corvantis::context
