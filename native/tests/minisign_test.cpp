// Signatures made by the real minisign tool, checked by the updater's verifier.
#include "updates/minisign.hpp"

#include <gtest/gtest.h>

#include "build_settings.hpp"
#include "update_fixtures.hpp"

namespace {

using namespace corvantis::updates;
using namespace update_fixtures;

// A key file that does not parse is recorded by EXPECT_TRUE, and value_or still returns a default
// key, so no empty optional is read. ASSERT_TRUE cannot stand here, since it needs a function
// returning void.
MinisignKey test_key() {
  auto key = parse_minisign_key_file(read_file(kTestPub));
  EXPECT_TRUE(key.has_value());
  return key.value_or(MinisignKey{});
}

// Replaces line `index` (0-based) of a signature file.
std::string with_line(const std::string& signature, size_t index, const std::string& line) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The bound is <= so that the empty piece after a final newline is kept: "a\nb\n" splits into a,
  // b and an empty line, and joining these restores the text exactly.
  while (start <= signature.size()) {
    const auto end = signature.find('\n', start);
    // On the last line end is npos, and substr cuts the huge count end - start to what is left.
    lines.push_back(signature.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  lines.at(index) = line;
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) out += lines[i] + (i + 1 < lines.size() ? "\n" : "");
  return out;
}

TEST(Minisign, ConfiguredKeyIsTheTestKey) {
  const auto configured = parse_configured_key(corvantis::build::kUpdaterPubkey);
  // A key that does not parse passes only when the setting is empty; a setting with text in it
  // must yield a key.
  ASSERT_TRUE(configured.has_value() || corvantis::build::kUpdaterPubkey.empty());
  const auto file = test_key();
  if (!configured || configured->key_id != file.key_id) {
    GTEST_SKIP() << "this build trusts another key than testing/keys/update-test.pub";
  }
  EXPECT_EQ(configured->key_id, file.key_id);
  EXPECT_EQ(configured->public_key, file.public_key);
  EXPECT_EQ(corvantis::build::kUpdaterPubkey.size(), 152u);

  for (const std::string bad : {"", "not base64!", "dW50cnVzdGVkIGNvbW1lbnQ6IHgKUldR"}) {
    EXPECT_FALSE(parse_configured_key(bad).has_value()) << bad;
  }
}

TEST(Minisign, ReleaseSignatures) {
  ScratchDir dir;
  const auto [other_secret, other_pub] = new_key_pair(dir.path);
  const auto installer = dir / "Corvantis-1.2.0.AppImage";
  const std::string content = "#!/bin/sh\necho corvantis 1.2.0\n";
  write_file(installer, content);
  const auto data = bytes_of(content);
  const std::string comment = release_comment("Corvantis-1.2.0.AppImage", "1.2.0");

  const std::string prehashed = sign(installer, comment);
  const std::string legacy = sign(installer, comment, kTestKey, /*legacy=*/true);
  const std::string by_other_key = sign(installer, comment, other_secret);
  const std::string for_other_version =
      sign(installer, release_comment("Corvantis-1.2.0.AppImage", "1.1.0"));
  const std::string without_version = sign(installer, "");
  // comment already holds a version field, so this makes two. They agree, and the verifier must
  // still refuse them.
  const std::string two_versions = sign(installer, comment + "\tversion:1.2.0");
  ASSERT_FALSE(prehashed.empty()) << "minisign must be installed";
  // Three base64 characters hold 18 bits: the two algorithm bytes and the top two bits of the key
  // id. The third character therefore depends on the test key as well, and a key whose id starts
  // with other bits would give Q, S or T there.
  ASSERT_NE(prehashed.find("\nRUR"), std::string::npos) << "prehashed signatures start with ED";
  ASSERT_NE(legacy.find("\nRWR"), std::string::npos) << "legacy signatures start with Ed";

  // Another key's signature with this key's id put in front of it.
  std::string posing = by_other_key;
  {
    // The algorithm (2 bytes) and key id (8 bytes) are 80 bits, which take 14 base64 characters of
    // 6 bits. The 14th also carries the first four bits of the signature proper, so those are
    // copied along.
    const auto ours = prehashed.substr(prehashed.find('\n') + 1, 14);
    posing.replace(posing.find('\n') + 1, 14, ours);
  }
  auto tampered = data;
  // Flips one bit of the final newline, 0x0a to 0x0b, so the length stays the same.
  tampered.back() ^= 0x01;

  struct Case {
    const char* name;
    std::string signature;
    std::vector<uint8_t> bytes;
    std::string version;
    std::optional<std::string> error;
  };
  // The forged trusted comment is paired with 9.9.9, the version it names, so a version mismatch
  // cannot be what refuses it; the signature over the comment has to.
  const std::vector<Case> cases{
      {"prehashed", prehashed, data, "1.2.0", std::nullopt},
      {"legacy", legacy, data, "1.2.0", std::nullopt},
      {"CR LF line ends",
       [&] {
         std::string crlf;
         // The trusted comment is itself signed, so this case passes only if the verifier leaves
         // the added CR out of the text it checks.
         for (char c : prehashed) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
         return crlf;
       }(),
       data, "1.2.0", std::nullopt},
      {"tampered file", prehashed, tampered, "1.2.0", std::string(kFileMismatch)},
      {"tampered file, legacy", legacy, tampered, "1.2.0", std::string(kFileMismatch)},
      {"forged trusted comment",
       with_line(prehashed, 2, "trusted comment: " + release_comment("x", "9.9.9")), data, "9.9.9",
       std::string(kCommentMismatch)},
      {"trusted comment of another signature",
       with_line(prehashed, 2,
                 for_other_version.substr(
                     for_other_version.find("trusted"),
                     for_other_version.find('\n', for_other_version.find("trusted")) -
                         for_other_version.find("trusted"))),
       data, "1.1.0", std::string(kCommentMismatch)},
      {"another key", by_other_key, data, "1.2.0", std::string(kOtherKey)},
      {"another key posing with this key's id", posing, data, "1.2.0", std::string(kFileMismatch)},
      {"signed for another version", for_other_version, data, "1.2.0",
       "the update's signature was made for version 1.1.0, not for version 1.2.0 that the update "
       "feed announces"},
      {"the feed names another version", prehashed, data, "1.2.1",
       "the update's signature was made for version 1.2.0, not for version 1.2.1 that the update "
       "feed announces"},
      {"no version in the trusted comment", without_version, data, "1.2.0",
       std::string(kNoSignedVersion)},
      {"two versions in the trusted comment", two_versions, data, "1.2.0",
       std::string(kNoSignedVersion)},
      {"empty signature", "", data, "1.2.0", std::string(kUnreadableSignature)},
      {"garbage", "untrusted comment: x\n!!!\ntrusted comment: y\n!!!\n", data, "1.2.0",
       std::string(kUnreadableSignature)},
      {"global signature missing", with_line(prehashed, 3, ""), data, "1.2.0",
       std::string(kUnreadableSignature)},
  };
  const auto key = test_key();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto failure = verify_release_signature(key, c.signature, c.bytes, c.version);
    if (c.error) {
      ASSERT_TRUE(failure.has_value());
      EXPECT_EQ(failure->text, *c.error);
    } else {
      // gtest evaluates the streamed text only when the check fails, and then failure holds a
      // value to read.
      EXPECT_FALSE(failure.has_value()) << failure->text;
    }
  }
}

TEST(Minisign, SignedVersionField) {
  struct Case {
    std::string comment;
    std::optional<std::string> version;
  };
  // Fields are separated by tabs and may stand in any order. A version counts only when its field
  // starts with exactly "version:", in lower case, and when there is just one such field, even if
  // a second repeats the same value.
  const std::vector<Case> cases{
      {"timestamp:1\tfile:a\tversion:1.2.0", "1.2.0"},
      {"version:2.0.0-rc.1", "2.0.0-rc.1"},
      {"timestamp:1\tfile:a version:1.2.0", std::nullopt},  // inside another field
      {"timestamp:1\tfile:a\thashed", std::nullopt},
      {"version:1.0.0\tversion:1.0.0", std::nullopt},
      {"Version:1.2.0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(signed_version(c.comment), c.version) << c.comment;
}

}  // namespace
