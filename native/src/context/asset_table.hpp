// The page's files compiled into the program: generated at build time from the web build's
// output folder (brotli-compressed bodies sorted by key, plus the policy hashes).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "shell/assets.hpp"

namespace corvantis::context {

struct AssetEntry {
  std::string_view key;  // absolute path, e.g. "/index.html"
  const unsigned char* compressed;
  size_t compressed_size;
  size_t plain_size;
};

struct PageHashEntry {
  std::string_view key;
  const shell::CspHash* hashes;
  size_t count;
};

struct AssetTable {
  std::span<const AssetEntry> entries;             // sorted by key
  std::span<const std::string_view> script_hashes;  // sorted, one per script file
  std::span<const PageHashEntry> pages;             // inline hashes of each HTML page
};

// The table of this build's page.
extern const AssetTable kAssetTable;

}  // namespace corvantis::context
