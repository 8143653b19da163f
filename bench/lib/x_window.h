/* Finding a program's top-level window under X and telling whether it shows content, shared by
 * the benchmarks that watch windows (bench/startup, bench/footprint).
 * Functions are static: each benchmark is one C file that includes this header once. */
#ifndef BENCH_X_WINDOW_H
#define BENCH_X_WINDOW_H

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <string.h>
#include <time.h>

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

/* Content has appeared when the window's pixels hold more than a few colours. */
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

#endif
