/* What a process tree holds and has spent: the proportional set size (PSS) summed over the
 * process and all its descendants, and the CPU time they have used, dead children that were
 * waited for included, and how often their threads were switched in (each time a thread wakes
 * up). PSS shares each page among the processes that map it, so the sum is the tree's fair share
 * of memory, comparable between programs built from many processes.
 * The anonymous part of the PSS (heaps, stacks, relocated library data) is what the tree itself
 * allocated; the file-backed rest is its share of libraries, which shrinks while other programs
 * on the machine map the same libraries, so it is shown apart.
 *   tree_usage <pid>   prints "<pss kB> <cpu clock ticks> <processes> <context switches> <anonymous pss kB>"
 *   tree_usage --pids <pid>     prints the tree's process ids, one per line
 */
#include <ctype.h>
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

enum { kMaxProcs = 65536 };
static int pids[kMaxProcs], parents[kMaxProcs], count;

/* Reads /proc/<pid>/stat; fields after the command name, which may hold spaces and parens. */
static int read_stat(int pid, int *ppid, unsigned long long *ticks) {
  char path[64], line[4096];
  snprintf(path, sizeof path, "/proc/%d/stat", pid);
  FILE *f = fopen(path, "r");
  if (!f) return 0;
  size_t n = fread(line, 1, sizeof line - 1, f);
  fclose(f);
  line[n] = 0;
  char *p = strrchr(line, ')');
  if (!p) return 0;
  char state;
  unsigned long long utime, stime;
  long long cutime, cstime;
  if (sscanf(p + 2, "%c %d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu %lld %lld", &state, ppid,
             &utime, &stime, &cutime, &cstime) != 6)
    return 0;
  if (ticks) *ticks = utime + stime + (unsigned long long)cutime + (unsigned long long)cstime;
  return 1;
}

/* The process's PSS and its anonymous part, in kB. */
static void pss_kb(int pid, long long *all, long long *anon) {
  char path[64], line[256];
  snprintf(path, sizeof path, "/proc/%d/smaps_rollup", pid);
  FILE *f = fopen(path, "r");
  if (!f) return;
  while (fgets(line, sizeof line, f)) {
    if (strncmp(line, "Pss:", 4) == 0) *all += atoll(line + 4);
    if (strncmp(line, "Pss_Anon:", 9) == 0) *anon += atoll(line + 9);
  }
  fclose(f);
}

/* Context switches of all the process's threads, voluntary (a wait ended) and not. */
static long long switches(int pid) {
  char path[64], line[256];
  snprintf(path, sizeof path, "/proc/%d/task", pid);
  DIR *tasks = opendir(path);
  if (!tasks) return 0;
  long long total = 0;
  struct dirent *e;
  while ((e = readdir(tasks))) {
    if (!isdigit((unsigned char)e->d_name[0])) continue;
    char status[320];
    snprintf(status, sizeof status, "/proc/%d/task/%s/status", pid, e->d_name);
    FILE *f = fopen(status, "r");
    if (!f) continue;
    while (fgets(line, sizeof line, f)) {
      if (strncmp(line, "voluntary_ctxt_switches:", 24) == 0) total += atoll(line + 24);
      if (strncmp(line, "nonvoluntary_ctxt_switches:", 27) == 0) total += atoll(line + 27);
    }
    fclose(f);
  }
  closedir(tasks);
  return total;
}

static int in_tree(int pid, int root) {
  for (int depth = 0; depth < 64 && pid > 1; depth++) {
    if (pid == root) return 1;
    int parent = 0;
    for (int i = 0; i < count; i++)
      if (pids[i] == pid) parent = parents[i];
    pid = parent;
  }
  return pid == root;
}

int main(int argc, char **argv) {
  int list = argc == 3 && strcmp(argv[1], "--pids") == 0;
  if (argc != 2 && !list) {
    fprintf(stderr, "usage: tree_usage [--pids] <pid>\n");
    return 2;
  }
  int root = atoi(argv[argc - 1]);
  DIR *proc = opendir("/proc");
  if (!proc) return 1;
  struct dirent *e;
  while ((e = readdir(proc)) && count < kMaxProcs) {
    if (!isdigit((unsigned char)e->d_name[0])) continue;
    int pid = atoi(e->d_name), ppid = 0;
    if (!read_stat(pid, &ppid, NULL)) continue;
    pids[count] = pid;
    parents[count++] = ppid;
  }
  closedir(proc);
  long long pss = 0, anon = 0, wakeups = 0;
  unsigned long long ticks = 0;
  int members = 0;
  for (int i = 0; i < count; i++) {
    if (!in_tree(pids[i], root)) continue;
    if (list) {
      printf("%d\n", pids[i]);
      continue;
    }
    int ppid;
    unsigned long long t = 0;
    if (!read_stat(pids[i], &ppid, &t)) continue;
    ticks += t;
    pss_kb(pids[i], &pss, &anon);
    wakeups += switches(pids[i]);
    members++;
  }
  if (!list) printf("%lld %llu %d %lld %lld\n", pss, ticks, members, wakeups, anon);
  return 0;
}
