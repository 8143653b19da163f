// The shell's side of the command bridge without a web view: a posted message decoded into a
// call, the calling page checked, and the call routed through the program's permission set to a
// facility or the program's handler, with the refusal texts the page receives.
#include "shell/command_bridge.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <set>

#include "build_settings.hpp"
#include "context/permissions.hpp"

namespace {

using nlohmann::json;

// The origin carries no trailing slash. The page checks below depend on that, since they test the
// bare origin, the origin followed by a slash, and longer host names that merely begin with the
// same characters.
const std::string kOrigin = "corvantis://localhost";
const std::string kPage = kOrigin + "/index.html";

// Answers are delivered at once on the thread that owns the main context; the test is that.
class CommandBridge : public ::testing::Test {
 protected:
  // Acquiring fails when another thread owns the default context, and the assertion then keeps the
  // test body from running. Ownership is counted, so each acquire here needs the matching release
  // in TearDown.
  void SetUp() override { ASSERT_TRUE(g_main_context_acquire(g_main_context_default())); }
  void TearDown() override { g_main_context_release(g_main_context_default()); }
};

// The answered flag tells a call that was never answered from one answered with null, because
// value starts out as JSON null too.
struct Answer {
  bool answered = false;
  bool ok = false;
  json value;
};

// The responder keeps a reference to the caller's Answer, so that object must outlive every use of
// the responder. The delivered text has to be valid JSON, since json::parse throws on anything
// else.
std::shared_ptr<shell::Responder> recording(Answer& answer) {
  return std::make_shared<shell::Responder>([&answer](bool ok, const std::string& text) {
    answer = Answer{true, ok, json::parse(text)};
  });
}

// Gives the refusal text, or a marker that equals no expected text. A message that is wrongly
// accepted thus shows up as an ordinary mismatch in the table below.
std::string refusal_of(std::optional<std::string_view> text) {
  auto decoded = shell::decode_call(text, {"main", kPage});
  if (auto* refusal = std::get_if<std::string>(&decoded)) return *refusal;
  return "(decoded)";
}

TEST_F(CommandBridge, AMessageIsDecodedIntoACallFromItsWindowAndPage) {
  auto decoded = shell::decode_call(R"({"cmd":"tray_labels","args":{"open":"O"},"page":"p-1"})",
                                    {"main", kPage});
  ASSERT_TRUE(std::holds_alternative<shell::Invoke>(decoded));
  const auto& call = std::get<shell::Invoke>(decoded);
  EXPECT_EQ(call.command, "tray_labels");
  // A message with `args` yields the json alternative of the payload, while one with `bytes`, as
  // in the second message below, yields a byte vector. Code reading the payload must pick the
  // matching alternative, as std::get throws on the wrong one.
  EXPECT_EQ(std::get<json>(call.payload), json({{"open", "O"}}));
  EXPECT_EQ(call.page_id, "p-1");
  EXPECT_EQ(call.window_label, "main");
  EXPECT_EQ(call.page_url, kPage);
  // Decoding leaves the responder empty. It has to be set before the call is routed, as
  // Router::call does, because whoever takes the call answers through it.
  EXPECT_FALSE(call.responder);

  decoded = shell::decode_call(R"({"cmd":"set_close_to_tray","bytes":[1,2]})", {"main", kPage});
  ASSERT_TRUE(std::holds_alternative<shell::Invoke>(decoded));
  EXPECT_EQ(std::get<std::vector<uint8_t>>(std::get<shell::Invoke>(decoded).payload),
            (std::vector<uint8_t>{1, 2}));
}

TEST_F(CommandBridge, MessagesThatAreNotCallsAreRefusedWithThePagesTexts) {
  const std::string deep = "invalid IPC message: the arguments nest deeper than 128 levels";
  // Half a million levels is far past the limit of 128 and deep enough to exhaust the stack of a
  // parser that recurses once per level. The expected result is a plain refusal.
  const std::string levels(500'000, '[');
  const std::string closes(500'000, ']');
  // The filler is 17 MiB, or 17,825,792 bytes, against a limit of 16,777,216. The message is
  // otherwise well formed, so its size is the one reason to refuse it.
  const std::string large = R"({"cmd":"tray_labels","args":{"open":")" +
                            std::string(17u << 20, 'o') + R"(","quit":"q"}})";
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "invalid IPC message: expected a JSON text"},
      {"{not json", "invalid IPC message: expected a JSON object with a string member `cmd`"},
      {R"({"args":{}})", "invalid IPC message: expected a JSON object with a string member `cmd`"},
      {R"({"cmd":"api_request","args":{"body":)" + levels + closes + "}}", deep},
      {large, "invalid IPC message: larger than 16 MiB"},
      {R"({"cmd":"x","bytes":[256]})", "invalid IPC message: `bytes` must be an array of bytes"},
  };
  for (const auto& [text, expected] : cases) {
    // Failure output shows at most 40 characters, since one of these texts runs to 17 MiB.
    const auto shown = text ? text->substr(0, 40) : std::string("(not a text)");
    // The view points into the string held by the table, which lives through the whole loop. An
    // absent text is passed on as nullopt and stands for a posted message that is not text.
    EXPECT_EQ(refusal_of(text ? std::optional<std::string_view>(*text) : std::nullopt), expected)
        << shown;
  }
}

