/* A small X11 helper for the end-to-end tests, standing in for a window manager and a user:
 *   xwin state <title>   prints "viewable", "unviewable", "unmapped" or "missing"
 *   xwin close <title>   asks the window to close, as a window manager's close button does
 *                        (WM_PROTOCOLS / WM_DELETE_WINDOW client message)
 *   xwin unfocus <title> takes the keyboard focus from every window, as clicking another
 *                        program's window does; the window stays shown
 *   xwin focus <title>   gives the keyboard focus back to the window
 *   xwin iconic <title>  prints "yes" when a shown window of the title was mapped minimised: it
 *                        asks the window manager to start it iconified (WM_HINTS initial state
 *                        IconicState, _NET_WM_STATE_HIDDEN); "no" otherwise
 *   xwin key <title> <key>  gives the window the focus and presses and releases the key (an X
 *                        keysym name such as Escape) as real keyboard input (XTest)
 *   xwin size <title> W H
 *                        resizes the window to W by H pixels, as dragging its edge does
 *   xwin pointer <title> X Y
 *                        moves the pointer to X, Y of the window, as the mouse does
 *   xwin click <title>   presses and releases the first mouse button where the pointer is
 *   xwin tooltip <title> prints "shown" while a tooltip window is on screen, else "none" (any
 *                        tooltip on the display counts: the test's program is the only one)
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Collects every window with the title (a toolkit may keep more than one X window under a
 * name), up to `max`. */
static int find_all(Display *d, Window w, const char *title, Window *found, int count, int max) {
  char *name = NULL;
  if (XFetchName(d, w, &name) && name) {
    int same = strcmp(name, title) == 0;
    XFree(name);
    if (same && count < max) found[count++] = w;
  }
  Window root, parent, *children = NULL;
  unsigned int n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return count;
  for (unsigned int i = 0; i < n; i++) count = find_all(d, children[i], title, found, count, max);
  if (children) XFree(children);
  return count;
}

/* Whether any viewable window at or below `w` is a tooltip (_NET_WM_WINDOW_TYPE_TOOLTIP). */
static int tooltip_shown(Display *d, Window w, Atom type_atom, Atom tooltip_atom) {
  XWindowAttributes a;
  if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) {
    Atom actual;
    int format;
    unsigned long n = 0, left = 0;
    unsigned char *data = NULL;
    if (XGetWindowProperty(d, w, type_atom, 0, 8, False, XA_ATOM, &actual, &format, &n, &left, &data) ==
            Success &&
        data) {
      int tooltip = 0;
      for (unsigned long i = 0; i < n; i++) tooltip |= ((Atom *)data)[i] == tooltip_atom;
      XFree(data);
      if (tooltip) return 1;
    }
  }
  Window root, parent, *children = NULL;
  unsigned int n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
  int shown = 0;
  for (unsigned int i = 0; i < n && !shown; i++) shown = tooltip_shown(d, children[i], type_atom, tooltip_atom);
  if (children) XFree(children);
  return shown;
}

static int ignore_errors(Display *d, XErrorEvent *e) {
  (void)d;
  (void)e;
  return 0;
}

/* The first viewable window among `windows`, or None. */
static Window first_viewable(Display *d, const Window *windows, int count) {
  for (int i = 0; i < count; i++) {
    XWindowAttributes a;
    if (XGetWindowAttributes(d, windows[i], &a) && a.map_state == IsViewable) return windows[i];
  }
  return None;
}

/* Whether the window's _NET_WM_STATE holds _NET_WM_STATE_HIDDEN. */
static int has_hidden_state(Display *d, Window w) {
  const Atom hidden = XInternAtom(d, "_NET_WM_STATE_HIDDEN", False);
  Atom type;
  int format;
  unsigned long n = 0, after = 0;
  unsigned char *data = NULL;
  int found = 0;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM,
                         &type, &format, &n, &after, &data) == Success && data) {
    const Atom *atoms = (const Atom *)data;
    for (unsigned long i = 0; i < n; i++) found |= atoms[i] == hidden;
    XFree(data);
  }
  return found;
}

