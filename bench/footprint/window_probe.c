/* Finds a program's top-level window by its title and acts on it, the same way for every
 * program the footprint benchmark compares.
 *   window_probe painted <title> <timeout ms>   waits until the window is mapped and shows
 *                                               content (more than one plain colour)
 *   window_probe close <title>                  asks the window to close, as a title-bar close
 *                                               button does (WM_DELETE_WINDOW)
 *   window_probe viewable <title>               exits 0 while the window is mapped and viewable
 * Exits 0 on success, 1 when the window is not found in time.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "../lib/x_window.h"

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
