// What the web view holds and spends while the app sits open all day, mostly hidden in a tray:
// a cache model for a page that is served from memory, memory-pressure limits for the web and
// network processes, compositing without the GPU where GL is only rendered in software, a text
// caret that holds still instead of blinking, and a release of what the engine can rebuild when
// the window is hidden. None of this changes what the page sees; it changes what the engine
// keeps and how often it wakes.
#pragma once

#include <gtk/gtk.h>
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

// The blink time, in milliseconds, that stands for a caret that does not blink: the engine
// turns it off and on once every half of it. GTK's own entries take it too (they wait up to 3/2
// of it, which still fits their int).
inline constexpr int kSteadyCaretBlinkTimeMs = 7 * 24 * 60 * 60 * 1000;

// Gives the text caret of the web views a steady look: `settings` (the ones WebKit reads, the
// default GtkSettings) is set to blink with kSteadyCaretBlinkTimeMs, before the first web view
// starts. A blinking caret in a focused field wakes the engine's processes about 90 times a
// second for as long as the window is shown: every blink is a frame, and after each frame the
// engine's display link goes on ticking at the display's refresh rate for about 0.3 s, each
// tick waking threads of both the program and the web process.
// GTK's own entries stop blinking after the desktop's gtk-cursor-blink-timeout, but WebKitGTK
// (2.50) reads only gtk-cursor-blink and gtk-cursor-blink-time, at the moment a caret starts
// (focus, typing, a click): a longer blink time given to a caret that is already blinking
// leaves it in whichever half it was, half of the time hidden, until the next start; and with
// gtk-cursor-blink off the engine draws a new frame at every display refresh. So the caret
// does not blink at all, and a desktop that asks for no blinking gets the same steady caret.
void give_steady_caret(GtkSettings* settings);

// Lets the engine drop what it can rebuild (cached resources, decoded images, the back-forward
// cache) without touching the loaded page, its scripts or its connections. For a hidden window.
void release_rebuildable_memory(WebKitWebView* view);

}  // namespace shell
