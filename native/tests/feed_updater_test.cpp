// The program's updater against a release feed on 127.0.0.1, with installers signed by the real
// minisign tool: what is offered, what is downloaded and kept, what is refused, and how an
// AppImage replaces itself.
#include "updates/feed_updater.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <map>
#include <mutex>
#include <thread>

#include "context/app_context.hpp"
#include "platform/self_update.hpp"
#include "update_fakes.hpp"
#include "update_fixtures.hpp"
#include "updates/release_feed.hpp"

namespace {

using namespace corvantis::updates;
using namespace update_fixtures;
using update_fakes::Harness;

// A release feed and its files on 127.0.0.1.
class FeedServer {
 public:
  // The port is bound before the thread starts, so url() is right as soon as the constructor
  // returns. The handler and the thread keep `this`, so a server must stay where it was made.
  FeedServer() {
    // One pattern takes GET requests for any path; what they get is looked up in the routes at
    // that moment, so a test can change an answer while the server runs.
    server_.Get(R"(/(.*))", [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard guard(mutex_);
      // Counted before the lookup, so requests answered with 404 are in the count too.
      ++hits_[request.path];
      const auto it = routes_.find(request.path);
      if (it == routes_.end()) {
        response.status = 404;
        return;
      }
      response.status = it->second.first;
      response.set_content(it->second.second, "application/octet-stream");
    });
    // The system picks a free port, so tests running side by side do not collide.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~FeedServer() {
    // Stopping makes the listening call return, which lets the join finish. Without the join,
    // destroying the running thread object would end the process.
    server_.stop();
    thread_.join();
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Replaces what the path answered before, status and body together.
  void serve(const std::string& path, std::string body, int status = 200) {
    std::lock_guard guard(mutex_);
    routes_[path] = {status, std::move(body)};
  }
  int hits(const std::string& path) {
    std::lock_guard guard(mutex_);
    // A path that was never requested is added here with 0, which is why the method is not const.
    return hits_[path];
  }
  // The feed announcing `version` with this build's installer at `file`, signed by `signature`.
  void announce(const std::string& version, const std::string& file, const std::string& signature) {
    // The second platform is a decoy: its address and signature lead nowhere, so an updater that
    // took the wrong entry would fail in the tests that download.
    nlohmann::json feed = {
        {"version", version},
        {"notes", "Faster start"},
        {"pubDate", "2025-06-01T12:00:00Z"},
        {"platforms",
         {{feed_platform(InstallerKind::AppImage), {{"url", url(file)}, {"signature", signature}}},
          {"linux-aarch64-appimage", {{"url", url("/other")}, {"signature", "x"}}}}}};
    // The lock is taken inside serve. Taking it here as well would hang, because a std::mutex
    // cannot be locked twice by one thread.
    serve(kFeedPath, feed.dump());
  }

  static constexpr const char* kFeedPath = "/downloads/desktop/latest.json";

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::map<std::string, std::pair<int, std::string>> routes_;
  std::map<std::string, int> hits_;
};

// Makes an updater that believes it is version `running` and reads the feed of `server`, so the
// server must outlive its use.
UpdaterSettings settings_for(const FeedServer& server, const std::string& running = "1.0.0") {
  UpdaterSettings settings;
  settings.endpoint = server.url(FeedServer::kFeedPath);
  // The test's public key, whose secret half signs the installers below. The result is
  // dereferenced unchecked, so the key file has to be there and valid.
  settings.key = *parse_minisign_key_file(read_file(kTestPub));
  settings.running = *shell::SemVer::parse(running);
  // Fixed here, so the tests do not depend on the installer kind they were built for.
  settings.kind = InstallerKind::AppImage;
  settings.feed_http = feed_http_settings("Corvantis-Desktop/1.0.0 (linux)");
  settings.download_http = download_http_settings("Corvantis-Desktop/1.0.0 (linux)");
  return settings;
}

// Turns the three possible results into one text that tables can compare: "error: ..." for a
// failure, "offer 1.0.1" for a release, and "none" when the feed has nothing newer.
std::string check_outcome(FeedUpdater& updater) {
  auto checked = updater.check();
  if (auto* error = std::get_if<UpdateError>(&checked)) return "error: " + error->text;
  const auto& release = std::get<std::optional<Release>>(checked);
  return release ? "offer " + release->version : "none";
}

TEST(FeedUpdater, OffersOnlyANewerVersion) {
  FeedServer server;
  FeedUpdater updater(settings_for(server));
  struct Case {
    std::string version;
    std::string outcome;
  };
  // The running version is 1.0.0. 1.0.1-rc.1 is newer because the patch number decides before the
  // pre-release part is looked at, while 1.0.0-rc.1 comes before the finished 1.0.0. A leading v
  // is an error, not something to strip.
  const std::vector<Case> cases{
      {"1.0.1", "offer 1.0.1"},
      {"2.0.0-beta.1", "offer 2.0.0-beta.1"},
      {"1.0.1-rc.1", "offer 1.0.1-rc.1"},
      {"1.0.0", "none"},
      {"1.0.0+build.7", "none"},  // build metadata does not make a version newer
      {"1.0.0-rc.1", "none"},
      {"0.9.9", "none"},
      {"v1.2.0", "error: the update feed names a version that is not a semantic version: v1.2.0"},
  };
  for (const auto& c : cases) {
    // "sig" is no real signature, yet the offers succeed: the signature's content plays no part
    // until the download.
    server.announce(c.version, "/f", "sig");
    EXPECT_EQ(check_outcome(updater), c.outcome) << c.version;
  }
  EXPECT_EQ(server.hits("/f"), 0) << "a check downloads nothing";
}

TEST(FeedUpdater, HugePreReleaseNumbersAreCompared) {
  // A running pre-release makes the feed's pre-release numbers count; one far beyond 64 bits
  // must be read, not end the check.
  FeedServer server;
  FeedUpdater updater(settings_for(server, "3.0.2-7"));
  // Against 3.0.2-7, the 23-digit number is larger and 6 is smaller when compared as numbers.
  // Semantic versioning forbids leading zeros in numeric parts, so 00 makes the version invalid.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"3.0.2-84934184934191032391032", "offer 3.0.2-84934184934191032391032"},
      {"3.0.2-6", "none"},
      {"3.0.2-00",
       "error: the update feed names a version that is not a semantic version: "
       "3.0.2-00"},
  };
  for (const auto& [version, outcome] : cases) {
    server.announce(version, "/f", "sig");
    EXPECT_EQ(check_outcome(updater), outcome) << version;
  }
  // The two numbers differ in the last digit alone, so the comparison has to be exact: as doubles
  // both would round to the same value.
  FeedUpdater huge_running(settings_for(server, "3.0.2-84934184934191032391032"));
  server.announce("3.0.2-84934184934191032391033", "/f", "sig");
  EXPECT_EQ(check_outcome(huge_running), "offer 3.0.2-84934184934191032391033");
}

TEST(FeedUpdater, FeedFailures) {
  FeedServer server;
  FeedUpdater updater(settings_for(server));
  const std::string platform = feed_platform(InstallerKind::AppImage);
  struct Case {
    std::string body;
    int status;
    std::string outcome;
  };
  // The rows follow the order of the checks: HTTP status, JSON object, version, list of platforms,
  // this platform's entry, its address, its signature. The 503 row shows it: its body names no
  // version either, but the status is what gets reported.
  const std::vector<Case> cases{
      {"{}", 503, "error: the update feed answered with HTTP status 503"},
      {"{}", 404, "error: the update feed answered with HTTP status 404"},
      {"<html>", 200, "error: the update feed is not a JSON object"},
      {"[]", 200, "error: the update feed is not a JSON object"},
      {R"({"platforms":{}})", 200, "error: the update feed names no version"},
      {R"({"version":"1.2.0"})", 200, "error: the update feed lists no platforms"},
      {R"({"version":"1.2.0","platforms":{"linux-aarch64-appimage":{}}})", 200,
       "error: the update feed has no installer for " + platform},
      {R"({"version":"1.2.0","platforms":{")" + platform +
           R"(":{"url":"file:///etc/passwd","signature":"s"}}})",
       200,
       "error: the update feed gives no http or https address for the installer of " + platform},
      {R"({"version":"1.2.0","platforms":{")" + platform + R"(":{"url":"https://x/y"}}})", 200,
       "error: the update feed gives no signature for the installer of " + platform},
      // Nothing newer: the rest of the feed is not looked at.
      {R"({"version":"1.0.0"})", 200, "none"},
  };
  for (const auto& c : cases) {
    server.serve(FeedServer::kFeedPath, c.body, c.status);
    EXPECT_EQ(check_outcome(updater), c.outcome) << c.body;
  }

  // Port 1 on this machine is expected to have no listener, so the connection itself fails. Just
  // the start of the text is compared, as the rest depends on the network error.
  auto unreachable = settings_for(server);
  unreachable.endpoint = "http://127.0.0.1:1/downloads/desktop/latest.json";
  FeedUpdater nowhere(std::move(unreachable));
  EXPECT_TRUE(check_outcome(nowhere).starts_with("error: reading the update feed failed: "))
      << check_outcome(nowhere);
}

