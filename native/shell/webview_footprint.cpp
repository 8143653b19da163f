#include "shell/webview_footprint.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>
#include <glib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace shell {

namespace {

// The page comes from the app's own scheme, out of memory: a browser's caches of pages and
// resources would only hold what is already at hand. The web process releases memory once it
// holds more than a third of its limit and releases harder past half of it; it is never killed
// for its size, since that would end the page's live connection. The network process only
// carries the page's few connections.
constexpr guint kWebProcessLimitMb = 192;
constexpr guint kNetworkProcessLimitMb = 64;

bool truthy(const char* value) {
  if (!value) return false;
  const std::string_view v(value);
  return v == "1" || v == "true" || v == "yes" || v == "y";
}

bool software_forced_by_environment() {
  if (truthy(g_getenv("LIBGL_ALWAYS_SOFTWARE"))) return true;
  const char* gallium = g_getenv("GALLIUM_DRIVER");
  if (!gallium) return false;
  const std::string_view driver(gallium);
  return driver == "llvmpipe" || driver == "softpipe" || driver == "swrast";
}

// The name of the driver behind EGL's surfaceless display, the one a web process would render
// with; nothing when EGL or the query is not there (not Mesa, say). libEGL is opened only for
// the question and closed again.
std::optional<std::string> egl_driver_name() {
  void* egl = dlopen("libEGL.so.1", RTLD_LAZY | RTLD_LOCAL);
  if (!egl) return std::nullopt;
  std::optional<std::string> name;
  auto get_proc = reinterpret_cast<PFNEGLGETPROCADDRESSPROC>(dlsym(egl, "eglGetProcAddress"));
  auto initialize = reinterpret_cast<PFNEGLINITIALIZEPROC>(dlsym(egl, "eglInitialize"));
  auto terminate = reinterpret_cast<PFNEGLTERMINATEPROC>(dlsym(egl, "eglTerminate"));
  if (get_proc && initialize && terminate) {
    auto get_display =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(get_proc("eglGetPlatformDisplayEXT"));
    auto driver_name =
        reinterpret_cast<PFNEGLGETDISPLAYDRIVERNAMEPROC>(get_proc("eglGetDisplayDriverName"));
    EGLDisplay display =
        get_display ? get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr)
                    : EGL_NO_DISPLAY;
    if (display != EGL_NO_DISPLAY && driver_name && initialize(display, nullptr, nullptr)) {
      if (const char* text = driver_name(display)) name = text;
      terminate(display);
    }
  }
  dlclose(egl);
  return name;
}

}  // namespace

std::optional<AccelerationChoice> parse_acceleration_choice(std::string_view text) {
  if (text.empty() || text == "auto") return AccelerationChoice::Automatic;
  if (text == "on" || text == "always") return AccelerationChoice::On;
  if (text == "off" || text == "never") return AccelerationChoice::Off;
  return std::nullopt;
}

bool software_renderer(const GlFacts& facts) {
  if (facts.software_forced || !facts.render_node) return true;
  if (!facts.driver) return false;
  static constexpr std::array<std::string_view, 5> kSoftware = {"swrast", "kms_swrast", "llvmpipe",
                                                                "softpipe", "swr"};
  return std::find(kSoftware.begin(), kSoftware.end(), *facts.driver) != kSoftware.end();
}

std::optional<WebKitHardwareAccelerationPolicy> acceleration_policy(AccelerationChoice choice,
                                                                    bool software) {
  switch (choice) {
    case AccelerationChoice::On:
      return WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
    case AccelerationChoice::Off:
      return WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
    case AccelerationChoice::Automatic:
      break;
  }
  // Without a GPU every composited frame is drawn by the CPU and its layers are kept twice; the
  // engine's non-composited path paints the page straight into the window.
  if (software) return WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
  return std::nullopt;
}

std::vector<std::string> list_render_nodes(const std::string& dri_folder) {
  std::vector<std::string> nodes;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dri_folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("renderD")) nodes.push_back(entry.path().string());
  }
  std::sort(nodes.begin(), nodes.end());
  return nodes;
}

GlFacts probe_gl(const std::vector<std::string>& render_nodes) {
  GlFacts facts;
  facts.render_node = !render_nodes.empty();
  facts.software_forced = software_forced_by_environment();
  if (facts.render_node && !facts.software_forced) facts.driver = egl_driver_name();
  return facts;
}

void limit_network_process_memory() {
  g_autoptr(WebKitMemoryPressureSettings) network = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(network, kNetworkProcessLimitMb);
  webkit_website_data_manager_set_memory_pressure_settings(network);
}

WebKitWebContext* new_lean_web_context(WebKitWebsiteDataManager* data) {
  g_autoptr(WebKitMemoryPressureSettings) web = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(web, kWebProcessLimitMb);
  webkit_memory_pressure_settings_set_conservative_threshold(web, 0.33);
  webkit_memory_pressure_settings_set_strict_threshold(web, 0.5);
  webkit_memory_pressure_settings_set_kill_threshold(web, 0);
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager",
                                                  data, "memory-pressure-settings", web, nullptr));
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

void apply_lean_settings(WebKitSettings* settings, const char* choice_variable) {
  const char* text = choice_variable && *choice_variable ? g_getenv(choice_variable) : nullptr;
  auto choice = parse_acceleration_choice(text ? text : "");
  if (!choice) {
    std::fprintf(stderr, "%s: \"%s\" is none of on, off, auto; using auto\n", choice_variable,
                 text);
    choice = AccelerationChoice::Automatic;
  }
  // The machine is asked only when the choice is left to it.
  const bool software =
      *choice == AccelerationChoice::Automatic && software_renderer(probe_gl(list_render_nodes()));
  if (const auto policy = acceleration_policy(*choice, software)) {
    webkit_settings_set_hardware_acceleration_policy(settings, *policy);
  }
}

void give_steady_caret(GtkSettings* settings) {
  g_object_set(settings, "gtk-cursor-blink", TRUE, "gtk-cursor-blink-time", kSteadyCaretBlinkTimeMs,
               nullptr);
}

void release_rebuildable_memory(WebKitWebView* view) {
  WebKitWebsiteDataManager* data = webkit_web_view_get_website_data_manager(view);
  if (!data) return;
  webkit_website_data_manager_clear(data, WEBKIT_WEBSITE_DATA_MEMORY_CACHE, 0, nullptr, nullptr,
                                    nullptr);
}

}  // namespace shell
