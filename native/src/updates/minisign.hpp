// Minisign signatures, checked with libsodium: Ed25519 over the file itself (the legacy form) or
// over its BLAKE2b-512 digest (the prehashed form), plus the global signature that covers the
// trusted comment.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace corvantis::updates {

struct MinisignKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> public_key{};
};

// The key of a minisign public key file's text (an optional "untrusted comment:" line, then the
// key line), or nothing when it is not one.
std::optional<MinisignKey> parse_minisign_key_file(std::string_view text);

// The key from its configured form: the base64 of the whole public key file.
std::optional<MinisignKey> parse_configured_key(std::string_view base64);

struct SignatureError {
  std::string text;
};

// Checks `signature` (the text of a .minisig file) for `data`: the key id, the signature of the
// file and the global signature over the signature and its trusted comment. Answers the
// trusted comment, or what was wrong.
std::variant<std::string, SignatureError> verify_minisign(const MinisignKey& key,
                                                          std::string_view signature,
                                                          std::span<const uint8_t> data);

// The version that a trusted comment names: its tab-separated fields hold exactly one
// "version:<text>". Nothing when no field or more than one does.
std::optional<std::string> signed_version(std::string_view trusted_comment);

// Checks the signature as `verify_minisign` does and, beyond it, that its trusted comment names
// exactly `version`, the version the release feed announces.
std::optional<SignatureError> verify_release_signature(const MinisignKey& key,
                                                       std::string_view signature,
                                                       std::span<const uint8_t> data,
                                                       std::string_view version);

// The texts of the checks above.
inline constexpr std::string_view kUnreadableSignature = "the update's signature cannot be read";
inline constexpr std::string_view kOtherKey =
    "the update is signed with another key than the one this program trusts";
inline constexpr std::string_view kFileMismatch =
    "the update's signature does not match the downloaded file";
inline constexpr std::string_view kCommentMismatch =
    "the update's trusted comment does not match its signature";
inline constexpr std::string_view kNoSignedVersion =
    "the update's signature does not name the version it was made for";

}  // namespace corvantis::updates