// Signed installers of version 1.2.0 in every form the tests need.
struct SignedRelease {
  ScratchDir dir;
  std::string content = "#!/bin/sh\necho 'Corvantis 1.2.0'\n";
  std::string prehashed, legacy, by_other_key, for_other_version, forged;
  // Signs one file in several ways with the minisign tool. The trusted comment names the file and
  // its version, and the signature covers that comment as well as the content.
  SignedRelease() {
    const auto file = dir / "Corvantis-1.2.0-x86_64.AppImage";
    write_file(file, content);
    const std::string comment = release_comment(file.filename().string(), "1.2.0");
    prehashed = sign(file, comment);
    // The last argument asks for minisign's older form, which signs the file itself and not a hash
    // of it.
    legacy = sign(file, comment, kTestKey, true);
    // Correctly signed, but with a key pair made on the spot that the updater does not know.
    by_other_key = sign(file, comment, new_key_pair(dir.path).first);
    // The same file and the right key; the signed comment alone says 1.1.0.
    for_other_version = sign(file, release_comment(file.filename().string(), "1.1.0"));
    // Changes the version in the comment without signing again. The text "version:1.2.0" is 13
    // characters long and its replacement is too, so nothing else in the signature moves.
    forged = prehashed;
    const auto at = forged.find("version:1.2.0");
    forged.replace(at, 13, "version:1.3.0");
  }
  // The genuine file with one line added, so a check of its beginning alone would not notice.
  std::string tampered() const { return content + "rm -rf ~\n"; }
};

