/* Starts a program and measures the time until its window first shows content: the window
 * with the given title is mapped and its pixels are no longer one plain colour. The same
 * observer for every program keeps the comparison fair.
 *   first_paint <window title> <timeout ms> <program> [args…]   prints milliseconds
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static Window find(Display *d, Window w, const char *title) {
  char *name = NULL;
  if (XFetchName(d, w, &name) && name) {
    int same = strcmp(name, title) == 0;
    XFree(name);
    if (same) {
      XWindowAttributes a;
      if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return w;
    }
  }
  Window root, parent, *children = NULL;
  unsigned int n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < n && !found; i++) found = find(d, children[i], title);
  if (children) XFree(children);
  return found;
}

static int ignore_errors(Display *d, XErrorEvent *e) {
  (void)d;
  (void)e;
  return 0;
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

int main(int argc, char **argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: first_paint <title> <timeout ms> <program> [args…]\n");
    return 2;
  }
  Display *d = XOpenDisplay(NULL);
  if (!d) return 1;
  XSetErrorHandler(ignore_errors);
  const double timeout = atof(argv[2]);
  const double start = now_ms();
  pid_t child = fork();
  if (child == 0) {
    execvp(argv[3], argv + 3);
    _exit(127);
  }
  double result = -1;
  while (now_ms() - start < timeout) {
    Window w = find(d, DefaultRootWindow(d), argv[1]);
    if (w && painted(d, w)) {
      result = now_ms() - start;
      break;
    }
    usleep(2000);
  }
  kill(child, SIGTERM);
  waitpid(child, NULL, 0);
  if (result < 0) {
    fprintf(stderr, "first_paint: no content within %.0f ms\n", timeout);
    return 1;
  }
  printf("%.1f\n", result);
  return 0;
}
