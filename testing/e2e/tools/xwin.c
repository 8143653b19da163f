/* A small X11 helper for the end-to-end tests, standing in for a window manager and a user:
 *   xwin state <title>   prints "viewable", "unviewable", "unmapped" or "missing"
 *   xwin close <title>   asks the window to close, as a window manager's close button does
 *                        (WM_PROTOCOLS / WM_DELETE_WINDOW client message)
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <string.h>

static Window find(Display *d, Window w, const char *title) {
  char *name = NULL;
  if (XFetchName(d, w, &name) && name) {
    int same = strcmp(name, title) == 0;
    XFree(name);
    if (same) return w;
  }
  Window root, parent, *children = NULL;
  unsigned int n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < n && !found; i++) found = find(d, children[i], title);
  if (children) XFree(children);
  return found;
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: xwin state|close <title>\n");
    return 2;
  }
  Display *d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "xwin: cannot open the display\n");
    return 1;
  }
  Window w = find(d, DefaultRootWindow(d), argv[2]);
  if (strcmp(argv[1], "state") == 0) {
    if (!w) {
      puts("missing");
    } else {
      XWindowAttributes a;
      XGetWindowAttributes(d, w, &a);
      puts(a.map_state == IsViewable ? "viewable" : a.map_state == IsUnviewable ? "unviewable" : "unmapped");
    }
    return 0;
  }
  if (strcmp(argv[1], "close") == 0) {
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
    XFlush(d);
    return 0;
  }
  return 2;
}