TEST(FeedUpdater, DownloadKeepsOnlyAVerifiedInstaller) {
  SignedRelease signed_release;
  ASSERT_FALSE(signed_release.prehashed.empty()) << "minisign must be installed";
  FeedServer server;
  const std::string file = "/downloads/desktop/Corvantis-1.2.0-x86_64.AppImage";
  struct Case {
    const char* name;
    std::string signature;
    std::string body;
    int status;
    // The version the feed names, which can differ from the signed one.
    std::string announced = "1.2.0";
    // No value means that the download must succeed; the last case relies on this default and on
    // the one above.
    std::optional<std::string> error;
  };
  // The forged case is announced as 1.3.0 to agree with its altered comment: the version
  // comparison would then accept it, and the comment's signature alone can refuse it. The older
  // release is the reverse: its signature is genuine, and it is the version that does not fit. The
  // successful case comes last, because the steps after the loop use the file it serves.
  const std::vector<Case> cases{
      {"tampered file", signed_release.prehashed, signed_release.tampered(), 200, "1.2.0",
       std::string(kFileMismatch)},
      {"forged trusted comment", signed_release.forged, signed_release.content, 200, "1.3.0",
       std::string(kCommentMismatch)},
      {"another key", signed_release.by_other_key, signed_release.content, 200, "1.2.0",
       std::string(kOtherKey)},
      {"signed for another version", signed_release.for_other_version, signed_release.content, 200,
       "1.2.0",
       "the update's signature was made for version 1.1.0, not for version 1.2.0 that the update "
       "feed announces"},
      {"a genuine older release announced as newer", signed_release.prehashed,
       signed_release.content, 200, "9.0.0",
       "the update's signature was made for version 1.2.0, not for version 9.0.0 that the update "
       "feed announces"},
      {"no installer behind the address", signed_release.prehashed, "not found", 404, "1.2.0",
       "the update download answered with HTTP status 404"},
      {"server error", signed_release.prehashed, "", 500, "1.2.0",
       "the update download answered with HTTP status 500"},
      {"not signed", "", signed_release.content, 200, "1.2.0",
       "the update feed gives no signature for the installer of " +
           feed_platform(InstallerKind::AppImage)},
      {"prehashed signature", signed_release.prehashed, signed_release.content, 200},
  };
  Harness h;
  auto updater = std::make_shared<FeedUpdater>(settings_for(server));
  auto env = h.env();
  // Hands out the same updater each time; the captured shared pointer keeps it alive as long as
  // the environment is in use.
  env.obtain_updater = [updater]() -> ObtainedUpdater { return updater; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.announce(c.announced, file, c.signature);
    server.serve(file, c.body, c.status);
    const auto error = h.run(check_and_download(env));
    EXPECT_EQ(error, c.error);
    const auto journal = h.journal.take();
    if (c.error) {
      // Checking the journal and the slot as well as the error shows that a refused download is
      // neither announced to the page nor kept for a later install.
      EXPECT_EQ(journal, std::vector<std::string>{}) << "no update-ready";
      EXPECT_EQ(h.updates->ready_slot.version(), std::nullopt) << "nothing kept";
    } else {
      EXPECT_EQ(journal, std::vector<std::string>{"update-ready " + c.announced});
      // Taking the update also empties the slot, so the step after the loop starts with nothing
      // ready and has to download again.
      auto ready = h.updates->ready_slot.take();
      ASSERT_TRUE(ready.has_value());
      EXPECT_EQ(std::string(ready->bytes.begin(), ready->bytes.end()), signed_release.content);
    }
  }

  // A legacy signature is as good; offered again, the ready version is not fetched twice.
  server.announce("1.2.0", file, signed_release.legacy);
  EXPECT_EQ(h.run(check_and_download(env)), std::nullopt);
  EXPECT_EQ(h.journal.take(), std::vector<std::string>{"update-ready 1.2.0"});
  // The count after the legacy download. The next check finds 1.2.0 already in the slot, so it
  // must leave the count, the journal and the slot as they are.
  const int fetched = server.hits(file);
  EXPECT_EQ(h.run(check_and_download(env)), std::nullopt);
  EXPECT_EQ(h.journal.take(), std::vector<std::string>{});
  EXPECT_EQ(server.hits(file), fetched);
  EXPECT_EQ(h.updates->ready_slot.version(), "1.2.0");
}

