// Answers GNOME Keyring's unlock prompt as a user at the keyboard would: finds the prompter's
// window on the X server of the test session and types the password and Return into it (XTest).
// Include it last: Xlib defines macros (None, Bool, Status, True, False) that other headers
// use as names; they are undefined again at the end of this header.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace test_support {

struct XDisplayClose {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

// The prompter's top-level window while it is shown, or 0.
inline Window keyring_prompt_window(Display* display) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    return 0;
  }
  for (unsigned i = 0; i < count && !found; ++i) {
    XClassHint hint{};
    if (!XGetClassHint(display, children[i], &hint)) continue;
    XWindowAttributes attributes{};
    if (hint.res_name && std::strcmp(hint.res_name, "gcr-prompter") == 0 &&
        XGetWindowAttributes(display, children[i], &attributes) &&
        attributes.map_state == IsViewable) {
      found = children[i];
    }
    XFree(hint.res_name);
    XFree(hint.res_class);
  }
  XFree(children);
  return found;
}

// Waits up to `bound` for the prompt to be shown, then types `password` and Return into it.
// False when no prompt was shown in that time. `password` holds plain letters and digits.
inline bool answer_keyring_prompt(const std::string& password, std::chrono::milliseconds bound) {
  std::unique_ptr<Display, XDisplayClose> display(XOpenDisplay(nullptr));
  if (!display) return false;
  const auto until = std::chrono::steady_clock::now() + bound;
  Window prompt = 0;
  while (!(prompt = keyring_prompt_window(display.get()))) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The keys go to the window under the pointer when the prompt has not grabbed the keyboard.
  XWindowAttributes attributes{};
  XGetWindowAttributes(display.get(), prompt, &attributes);
  XTestFakeMotionEvent(display.get(), -1, attributes.x + attributes.width / 2,
                       attributes.y + attributes.height / 2, CurrentTime);
  const auto press = [&](KeySym key) {
    const KeyCode code = XKeysymToKeycode(display.get(), key);
    XTestFakeKeyEvent(display.get(), code, 1, CurrentTime);
    XTestFakeKeyEvent(display.get(), code, 0, CurrentTime);
  };
  for (const char c : password) press(XStringToKeysym(std::string(1, c).c_str()));
  press(XK_Return);
  XSync(display.get(), 0);
  return true;
}

}  // namespace test_support

#undef None
#undef Bool
#undef Status
#undef True
#undef False
#undef Success
#undef Always
