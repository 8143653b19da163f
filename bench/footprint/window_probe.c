/* Finds a program's top-level window by its title and acts on it, the same way for every
 * program the footprint benchmark compares.
 *   window_probe painted <title> <timeout ms>   waits until the window is mapped and shows
 *                                               content (more than one plain colour)
 *   window_probe close <title>                  asks the window to close, as a title-bar close
 *                                               button does (WM_DELETE_WINDOW)
 *   window_probe viewable <title>               exits 0 while the window is mapped and viewable
 * Exits 0 on success, 1 when the window is not found in time.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static int ignore_errors(Display *d, XErrorEvent *e) {
  (void)d;
  (void)e;
  return 0;
}

/* The window's title: _NET_WM_NAME (UTF-8, what Chromium sets) or else WM_NAME. */
static int has_title(Display *d, Window w, const char *title) {
  Atom type;
  int format;
  unsigned long n = 0, after;
  unsigned char *value = NULL;
  int same = 0;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False,
                         XInternAtom(d, "UTF8_STRING", False), &type, &format, &n, &after,
                         &value) == Success && value) {
    same = n == strlen(title) && memcmp(value, title, n) == 0;
    XFree(value);
    if (n) return same;
  }
  char *name = NULL;
  if (XFetchName(d, w, &name) && name) {
    same = strcmp(name, title) == 0;
    XFree(name);
  }
  return same;
}

static Window find(Display *d, Window w, const char *title, int viewable_only) {
  {
    int same = has_title(d, w, title);
    XWindowAttributes a;
    if (same && XGetWindowAttributes(d, w, &a) && (!viewable_only || a.map_state == IsViewable))
      return w;
  }
  Window root, parent, *children = NULL;
  unsigned int n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < n && !found; i++) found = find(d, children[i], title, viewable_only);
  if (children) XFree(children);
  return found;
}

static int painted(Display *d, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || a.width < 8 || a.height < 8) return 0;
  XImage *image = XGetImage(d, w, 0, 0, (unsigned)a.width, (unsigned)a.height, AllPlanes, ZPixmap);
  if (!image) return 0;
  unsigned long first = XGetPixel(image, 0, 0);
  int other = 0;
  for (int y = 0; y < a.height && other < 200; y += 2)
    for (int x = 0; x < a.width && other < 200; x += 2)
      if (XGetPixel(image, x, y) != first) other++;
  XDestroyImage(image);
  return other >= 200;
}

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: window_probe painted <title> <timeout ms> | close <title>\n");
    return 2;
  }
  Display *d = XOpenDisplay(NULL);
  if (!d) return 1;
  XSetErrorHandler(ignore_errors);
  if (strcmp(argv[1], "painted") == 0 && argc == 4) {
    const double deadline = now_ms() + atof(argv[3]);
    while (now_ms() < deadline) {
      Window w = find(d, DefaultRootWindow(d), argv[2], 1);
      if (w && painted(d, w)) return 0;
      usleep(20000);
    }
    return 1;
  }
  if (strcmp(argv[1], "viewable") == 0) return find(d, DefaultRootWindow(d), argv[2], 1) ? 0 : 1;
  if (strcmp(argv[1], "close") == 0) {
    Window w = find(d, DefaultRootWindow(d), argv[2], 1);
    if (!w) return 1;
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XSync(d, False);
    return 0;
  }
  return 2;
}