int main(int argc, char **argv) {
  const int sized = argc == 5 && (strcmp(argv[1], "size") == 0 || strcmp(argv[1], "pointer") == 0);
  if (argc != 3 && !sized && !(argc == 4 && strcmp(argv[1], "key") == 0)) {
    fprintf(stderr, "usage: xwin state|close|unfocus|focus|iconic|click|tooltip <title> | key <title> <key> | size|pointer <title> A B\n");
    return 2;
  }
  Display *d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "xwin: cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(ignore_errors);
  Window windows[16];
  const int count = find_all(d, DefaultRootWindow(d), argv[2], windows, 0, 16);
  if (strcmp(argv[1], "state") == 0) {
    /* viewable when any window of the title is */
    const char *state = count ? "unmapped" : "missing";
    for (int i = 0; i < count; i++) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(d, windows[i], &a)) continue;
      if (a.map_state == IsViewable) state = "viewable";
    }
    puts(state);
    return 0;
  }
  if (strcmp(argv[1], "close") == 0) {
    if (!count) return 1;
    for (int i = 0; i < count; i++) {
      XEvent e;
      memset(&e, 0, sizeof e);
      e.xclient.type = ClientMessage;
      e.xclient.window = windows[i];
      e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
      e.xclient.format = 32;
      e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
      e.xclient.data.l[1] = CurrentTime;
      XSendEvent(d, windows[i], False, NoEventMask, &e);
    }
    XFlush(d);
    return 0;
  }
  if (strcmp(argv[1], "iconic") == 0) {
    const Window w = first_viewable(d, windows, count);
    XWMHints *hints = w == None ? NULL : XGetWMHints(d, w);
    const int iconic = hints && (hints->flags & StateHint) && hints->initial_state == IconicState &&
                       has_hidden_state(d, w);
    if (hints) XFree(hints);
    puts(iconic ? "yes" : "no");
    return 0;
  }
  if (strcmp(argv[1], "key") == 0) {
    const Window w = first_viewable(d, windows, count);
    const KeySym sym = XStringToKeysym(argv[3]);
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
    if (w == None || !code) return 1;
    XSetInputFocus(d, w, RevertToPointerRoot, CurrentTime);
    XSync(d, False);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XSync(d, False);
    return 0;
  }
  if (strcmp(argv[1], "tooltip") == 0) {
    const Atom type_atom = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
    const Atom tooltip_atom = XInternAtom(d, "_NET_WM_WINDOW_TYPE_TOOLTIP", False);
    puts(tooltip_shown(d, DefaultRootWindow(d), type_atom, tooltip_atom) ? "shown" : "none");
    return 0;
  }
  if (strcmp(argv[1], "click") == 0) {
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
    return 0;
  }
  if (sized) {
    const Window target = first_viewable(d, windows, count);
    if (target == None) return 1;
    const int a = atoi(argv[3]), b = atoi(argv[4]);
    if (strcmp(argv[1], "size") == 0) {
      XResizeWindow(d, target, (unsigned int)a, (unsigned int)b);
    } else {
      int x = 0, y = 0;
      Window child;
      XTranslateCoordinates(d, target, DefaultRootWindow(d), a, b, &x, &y, &child);
      XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime);
    }
    XSync(d, False);
    return 0;
  }
  if (strcmp(argv[1], "unfocus") == 0 || strcmp(argv[1], "focus") == 0) {
    Window target = None;
    if (strcmp(argv[1], "focus") == 0) {
      target = first_viewable(d, windows, count);
      if (target == None) return 1;
    }
    XSetInputFocus(d, target, RevertToPointerRoot, CurrentTime);
    XSync(d, False);
    return 0;
  }
  return 2;
}
