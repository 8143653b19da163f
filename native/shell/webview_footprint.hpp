// What the web view holds and spends while the app sits open all day, mostly hidden in a tray:
// a cache model for a page that is served from memory, memory-pressure limits for the web and
// network processes, compositing without the GPU where GL is only rendered in software, and a
// release of what the engine can rebuild when the window is hidden. None of this changes what
// the page sees; it changes what the engine keeps.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// A user's choice of compositing, from the app's environment variable: "on" (or "always"),
// "off" (or "never"), or "auto" (the default: off on a software GL renderer, the engine's own
// policy with a real GPU).
enum class AccelerationChoice { Automatic, On, Off };

// Reads the variable's text; nothing for a text that is none of the words above.
std::optional<AccelerationChoice> parse_acceleration_choice(std::string_view text);

// What the machine tells about its GL renderer, gathered when the web view is made.
struct GlFacts {
  bool render_node = false;      // a DRM render node (/dev/dri/renderD*) exists
  bool software_forced = false;  // Mesa is told to render in software (LIBGL_ALWAYS_SOFTWARE…)
  // The EGL driver's name when it could be asked ("iris", "swrast").
  std::optional<std::string> driver;
};

// Whether those facts describe a renderer without a GPU (llvmpipe, softpipe, swrast and alike).
bool software_renderer(const GlFacts& facts);

// The compositing policy to set for a choice on a machine; nothing keeps the engine's default.
std::optional<WebKitHardwareAccelerationPolicy> acceleration_policy(AccelerationChoice choice,
                                                                    bool software);

// Gathers the facts of this machine. Asks EGL for the driver only where a render node exists (a
// machine without one can only render in software), so a GPU-less start loads no GL at all.
GlFacts probe_gl(const std::vector<std::string>& render_nodes);
std::vector<std::string> list_render_nodes(const std::string& dri_folder = "/dev/dri");

// Gives the network processes their memory-pressure limits. WebKit applies them only to the
// data managers created afterwards, so this comes before the first one is.
void limit_network_process_memory();

// Creates the web context with the small-app cache model and the web process's memory-pressure
// limits.
WebKitWebContext* new_lean_web_context(WebKitWebsiteDataManager* data);

// Sets a new web view's settings: the compositing policy that `choice_variable` (an environment
// variable's name) and the machine call for. Reports a text it cannot read on standard error.
void apply_lean_settings(WebKitSettings* settings, const char* choice_variable);

// Lets the engine drop what it can rebuild (cached resources, decoded images, the back-forward
// cache) without touching the loaded page, its scripts or its connections. For a hidden window.
void release_rebuildable_memory(WebKitWebView* view);

}  // namespace shell
