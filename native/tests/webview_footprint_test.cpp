// The web view's engine settings: how the compositing choice is read and decided, and, in a real
// app with a real web view, that the settings reach the engine and that a hidden window's page
// keeps running (timers, requests) after the engine dropped what it could rebuild.
#include "shell/webview_footprint.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "support/app_harness.hpp"
#include "support/eventually.hpp"
#include "support/private_desktop.hpp"

namespace {

const auto* const desktop = ::testing::AddGlobalTestEnvironment(new test_support::PrivateDesktop);

using shell::AccelerationChoice;
using shell::GlFacts;
using test_support::AppHarness;

TEST(WebviewFootprint, ReadsTheUsersChoice) {
  const struct {
    const char* text;
    std::optional<AccelerationChoice> choice;
  } cases[] = {
      {"", AccelerationChoice::Automatic},
      {"auto", AccelerationChoice::Automatic},
      {"on", AccelerationChoice::On},
      {"always", AccelerationChoice::On},
      {"off", AccelerationChoice::Off},
      {"never", AccelerationChoice::Off},
      {"ON", std::nullopt},
      {"1", std::nullopt},
      {"off ", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::parse_acceleration_choice(c.text), c.choice) << '"' << c.text << '"';
  }
}

TEST(WebviewFootprint, TellsASoftwareRendererFromAGpu) {
  const struct {
    GlFacts facts;
    bool software;
  } cases[] = {
      {{.render_node = false}, true},  // nothing but Mesa's software rasterisers can run
      {{.render_node = true, .driver = "swrast"}, true},
      {{.render_node = true, .driver = "kms_swrast"}, true},
      {{.render_node = true, .driver = "llvmpipe"}, true},
      {{.render_node = true, .software_forced = true, .driver = std::nullopt}, true},
      {{.render_node = true, .driver = "iris"}, false},
      {{.render_node = true, .driver = "radeonsi"}, false},
      {{.render_node = true, .driver = std::nullopt}, false},  // not Mesa: trust the GPU
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::software_renderer(c.facts), c.software)
        << "render node " << c.facts.render_node << ", driver " << c.facts.driver.value_or("(none)")
        << ", forced " << c.facts.software_forced;
  }
}