TEST_F(CommandBridge, OnlyTheAppsOwnPagesAreItsOwn) {
  // Comparing only the beginning of the address would accept both `localhost.evil.example` and
  // `localhostx`. The origin must be the whole address or be followed by a slash.
  const std::pair<std::string, bool> cases[] = {
      {kPage, true},
      {kOrigin, true},
      {kOrigin + "/", true},
      {kOrigin + "/settings?x=1", true},
      {"corvantis://localhost.evil.example/index.html", false},
      {"corvantis://localhostx/", false},
      {"https://evil.example/", false},
      {"http://localhost/index.html", false},
      {"", false},
  };
  for (const auto& [page, own] : cases) {
    EXPECT_EQ(shell::is_own_page(page, kOrigin), own) << page;
  }
}

// Routes calls as the app does: the program's permission set, facilities that answer the
// commands they build, and a handler that knows a few program commands. Records who took what.
struct Router {
  // Uses the program's real permission set rather than a made-up one, so a change to the grants
  // for the main window can change the results in the routing table.
  shell::Permissions permissions = corvantis::context::main_window_permissions(
      corvantis::build::kDashboardOrigin, corvantis::build::kSiteOrigin);
  // Keys are facility and command joined by a bar. `event|listen` is in the set so that its
  // refusal for a foreign page cannot be put down to a lacking facility, while `window|is_visible`
  // is left out on purpose to get a granted command nobody builds.
  std::set<std::string> built{"window|show", "window|set_focus", "window|unminimize", "window|hide",
                              "event|listen"};
  std::set<std::string> program{"tray_labels", "set_close_to_tray"};
  std::vector<std::string> taken;

  // The three callbacks capture this Router, so the returned routes must not be used after it is
  // gone.
  shell::CallRoutes routes() {
    return shell::CallRoutes{
        kOrigin,
        [this](const shell::Invoke& call) {
          return shell::check_permission(permissions, call.command,
                                         shell::caller_of(call, kOrigin));
        },
        [this](const shell::FacilityCommand& target, shell::Invoke& call) {
          // Returning false leaves the call unanswered and reports that nobody took it. The page
          // then gets the "not found" text, as `plugin:window|is_visible` shows.
          if (!built.contains(target.facility + "|" + target.command)) return false;
          taken.push_back("facility " + target.facility + " " + target.command);
          // Resolving with null reaches the recorder as ok with a null value, which is what a
          // table row with a null refusal expects.
          call.responder->resolve(json(nullptr));
          return true;
        },
        [this](shell::Invoke& call) {
          if (!program.contains(call.command)) return false;
          taken.push_back("handler " + call.command);
          call.responder->resolve(json(nullptr));
          return true;
        },
    };
  }

