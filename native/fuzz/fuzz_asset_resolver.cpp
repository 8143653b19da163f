// How the shell answers the web view's requests for the page's files, with the program's real
// embedded files: any request address (first line) and requesting origin (the rest).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "context/asset_store.hpp"
#include "context/asset_table.hpp"
#include "shell/asset_resolver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const corvantis::context::AssetStore store(corvantis::context::kAssetTable);
  static const std::optional<std::string> policy =
      std::string("default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'");
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const size_t end = text.find('\n');
  const std::string_view uri = text.substr(0, end);
  const std::string_view origin =
      end == std::string_view::npos ? std::string_view("corvantis://localhost") : text.substr(end + 1);
  const auto response = shell::resolve_asset(store, policy, "corvantis://localhost", uri, origin);
  if (response.status < 100 || response.status > 599) __builtin_trap();
  (void)shell::content_type_for(uri, response.body);
  return 0;
}