TEST(WebviewFootprint, ForcedChoicesWinAndAGpuKeepsTheEnginesPolicy) {
  using shell::acceleration_policy;
  EXPECT_EQ(acceleration_policy(AccelerationChoice::Automatic, true),
            WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  EXPECT_EQ(acceleration_policy(AccelerationChoice::Automatic, false), std::nullopt);
  EXPECT_EQ(acceleration_policy(AccelerationChoice::On, true),
            WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
  EXPECT_EQ(acceleration_policy(AccelerationChoice::Off, false),
            WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

TEST(WebviewFootprint, FindsRenderNodesOnly) {
  const auto dri = std::filesystem::temp_directory_path() / ("dri-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dri);
  for (const char* name : {"card0", "renderD129", "renderD128", "by-path"}) {
    std::ofstream(dri / name).put('\n');
  }
  EXPECT_EQ(
      shell::list_render_nodes(dri.string()),
      (std::vector<std::string>{(dri / "renderD128").string(), (dri / "renderD129").string()}));
  EXPECT_TRUE(shell::list_render_nodes((dri / "missing").string()).empty());
  std::filesystem::remove_all(dri);
  // A machine without render nodes is not asked anything more: it renders in software.
  EXPECT_TRUE(shell::software_renderer(shell::probe_gl({})));
}

constexpr const char* kVariable = "FOOTPRINT_TEST_ACCELERATION";

// Runs the app with the compositing choice in the environment; `check` runs on the driver
// thread once the page has loaded.
void with_app(const char* choice, const std::function<void(AppHarness&)>& check) {
  if (choice) {
    g_setenv(kVariable, choice, TRUE);
  } else {
    g_unsetenv(kVariable);
  }
  const int code = AppHarness::run(
      [](shell::Builder& builder) {
        builder.options(shell::BuildOptions{"corvantis", "CORVANTIS", false, kVariable});
        builder.invoke_handler([](shell::Invoke& invoke) {
          if (invoke.command != "ping") return false;
          invoke.responder->resolve(nlohmann::json("pong"));
          return true;
        });
      },
      [](shell::App& app) -> std::optional<std::string> {
        app.window("main")->show();
        return std::nullopt;
      },
      [&](AppHarness& h) {
        ASSERT_TRUE(h.wait_for_page());
        check(h);
      });
  g_unsetenv(kVariable);
  EXPECT_EQ(code, 0);
}

WebKitHardwareAccelerationPolicy policy_of(AppHarness& h) {
  return h.on_main([&] {
    return webkit_settings_get_hardware_acceleration_policy(
        webkit_web_view_get_settings(h.app().window("main")->web_view()));
  });
}

TEST(WebviewFootprint, TheEngineGetsTheSettings) {
  const bool software = shell::software_renderer(shell::probe_gl(shell::list_render_nodes()));
  with_app(nullptr, [&](AppHarness& h) {
    const auto cache = h.on_main([&] {
      return webkit_web_context_get_cache_model(
          webkit_web_view_get_context(h.app().window("main")->web_view()));
    });
    EXPECT_EQ(cache, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    if (software) {
      EXPECT_EQ(policy_of(h), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
  });
  with_app("on", [](AppHarness& h) {
    EXPECT_EQ(policy_of(h), WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
  });
  with_app("off", [](AppHarness& h) {
    EXPECT_EQ(policy_of(h), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  });
  // A word the app does not know leaves the choice to the machine, as if nothing were set.
  with_app("sometimes", [&](AppHarness& h) {
    if (software) {
      EXPECT_EQ(policy_of(h), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    EXPECT_NE(policy_of(h), WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
  });
}

// WebKitGTK reads the caret's blinking from the default GTK settings; that the engine then
// holds the caret still, and how often it wakes without it, bench/footprint shows.
TEST(WebviewFootprint, TheWebViewsCaretHoldsStill) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  GtkSettings* settings = gtk_settings_get_default();
  const struct {
    gboolean blink;  // what the desktop asks for
    gint blink_time_ms;
  } desktops[] = {{TRUE, 1200}, {FALSE, 1200}, {TRUE, 400}};
  for (const auto& desktop : desktops) {
    g_object_set(settings, "gtk-cursor-blink", desktop.blink, "gtk-cursor-blink-time",
                 desktop.blink_time_ms, nullptr);
    with_app(nullptr, [&](AppHarness& h) {
      gboolean blink = FALSE;
      gint blink_time_ms = 0;
      h.on_main([&] {
        g_object_get(settings, "gtk-cursor-blink", &blink, "gtk-cursor-blink-time", &blink_time_ms,
                     nullptr);
      });
      // Blinking on, with a blink time of a week: with blinking off the engine redraws the
      // caret at every display refresh.
      EXPECT_TRUE(blink) << "desktop blinks: " << desktop.blink;
      EXPECT_EQ(blink_time_ms, shell::kSteadyCaretBlinkTimeMs)
          << "desktop blinks: " << desktop.blink;
    });
  }
  gtk_settings_reset_property(settings, "gtk-cursor-blink");
  gtk_settings_reset_property(settings, "gtk-cursor-blink-time");
}

TEST(WebviewFootprint, AHiddenWindowsPageKeepsRunningAfterTheRelease) {
  with_app("off", [&](AppHarness& h) {
    ASSERT_EQ(h.page("window.__ticks = 0; window.__timer = setInterval(() => window.__ticks++, 50);"
                     "window.__before = 'kept'; return true;"),
              true);
    EXPECT_TRUE(h.on_main([&] { return h.app().window("main")->hide(); }));
    const auto visibility = [&] { return h.page("return document.visibilityState;"); };
    EXPECT_TRUE(test_support::eventually([&] { return visibility() == "hidden"; }));
    // The release ran with the hide; the page's timers go on, its state is the same page's,
    // and its calls to the shell are answered.
    const auto ticks = h.page("return window.__ticks;").get<int>();
    EXPECT_TRUE(test_support::eventually(
        [&] { return h.page("return window.__ticks;").get<int>() > ticks + 5; }));
    EXPECT_EQ(h.page("return window.__before;"), "kept");
    EXPECT_EQ(h.page("const answer = await window.__CORVANTIS_SHELL__.invoke('ping', {});"
                     "return answer;"),
              "pong");
    // Shown again, the page paints and answers as before.
    EXPECT_TRUE(h.on_main([&] { return h.app().window("main")->show(); }));
    EXPECT_TRUE(test_support::eventually([&] { return visibility() == "visible"; }));
    EXPECT_EQ(h.page("return window.__before;"), "kept");
    h.page("clearInterval(window.__timer); return true;");
  });
}

}  // namespace