// Runs `fn` with $APPIMAGE set to `path` (or unset), as a program started from inside that
// AppImage's mount sees it.
template <class F>
void with_appimage(const std::optional<std::string>& path, F fn) {
  // A named object, so that it lives until fn has returned; an unnamed temporary would be gone
  // before the call.
  AppImageEnv env(path);
  fn();
}

TEST(FeedUpdater, AppImageReplacesItselfOnlyWithAVerifiedInstaller) {
  SignedRelease signed_release;
  FeedServer server;
  ScratchDir install_dir;
  const auto appimage = install_dir / "Corvantis.AppImage";
  // The mode set next, 0750, differs from what a newly made file usually gets, so the check after
  // the install can tell kept permissions from fresh ones.
  write_file(appimage, "old program");
  ::chmod(appimage.c_str(), 0750);

  // Nothing is served at /f: the installs below take their bytes from the slot or directly from
  // the test, not from the network.
  Release release{"1.2.0", "", "", server.url("/f"), signed_release.prehashed};
  const Bytes good = bytes_of(signed_release.content);
  const Bytes bad = bytes_of(signed_release.tampered());

  Harness h;
  auto updater = std::make_shared<FeedUpdater>(settings_for(server));
  auto env = h.env();
  env.obtain_updater = [updater]() -> ObtainedUpdater { return updater; };

  with_appimage(appimage.string(), [&] {
    // Bytes that no longer match their signature are not written anywhere: the second check
    // before the install stops them.
    h.updates->ready_slot.store(ReadyUpdate{release, bad});
    // The update was put straight into the slot, past the check made at download, so the one at
    // install time has to catch it. The journal shows that the marker goes up before that check
    // and is taken down on failure, with no restart.
    EXPECT_EQ(h.run(install_ready_update(env, true)), std::string(kFileMismatch));
    EXPECT_EQ(read_file(appimage), "old program");
    EXPECT_EQ(h.journal.take(), (std::vector<std::string>{"marker show 1.2.0", "marker removed"}));
    EXPECT_TRUE(h.updates->install_failed.load());

    // A verified installer replaces the file and keeps its permissions.
    h.updates->ready_slot.take();
    // The slot was emptied first, so what the failed attempt may have left there cannot be
    // installed instead.
    h.updates->ready_slot.store(ReadyUpdate{release, good});
    // Started without waiting: after a successful install the task asks for a restart and does not
    // finish, so the timeout below is the expected outcome, and h.run would not return.
    auto install = h.start(install_ready_update(env, true));
    EXPECT_EQ(install.wait_for(std::chrono::seconds(2)), std::future_status::timeout);
    EXPECT_EQ(h.journal.take(), (std::vector<std::string>{"marker show 1.2.0", "restart"}));
    EXPECT_EQ(read_file(appimage), signed_release.content);
    struct stat info {};
    ASSERT_EQ(::stat(appimage.c_str(), &info), 0);
    // The mask drops the file type and keeps the permission bits, including set-id and sticky.
    EXPECT_EQ(info.st_mode & 07777, 0750u);
    // Counts what is in the folder: 1 is the AppImage itself, so a temporary file left by either
    // attempt would show.
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(install_dir.path)) ++files;
    EXPECT_EQ(files, 1u) << "no half-written file is left beside it";
  });

  // Without $APPIMAGE, or in a build of another installer kind, nothing is replaced.
  with_appimage(std::nullopt, [&] {
    // Called directly on the updater, without the slot, the marker or the journal, so the error is
    // the installer's own.
    const auto error = updater->install(release, good);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->text,
              "the program was not started from an AppImage, so it cannot replace itself");
  });
  // The new file is first made beside the one it replaces, so a folder that does not exist stops
  // the install before anything is replaced.
  with_appimage((install_dir / "missing" / "Corvantis.AppImage").string(), [&] {
    const auto error = updater->install(release, good);
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(
        error->text.starts_with("installing the update failed: cannot create a new file "
                                "beside "))
        << error->text;
  });
  auto deb = settings_for(server);
  deb.kind = InstallerKind::Deb;
  // $APPIMAGE names a real file here and the bytes are verified ones, so the installer kind alone
  // can be the reason for the refusal.
  with_appimage(appimage.string(), [&] {
    const auto error = FeedUpdater(std::move(deb)).install(release, good);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->text, "this build cannot install updates itself");
    EXPECT_EQ(read_file(appimage), signed_release.content);
  });
}

