/* Starts a program and measures the time until its window first shows content: the window
 * with the given title is mapped and its pixels are no longer one plain colour. The same
 * observer for every program keeps the comparison fair.
 *   first_paint <window title> <timeout ms> <program> [args…]   prints milliseconds
 *
 * A particular screen (the sign-in screen, the main layout) is told apart by its pixels:
 *   first_paint --save FILE …    waits until the window has settled and keeps its pixels in FILE
 *   first_paint --match FILE …   prints the milliseconds until the window looks like FILE
 * "Looks like" allows 1 % of the pixels to differ, so a blinking caret, a focus ring or a status
 * dot that changes colour does not hide a screen that is there.
 */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "../lib/x_window.h"

/* The window's pixels, every second one in both directions. */
typedef struct {
  int width, height;
  size_t count;
  unsigned long *pixels;
} Sample;

static int capture(Display *d, Window w, Sample *out) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || a.width < 8 || a.height < 8) return 0;
  XImage *image = XGetImage(d, w, 0, 0, (unsigned)a.width, (unsigned)a.height, AllPlanes, ZPixmap);
  if (!image) return 0;
  out->width = a.width;
  out->height = a.height;
  out->count = (size_t)((a.width + 1) / 2) * (size_t)((a.height + 1) / 2);
  out->pixels = malloc(out->count * sizeof *out->pixels);
  size_t i = 0;
  for (int y = 0; y < a.height; y += 2)
    for (int x = 0; x < a.width; x += 2) out->pixels[i++] = XGetPixel(image, x, y) & 0xffffff;
  XDestroyImage(image);
  return 1;
}

static size_t differing(const Sample *a, const Sample *b) {
  if (a->width != b->width || a->height != b->height) return (size_t)-1;
  size_t n = 0;
  for (size_t i = 0; i < a->count; i++) n += a->pixels[i] != b->pixels[i];
  return n;
}

static int save_sample(const char *path, const Sample *s) {
  FILE *f = fopen(path, "wb");
  if (!f) return 0;
  fprintf(f, "%d %d\n", s->width, s->height);
  fwrite(s->pixels, sizeof *s->pixels, s->count, f);
  return fclose(f) == 0;
}

static int load_sample(const char *path, Sample *s) {
  FILE *f = fopen(path, "rb");
  if (!f) return 0;
  int ok = fscanf(f, "%d %d", &s->width, &s->height) == 2 && fgetc(f) == '\n';
  if (ok) {
    s->count = (size_t)((s->width + 1) / 2) * (size_t)((s->height + 1) / 2);
    s->pixels = malloc(s->count * sizeof *s->pixels);
    ok = fread(s->pixels, sizeof *s->pixels, s->count, f) == s->count;
  }
  fclose(f);
  return ok;
}

int main(int argc, char **argv) {
  const char *save = NULL;
  Sample reference = {0};
  int matching = 0;
  while (argc >= 3 && (strcmp(argv[1], "--save") == 0 || strcmp(argv[1], "--match") == 0)) {
    if (strcmp(argv[1], "--save") == 0) {
      save = argv[2];
    } else {
      if (!load_sample(argv[2], &reference)) {
        fprintf(stderr, "first_paint: cannot read the reference %s\n", argv[2]);
        return 2;
      }
      matching = 1;
    }
    argc -= 2;
    argv += 2;
  }
  if (argc < 4) {
    fprintf(stderr, "usage: first_paint [--save FILE | --match FILE] <title> <timeout ms> <program> [args…]\n");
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
  Sample last = {0};
  int still = 0;
  size_t closest = (size_t)-1;
  while (now_ms() - start < timeout) {
    Window w = find(d, DefaultRootWindow(d), argv[1], 1);
    if (matching) {
      Sample now = {0};
      if (w && capture(d, w, &now)) {
        size_t off = differing(&now, &reference);
        free(now.pixels);
        if (off < closest) closest = off;
        if (off <= reference.count / 100) {
          result = now_ms() - start;
          break;
        }
      }
    } else if (save) {
      /* Settled: six looks a quarter of a second apart that hardly differ. */
      Sample now = {0};
      if (w && painted(d, w) && capture(d, w, &now)) {
        still = last.pixels && differing(&now, &last) <= now.count / 1000 ? still + 1 : 0;
        free(last.pixels);
        last = now;
        if (still >= 6) {
          if (!save_sample(save, &last)) {
            fprintf(stderr, "first_paint: cannot write %s\n", save);
            break;
          }
          result = now_ms() - start;
          break;
        }
      }
      usleep(250000);
      continue;
    } else if (w && painted(d, w)) {
      result = now_ms() - start;
      break;
    }
    usleep(2000);
  }
  free(last.pixels);
  free(reference.pixels);
  kill(child, SIGTERM);
  waitpid(child, NULL, 0);
  if (result < 0 && matching && closest != (size_t)-1) {
    fprintf(stderr, "first_paint: the window did not look like the reference within %.0f ms "
            "(at best %zu of %zu pixels differed)\n", timeout, closest, reference.count);
    return 1;
  }
  if (result < 0) {
    fprintf(stderr, "first_paint: no content within %.0f ms\n", timeout);
    return 1;
  }
  printf("%.1f\n", result);
  return 0;
}
