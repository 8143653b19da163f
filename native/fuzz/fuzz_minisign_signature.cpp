// Minisign signatures against the test update key: the .minisig text, then a NUL, then the
// signed file's bytes. Whatever the text holds, the check answers a comment or an error.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "updates/minisign.hpp"

namespace {

// testing/keys/update-test.pub
constexpr std::string_view kTestKeyFile =
    "untrusted comment: minisign public key 937A73ABAECED87C\n"
    "RWR82M6uq3N6k8D+D1WP+4LEMbVCyPBKqtXQB1aeDSa6d6ix4hfyEa8G\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvantis::updates;
  static const auto key = parse_minisign_key_file(kTestKeyFile);
  if (!key) __builtin_trap();
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const auto split = all.find('\0');
  const std::string_view signature = all.substr(0, split);
  const std::span<const uint8_t> file =
      split == std::string_view::npos
          ? std::span<const uint8_t>()
          : std::span<const uint8_t>(data + split + 1, size - split - 1);
  (void)verify_minisign(*key, signature, file);
  (void)verify_release_signature(*key, signature, file, "1.2.0");
  (void)signed_version(signature);
  return 0;
}