TEST(SelfUpdate, OnlyABuildThatCanInstallAVerifiedReleaseUpdatesItself) {
  // A build without an update key, one that its system's package manager updates, or an
  // AppImage build that cannot name the file it runs from must not offer checks and downloads
  // that lead nowhere, nor run the background task.
  auto context = corvantis::context::build_app_context();
  // A reference into the context, so each change to the key below is what self_update_enabled
  // sees.
  auto& updater = context.config.plugins["updater"];
  // A copy, not a reference: it has to survive the changes to the setting so that it can be put
  // back.
  const auto built_key = updater["pubkey"];
  enum class Started { FromItsAppImage, NotFromAnAppImage, ByAnotherAppImage };
  struct Case {
    const char* what;
    std::optional<std::string> key;  // nothing: the build's own key; "-": no pubkey setting
    InstallerKind kind;
    Started started;
    bool enabled;
  };
  const auto own = Started::FromItsAppImage;
  // The first row is the one that may update itself. Each of the others differs from it in one
  // respect, so a refusal points to that respect.
  const std::vector<Case> cases{
      {"this test build, an AppImage", std::nullopt, InstallerKind::AppImage, own, true},
      {"an AppImage build started without $APPIMAGE", std::nullopt, InstallerKind::AppImage,
       Started::NotFromAnAppImage, false},
      {"an AppImage build started by another AppImage", std::nullopt, InstallerKind::AppImage,
       Started::ByAnotherAppImage, false},
      {"a Debian package", std::nullopt, InstallerKind::Deb, own, false},
      {"an RPM package", std::nullopt, InstallerKind::Rpm, own, false},
      {"an MSI", std::nullopt, InstallerKind::Msi, own, false},
      {"an NSIS installer", std::nullopt, InstallerKind::Nsis, own, false},
      {"no installer kind", std::nullopt, InstallerKind::None, own, false},
      {"no update key", "", InstallerKind::AppImage, own, false},
      {"no pubkey setting", "-", InstallerKind::AppImage, own, false},
      {"a key that is not one", "bm90IGEga2V5", InstallerKind::AppImage, own, false},
  };
  for (const auto& c : cases) {
    if (!c.key) {
      // Put back each time, since an earlier row may have replaced or erased it.
      updater["pubkey"] = built_key;
    } else if (*c.key == "-") {
      updater.erase("pubkey");
    } else {
      updater["pubkey"] = *c.key;
    }
    // Starts from the environment of a proper AppImage run, then takes away or changes the part
    // the row is about.
    std::optional<std::string> appimage = "/home/ana/Corvantis.AppImage";
    std::optional<std::string> appdir = AppImageEnv::mount_of_this_program();
    if (c.started == Started::NotFromAnAppImage) appimage.reset();
    // Child processes inherit these variables, so a program started from another AppImage sees
    // that one's file and mount. Updating would then replace the wrong program, and the mount is
    // what gives it away.
    if (c.started == Started::ByAnotherAppImage) appdir = "/tmp/.mount_Other";
    AppImageEnv env(appimage, appdir);
    EXPECT_EQ(self_update_enabled(context, c.kind), c.enabled) << c.what;
  }
  updater["pubkey"] = built_key;
  // Key, kind and environment are all those of the enabled row again, so FLATPAK_ID is the one
  // difference. It is unset afterwards because the environment belongs to the whole process and
  // would reach later tests.
  AppImageEnv env("/home/ana/Corvantis.AppImage");
  ::setenv("FLATPAK_ID", "io.corvantis.desktop", 1);
  EXPECT_FALSE(self_update_enabled(context, InstallerKind::AppImage)) << "packaged";
  ::unsetenv("FLATPAK_ID");
}

