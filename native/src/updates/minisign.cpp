/*
 * Checks that an installer was signed with the configured key and for the announced version.
 * parse_configured_key unwraps the key through parse_minisign_key_file. verify_minisign checks two
 * signatures, one over the file and one over the first signature plus the trusted comment, and
 * returns that comment. verify_release_signature then reads the version from it, so it relies on
 * text the key has signed. Malformed input yields an empty optional or a SignatureError, while a
 * libsodium that cannot start throws.
 */
#include "updates/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace corvantis::updates {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr size_t kKeyIdBytes = 8;

void ensure_sodium() {
  static std::once_flag once;
  // If the lambda throws, call_once does not count it as done, and the next call tries again.
  std::call_once(once, [] {
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot be initialised");
  });
}

std::optional<std::vector<uint8_t>> base64_decode(std::string_view text) {
  // Room for the longest result: 56 characters decode to at most 42 bytes and get 45; the extra 3
  // cover an unfinished last group.
  std::vector<uint8_t> out(text.size() / 4 * 3 + 3);
  size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium can stop at a foreign character and still report success;
  // comparing it with the end of the text rejects such leftovers, even a trailing newline.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// The lines of a text, without their line ends ("\n" or "\r\n").
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  // A final line end adds no empty line: "a\r\nb\n" gives "a" and "b". The views point into
  // `text`, whose characters must outlive them.
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

SignatureError error(std::string_view text) { return SignatureError{std::string(text)}; }

}  // namespace

std::optional<MinisignKey> parse_minisign_key_file(std::string_view text) {
  auto lines = lines_of(text);
  size_t at = 0;
  // The comment line is optional, so a lone base64 line is accepted too.
  if (at < lines.size() && lines[at].starts_with("untrusted comment:")) ++at;
  if (at >= lines.size()) return std::nullopt;
  const auto raw = base64_decode(lines[at]);
  // "Ed", the key id and the 32-byte Ed25519 key.
  if (!raw || raw->size() != 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES) return std::nullopt;
  if ((*raw)[0] != 'E' || (*raw)[1] != 'd') return std::nullopt;
  for (size_t i = at + 1; i < lines.size(); ++i) {
    if (!lines[i].empty()) return std::nullopt;
  }
  MinisignKey key;
  std::copy_n(raw->begin() + 2, kKeyIdBytes, key.key_id.begin());
  std::copy_n(raw->begin() + 2 + kKeyIdBytes, key.public_key.size(), key.public_key.begin());
  return key;
}

// The configured value is the base64 of a whole key file, whose key line is base64 again, so
// decoding happens twice.
std::optional<MinisignKey> parse_configured_key(std::string_view base64) {
  const auto file = base64_decode(base64);
  if (!file) return std::nullopt;
  return parse_minisign_key_file(
      std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
}

std::variant<std::string, SignatureError> verify_minisign(const MinisignKey& key,
                                                          std::string_view signature,
                                                          std::span<const uint8_t> data) {
  ensure_sodium();
  const auto lines = lines_of(signature);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) ||
      !lines[2].starts_with(kTrustedPrefix)) {
    return error(kUnreadableSignature);
  }
  for (size_t i = 4; i < lines.size(); ++i) {
    if (!lines[i].empty()) return error(kUnreadableSignature);
  }
  const auto sig = base64_decode(lines[1]);
  const auto global = base64_decode(lines[3]);
  // The file signature with its header takes 2 + 8 + 64 = 74 bytes, the global one 64. These exact
  // sizes keep the fixed offsets below inside the buffers.
  if (!sig || sig->size() != 2 + kKeyIdBytes + crypto_sign_BYTES || !global ||
      global->size() != crypto_sign_BYTES) {
    return error(kUnreadableSignature);
  }
  // "Ed": Ed25519 over the file (legacy); "ED": Ed25519 over its BLAKE2b-512 digest.
  const bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
  const bool legacy = (*sig)[0] == 'E' && (*sig)[1] == 'd';
  if (!prehashed && !legacy) return error(kUnreadableSignature);
  // Neither signature covers the key id; comparing it first tells a signature by another key from
  // a file that does not match.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), sig->begin() + 2)) {
    return error(kOtherKey);
  }
  const uint8_t* file_signature = sig->data() + 2 + kKeyIdBytes;

  bool file_ok = false;
  if (prehashed) {
    std::array<uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    file_ok = crypto_sign_verify_detached(file_signature, digest.data(), digest.size(),
                                          key.public_key.data()) == 0;
  } else {
    file_ok = crypto_sign_verify_detached(file_signature, data.data(), data.size(),
                                          key.public_key.data()) == 0;
  }
  if (!file_ok) return error(kFileMismatch);

  const std::string_view comment = lines[2].substr(kTrustedPrefix.size());
  // Signing the file signature together with the comment ties the two: a comment taken from
  // another release's signature fails here. With a 20-byte comment, 64 + 20 = 84 bytes are
  // covered.
  std::vector<uint8_t> covered(file_signature, file_signature + crypto_sign_BYTES);
  covered.insert(covered.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(global->data(), covered.data(), covered.size(),
                                  key.public_key.data()) != 0) {
    return error(kCommentMismatch);
  }
  return std::string(comment);
}

std::optional<std::string> signed_version(std::string_view trusted_comment) {
  constexpr std::string_view kField = "version:";
  std::optional<std::string> found;
  while (true) {
    const auto end = trusted_comment.find('\t');
    const auto field = trusted_comment.substr(0, end);
    if (field.starts_with(kField)) {
      // Fields are separated by tabs, so "file:app", a tab and "version:1.4.0" give "1.4.0". A
      // second version field makes the comment ambiguous and leaves no version, even when both
      // agree.
      if (found) return std::nullopt;
      found = std::string(field.substr(kField.size()));
    }
    // npos + 1 wraps to 0, so without this exit the last field would be read again instead of
    // ending the loop.
    if (end == std::string_view::npos) break;
    trusted_comment.remove_prefix(end + 1);
  }
  return found;
}

std::optional<SignatureError> verify_release_signature(const MinisignKey& key,
                                                       std::string_view signature,
                                                       std::span<const uint8_t> data,
                                                       std::string_view version) {
  auto checked = verify_minisign(key, signature, data);
  if (auto* failure = std::get_if<SignatureError>(&checked)) return *failure;
  const auto named = signed_version(std::get<std::string>(checked));
  if (!named || named->empty()) return error(kNoSignedVersion);
  // Compared as text, so "1.4" and "1.4.0" differ. Without this step an older, properly signed
  // installer would pass under a newer version's number.
  if (*named != version) {
    return SignatureError{"the update's signature was made for version " + *named +
                          ", not for version " + std::string(version) +
                          " that the update feed announces"};
  }
  return std::nullopt;
}

}  // namespace corvantis::updates
