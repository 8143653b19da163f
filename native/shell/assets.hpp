// The page's files as the shell sees them: a read-only store looked up by absolute path, and
// the content-security-policy hashes that go with each page.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct CspHash {
  enum class Kind { Script, Style };
  Kind kind;
  std::string_view value;  // "'sha256-…'"
};

class Assets {
 public:
  virtual ~Assets() = default;
  // The file's bytes for an absolute key such as "/index.html", or nothing.
  virtual std::optional<std::string> lookup(std::string_view key) const = 0;
  // The global script hashes followed by the page's own hashes for an HTML key.
  virtual std::vector<CspHash> hashes_for(std::string_view key) const = 0;
};

}  // namespace shell