TEST(InstallerKind, BuildSettingWords) {
  EXPECT_EQ(installer_kind_from("appimage"), InstallerKind::AppImage);
  EXPECT_EQ(installer_kind_from("deb"), InstallerKind::Deb);
  EXPECT_EQ(installer_kind_from("rpm"), InstallerKind::Rpm);
  EXPECT_EQ(installer_kind_from("nsis"), InstallerKind::Nsis);
  EXPECT_EQ(installer_kind_from("msi"), InstallerKind::Msi);
  // The words must match in lower case; anything unknown gives None and not an error.
  EXPECT_EQ(installer_kind_from("AppImage"), InstallerKind::None);
  EXPECT_EQ(installer_kind_from(""), InstallerKind::None);
#if defined(__x86_64__)
  EXPECT_EQ(feed_platform(InstallerKind::AppImage), "linux-x86_64-appimage");
#endif
  // Just the ending is compared, because the part before it depends on the system and processor of
  // the build.
  EXPECT_TRUE(feed_platform(InstallerKind::None).ends_with("-none"));
}

// One GET through the program's HTTP client with the updater's settings.
std::variant<platform::HttpResponse, platform::HttpFailure> http_get(
    const std::string& url, const platform::HttpSettings& settings,
    const std::function<bool()>& cancelled = {}) {
  // Create gives either a client or a failure. The std::get below throws on a failure, which ends
  // the test at once.
  auto client = platform::HttpClient::create(settings);
  platform::HttpRequest request;
  request.url = url;
  return std::get<std::shared_ptr<platform::HttpClient>>(client)->perform(request, cancelled);
}

