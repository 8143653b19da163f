/*
 * Checks how an address asked for by the web view is turned into an embedded file with its
 * headers, and how the content security policy is built. FakeAssets supplies a small set of files
 * and fixed script hashes, so that resolve_asset can be tested without the built page. The policy
 * functions are then tested as text, and csp_hash by its line-end rule and a known digest. The
 * last test joins the parts on the real table: each embedded script must have its hash listed.
 */
#include "shell/asset_resolver.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "context/app_config.hpp"
#include "context/asset_store.hpp"
#include "csp_hash.hpp"

namespace {

constexpr std::string_view kOrigin = "corvantis://localhost";
constexpr std::string_view kHashA = "'sha256-AAAA'";
constexpr std::string_view kHashB = "'sha256-BBBB'";

// `files` is public so that a test can take one away; the script hashes are given for HTML keys
// only.
class FakeAssets final : public shell::Assets {
 public:
  // The transparent comparison lets lookup() search with a string_view without building a string.
  std::map<std::string, std::string, std::less<>> files{
      {"/index.html", "<!doctype html><html><body></body></html>"},
      {"/logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
      {"/assets/index-abc.js", "console.log(1)"},
      {"/assets/index-abc.css", "body{}"},
      {"/assets/font.woff2", "wOF2"},
      {"/docs/index.html", "<!doctype html><p>docs</p>"},
      {"/about.html", "<!doctype html><p>about</p>"},
  };
  std::optional<std::string> lookup(std::string_view key) const override {
    const auto it = files.find(key);
    if (it == files.end()) return std::nullopt;
    return it->second;
  }
  std::vector<shell::CspHash> hashes_for(std::string_view key) const override {
    if (!key.ends_with(".html")) return {};
    return {{shell::CspHash::Kind::Script, kHashA}, {shell::CspHash::Kind::Script, kHashB}};
  }
};

const std::string kPolicy = corvantis::context::production_policy("https://app.example.com");

// `expected_body_key` names the entry of FakeAssets whose text must come back, and `policy` tells
// whether the policy header must be there.
struct Case {
  std::string uri;
  std::string expected_body_key;
  std::string content_type;
  bool policy;
};

// Query and fragment are dropped, escapes decoded ("l%6Fgo.svg" is "logo.svg") and a trailing
// slash ignored. Then the path itself, the path with ".html" and the path with "/index.html" can
// match, and whatever matches nothing gets the start page. That includes other origins and
// malformed escapes. The policy goes with HTML alone.
TEST(ResolveAsset, FindsEveryRequestAFile) {
  FakeAssets assets;
  const std::vector<Case> cases{
      {"corvantis://localhost/", "/index.html", "text/html", true},
      {"corvantis://localhost", "/index.html", "text/html", true},
      {"corvantis://localhost/assets/index-abc.js?v=3#top", "/assets/index-abc.js",
       "text/javascript", false},
      {"corvantis://localhost/settings", "/index.html", "text/html", true},
      {"corvantis://localhost/logo.svg/", "/logo.svg", "image/svg+xml", false},
      {"corvantis://localhost/l%6Fgo.svg", "/logo.svg", "image/svg+xml", false},
      {"corvantis://localhost/about", "/about.html", "text/html", true},
      {"corvantis://localhost/docs", "/docs/index.html", "text/html", true},
      {"corvantis://localhost/docs/", "/docs/index.html", "text/html", true},
      {"corvantis://localhost/assets/index-abc.css", "/assets/index-abc.css", "text/css", false},
      {"corvantis://localhost/assets/font.woff2", "/assets/font.woff2", "font/woff2", false},
      {"https://evil.example.com/logo.svg", "/index.html", "text/html", true},
      {"corvantis://localhost/%2e%2e/%2e%2e/etc/passwd", "/index.html", "text/html", true},
      {"corvantis://localhost/%zz", "/index.html", "text/html", true},
      {"", "/index.html", "text/html", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    // The last argument is the window's origin, which must come back in
    // Access-Control-Allow-Origin.
    const auto answer =
        shell::resolve_asset(assets, kPolicy, kOrigin, c.uri, "corvantis://localhost");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, assets.files.at(c.expected_body_key));
    EXPECT_EQ(answer.content_type, c.content_type);
    EXPECT_EQ(answer.headers.at("Access-Control-Allow-Origin"), "corvantis://localhost");
    EXPECT_EQ(answer.headers.contains("Content-Security-Policy"), c.policy);
  }
}

TEST(ResolveAsset, AnyAddressGetsAFile) {
  FakeAssets assets;
  // The fixed seed gives the same addresses in every run, so a failure can be repeated.
  std::mt19937 random(7);
  // Separators, escapes, a control character and bytes that are not valid UTF-8 on their own are
  // mixed in, to reach the decoding's edge cases.
  const std::string alphabet = "/%.?#\\:@ abcXYZ019~-_\x01\xff\xc3\xa9";
  for (int i = 0; i < 20000; ++i) {
    // Odd rounds start with the app's origin, so the random part lands in or next to the path;
    // even rounds have the whole address random.
    std::string uri = i % 2 ? "corvantis://localhost" : "";
    const int length = static_cast<int>(random() % 40);
    for (int j = 0; j < length; ++j) uri.push_back(alphabet[random() % alphabet.size()]);
    const auto answer =
        shell::resolve_asset(assets, kPolicy, kOrigin, uri, "corvantis://localhost");
    ASSERT_EQ(answer.status, 200) << uri;
    ASSERT_FALSE(answer.body.empty()) << uri;
  }
}

// The hashes are added behind the sources script-src already has, and the other directives stay as
// they were.
TEST(ResolveAsset, StartPageCarriesThePolicyWithTheScriptHashes) {
  FakeAssets assets;
  const auto answer = shell::resolve_asset(assets, kPolicy, kOrigin, "corvantis://localhost/",
                                           "corvantis://localhost");
  EXPECT_EQ(answer.headers.at("Content-Security-Policy"),
            "default-src 'self'; script-src 'self' 'sha256-AAAA' 'sha256-BBBB'; "
            "style-src 'self' 'unsafe-inline'; img-src 'self' data:; font-src 'self' data:; "
            "connect-src 'self' ipc: http://ipc.localhost https://app.example.com "
            "wss://app.example.com; object-src 'none'; base-uri 'self'; form-action 'none'");
}

// FakeAssets still offers hashes here, but without a policy there is nothing to add them to.
TEST(ResolveAsset, NoPolicyConfiguredMeansNoHeader) {
  FakeAssets assets;
  const auto answer = shell::resolve_asset(assets, std::nullopt, kOrigin, "corvantis://localhost/",
                                           "corvantis://localhost");
  EXPECT_FALSE(answer.headers.contains("Content-Security-Policy"));
}

TEST(ResolveAsset, OnlyAMissingStartPageGivesStatus500) {
  FakeAssets assets;
  // The start page is the last fallback, so without it an unknown path has nothing left to answer
  // with, while files that exist are still found.
  assets.files.erase("/index.html");
  const auto missing = shell::resolve_asset(assets, kPolicy, kOrigin,
                                            "corvantis://localhost/nothing", "corvantis://localhost");
  EXPECT_EQ(missing.status, 500);
  const auto found = shell::resolve_asset(assets, kPolicy, kOrigin,
                                          "corvantis://localhost/logo.svg", "corvantis://localhost");
  EXPECT_EQ(found.status, 200);
}

// An http origin brings a ws entry and an https origin a wss one, with host and port kept. The ";"
// in the first search also shows that nothing follows them in connect-src.
TEST(Policy, DashboardEntriesFollowTheOriginsScheme) {
  EXPECT_NE(corvantis::context::production_policy("http://127.0.0.1:47800")
                .find("connect-src 'self' ipc: http://ipc.localhost http://127.0.0.1:47800 "
                      "ws://127.0.0.1:47800;"),
            std::string::npos);
  const auto dev = corvantis::context::development_policy("https://app.example.com");
  EXPECT_NE(dev.find("script-src 'self' 'unsafe-inline';"), std::string::npos);
  EXPECT_NE(dev.find("wss://app.example.com http://localhost:* ws://localhost:*"),
            std::string::npos);
  EXPECT_EQ(dev.find("form-action"), std::string::npos);
}

TEST(Policy, HashesGoToTheirDirectives) {
  const std::vector<shell::CspHash> hashes{{shell::CspHash::Kind::Script, kHashA},
                                           {shell::CspHash::Kind::Style, kHashB}};
  // Extra spaces around the directives are tidied away, and each kind of hash goes only to its own
  // directive.
  EXPECT_EQ(shell::policy_with_hashes("default-src 'self';  script-src 'self' ; style-src 'self'",
                                      hashes),
            "default-src 'self'; script-src 'self' 'sha256-AAAA'; style-src 'self' 'sha256-BBBB'");
  // A directive that is missing is added at the end with the hash as its sole source; nothing is
  // copied from default-src.
  EXPECT_EQ(shell::policy_with_hashes("default-src 'self'", hashes),
            "default-src 'self'; script-src 'sha256-AAAA'; style-src 'sha256-BBBB'");
}

TEST(CspHash, CrLfTextHashesAsItsLfForm) {
  // echo -n 'alert(1);\nalert(2);' | sha256sum | xxd -r -p | base64
  const std::string lf = "alert(1);\nalert(2);";
  const std::string crlf = "alert(1);\r\nalert(2);";
  EXPECT_EQ(tools::csp_hash(crlf), tools::csp_hash(lf));
  // This is the well-known SHA-256 of empty input, which ties the function to the real digest and
  // not just to itself.
  EXPECT_EQ(tools::csp_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(tools::csp_hash("a\rb"), tools::csp_hash("a\rb"));
  EXPECT_NE(tools::csp_hash("a\rb"), tools::csp_hash("ab"));  // a lone CR stays
  // The opening quote and "sha256-" take 8 characters, the base64 of 32 bytes takes 44 and the
  // closing quote 1, together 53.
  EXPECT_EQ(tools::csp_hash(lf).size(), 53u);
}

TEST(AssetStore, EmbeddedPageHasTheStartPageAndOneHashPerScript) {
  corvantis::context::AssetStore store(corvantis::context::kAssetTable);
  const auto index = store.lookup("/index.html");
  ASSERT_TRUE(index.has_value());
  EXPECT_NE(index->find("id=\"root\""), std::string::npos);
  size_t scripts = 0;
  for (const auto& entry : store.table().entries) {
    if (entry.key.ends_with(".js")) {
      ++scripts;
      const auto body = store.lookup(entry.key);
      ASSERT_TRUE(body.has_value()) << entry.key;
      bool listed = false;
      // The hash is computed from the text lookup() returns, so a table built from other bytes
      // than those served would fail here.
      for (const auto& h : store.table().script_hashes) listed |= h == tools::csp_hash(*body);
      EXPECT_TRUE(listed) << entry.key;
    }
  }
  // Every script was found in the list above; equal counts then rule out leftover hashes, as long
  // as no two scripts are the same.
  EXPECT_EQ(store.hashes_for("/index.html").size(), scripts);
  EXPECT_FALSE(store.lookup("/missing").has_value());
  // Keys begin with "/", and the store does not add one.
  EXPECT_FALSE(store.lookup("index.html").has_value());
}

}  // namespace