  // Builds the call directly, without decoding, and returns the recorded answer as soon as
  // route_call comes back. This works only while answers are delivered at once, which is why the
  // fixture holds the main context.
  Answer call(const std::string& command, const std::string& label = "main",
              const std::string& page = kPage) {
    Answer answer;
    shell::Invoke call;
    call.command = command;
    call.window_label = label;
    call.page_url = page;
    call.responder = recording(answer);
    shell::route_call(call, routes());
    return answer;
  }
};

TEST_F(CommandBridge, CallsAreRoutedOrRefusedWithThePagesTexts) {
  const auto acl = [](const std::string& name) {
    return json("Command " + name + " not allowed by ACL");
  };
  const auto not_found = [](const std::string& name) {
    return json("Command " + name + " not found");
  };
  const auto foreign = [](const std::string& name) {
    return json("Command " + name + " not allowed: the calling page is not the app's own");
  };
  struct Case {
    std::string command;
    std::string label;
    std::string page;
    json refusal;          // null: answered by whoever took it
    std::string taken_by;  // empty: nobody
  };
  const std::string evil = "https://evil.example/";
  // Several names appear twice so that the text shows which check spoke first.
  // `plugin:nothing|here` is "not found" from the app's own page, yet gets the calling-page
  // refusal from a foreign one.
  const std::vector<Case> cases{
      // The program's own commands need no grant; unknown names are not found.
      {"tray_labels", "main", kPage, nullptr, "handler tray_labels"},
      {"no_such_command", "main", kPage, not_found("no_such_command"), ""},
      {"QUIT_APP", "main", kPage, not_found("QUIT_APP"), ""},
      // Facility commands: granted ones reach their facility.
      {"plugin:window|show", "main", kPage, nullptr, "facility window show"},
      {"plugin:window|set_focus", "main", kPage, nullptr, "facility window set_focus"},
      {"plugin:window|unminimize", "main", kPage, nullptr, "facility window unminimize"},
      // In the catalogue, not granted: refused before any facility sees them.
      {"plugin:window|close", "main", kPage, acl("plugin:window|close"), ""},
      {"plugin:app|exit", "main", kPage, acl("plugin:app|exit"), ""},
      {"plugin:updater|check", "main", kPage, acl("plugin:updater|check"), ""},
      {"plugin:window|set_title", "main", kPage, acl("plugin:window|set_title"), ""},
      {"plugin:opener|open_path", "main", kPage, acl("plugin:opener|open_path"), ""},
      // Nobody's command, and a granted one that no facility builds.
      {"plugin:window|fly", "main", kPage, not_found("plugin:window|fly"), ""},
      {"plugin:nothing|here", "main", kPage, not_found("plugin:nothing|here"), ""},
      {"plugin:window|is_visible", "main", kPage, not_found("plugin:window|is_visible"), ""},
      // Granted, for another window.
      {"plugin:window|show", "other", kPage,
       "Command plugin:window|show not allowed on window `other`", ""},
      // A page that is not the app's own is refused first, whatever it calls.
      {"tray_labels", "main", evil, foreign("tray_labels"), ""},
      {"no_such_command", "main", evil, foreign("no_such_command"), ""},
      {"plugin:event|listen", "main", evil, foreign("plugin:event|listen"), ""},
      {"plugin:nothing|here", "main", evil, foreign("plugin:nothing|here"), ""},
      {"plugin:window|show", "main", "corvantis://localhost.evil.example/",
       foreign("plugin:window|show"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " from " + c.label + " " + c.page);
    // A new Router for each row starts with an empty record, so one row's taker cannot show up in
    // the next.
    Router router;
    const auto answer = router.call(c.command, c.label, c.page);
    ASSERT_TRUE(answer.answered);
    // The refusal column settles both expectations: null means success with a null value, and a
    // text means failure with exactly that text.
    EXPECT_EQ(answer.ok, c.refusal.is_null());
    EXPECT_EQ(answer.value, c.refusal);
    // Comparing the whole record also proves that a refused call reached nobody and that an
    // accepted one was taken once.
    EXPECT_EQ(router.taken, c.taken_by.empty() ? std::vector<std::string>{}
                                               : std::vector<std::string>{c.taken_by});
  }
}

}  // namespace
