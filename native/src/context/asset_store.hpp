// The page's files as the program serves them: looked up by absolute path and decompressed on
// every lookup (nothing is cached, so the files stay compressed in memory).
#pragma once

#include "context/asset_table.hpp"
#include "shell/assets.hpp"

namespace corvantis::context {

class AssetStore final : public shell::Assets {
 public:
  explicit AssetStore(const AssetTable& table) : table_(table) {}

  std::optional<std::string> lookup(std::string_view key) const override;
  std::vector<shell::CspHash> hashes_for(std::string_view key) const override;

  const AssetTable& table() const { return table_; }

 private:
  const AssetTable& table_;
};

}  // namespace corvantis::context