TEST(HttpGet, LimitsAndSchemes) {
  FeedServer server;
  server.serve("/big", std::string(64 * 1024, 'x'));
  server.serve("/redirect-to-file", "");
  auto small = feed_http_settings("test");
  // The body of 65536 bytes is 64 times this limit, so the transfer has to be given up, and the
  // failure must say that size was the reason.
  small.max_body_bytes = 1024;
  auto fetched = http_get(server.url("/big"), small);
  ASSERT_TRUE(std::holds_alternative<platform::HttpFailure>(fetched));
  EXPECT_TRUE(std::get<platform::HttpFailure>(fetched).too_large);

  // The same address with the updater's own limit arrives whole, so the lower limit was the cause
  // above.
  fetched = http_get(server.url("/big"), feed_http_settings("test"));
  ASSERT_TRUE(std::holds_alternative<platform::HttpResponse>(fetched));
  EXPECT_EQ(std::get<platform::HttpResponse>(fetched).body.size(), 64u * 1024);

  fetched = http_get("file:///etc/hostname", feed_http_settings("test"));
  EXPECT_TRUE(std::holds_alternative<platform::HttpFailure>(fetched)) << "only http and https";

  // A transfer whose program is ending gives up.
  fetched = http_get(server.url("/big"), feed_http_settings("test"), [] { return true; });
  // This address was fetched in full a moment ago, so the callback that says to cancel is what
  // ends the transfer here.
  ASSERT_TRUE(std::holds_alternative<platform::HttpFailure>(fetched));
}

TEST(HttpGet, HttpsIsNeverRedirectedToHttp) {
  // An https server on 127.0.0.1 with a certificate of its own, trusted for this test only.
  ScratchDir dir;
  const auto cert = dir / "cert.pem";
  const auto key = dir / "key.pem";
  // Clients compare an IP address with the certificate's alternative names, so the address must be
  // listed there. The openssl tool has to be installed for this test.
  ASSERT_EQ(run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                 "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key.string(),
                 "-out", cert.string()}),
            0);
  // Stands for the unencrypted place a redirect might lead to, and counts whether anyone came.
  FeedServer plain;
  plain.serve("/feed", "in the clear");
  httplib::SSLServer tls(cert.c_str(), key.c_str());
  ASSERT_TRUE(tls.is_valid());
  tls.Get("/to-http", [&](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(plain.url("/feed"));
  });
  tls.Get("/to-https", [&](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("/feed");
  });
  tls.Get("/feed", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("over tls", "text/plain");
  });
  const int port = tls.bind_to_any_port("127.0.0.1");
  // From here on the test uses EXPECT alone: an ASSERT would return past the join at the end, and
  // destroying a thread that is still joinable ends the process.
  std::thread thread([&] { tls.listen_after_bind(); });
  const std::string base = "https://127.0.0.1:" + std::to_string(port);

  auto settings = feed_http_settings("test");
  settings.trusted_certificates = cert.string();
  const auto body_of =
      [](const std::variant<platform::HttpResponse, platform::HttpFailure>& fetched) {
        if (const auto* failure = std::get_if<platform::HttpFailure>(&fetched))
          return "failed: " + failure->description;
        return std::get<platform::HttpResponse>(fetched).body;
      };
  // The control case: the certificate is trusted and a redirect that stays on https is followed,
  // so the failure below comes from the change to http.
  EXPECT_EQ(body_of(http_get(base + "/to-https", settings)), "over tls");
  const auto downgraded = http_get(base + "/to-http", settings);
  EXPECT_TRUE(std::holds_alternative<platform::HttpFailure>(downgraded)) << body_of(downgraded);
  EXPECT_EQ(plain.hits("/feed"), 0) << "nothing was asked for in the clear";
  // Plain http works when asked for directly, so it is the step down from https that is refused.
  // This must come after the count above, since it adds a hit itself.
  EXPECT_EQ(body_of(http_get(plain.url("/feed"), settings)), "in the clear");

  tls.stop();
  thread.join();
}

}  // namespace
