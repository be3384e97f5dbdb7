/* Loaded into the converter by a test: the process is killed (SIGKILL, which nothing can catch)
   when it is about to create its file number QUORVEL_KILL_AT_CREATE with O_CREAT | O_EXCL, as
   when a run is killed half way through writing many new files. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <unistd.h>

typedef int (*OpenFunction)(const char*, int, ...);

static atomic_long created;

static void KillWhenDue(int flags) {
  if ((flags & (O_CREAT | O_EXCL)) != (O_CREAT | O_EXCL)) return;
  const char* due = getenv("QUORVEL_KILL_AT_CREATE");
  if (due != NULL && atomic_fetch_add(&created, 1) + 1 == atol(due)) kill(getpid(), SIGKILL);
}

static mode_t ModeOf(int flags, va_list rest) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(rest, int) : 0;
}

int open(const char* path, int flags, ...) {
  static OpenFunction real;
  if (!real) real = (OpenFunction)dlsym(RTLD_NEXT, "open");
  va_list rest;
  va_start(rest, flags);
  mode_t mode = ModeOf(flags, rest);
  va_end(rest);
  KillWhenDue(flags);
  return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  static OpenFunction real;
  if (!real) real = (OpenFunction)dlsym(RTLD_NEXT, "open64");
  va_list rest;
  va_start(rest, flags);
  mode_t mode = ModeOf(flags, rest);
  va_end(rest);
  KillWhenDue(flags);
  return real(path, flags, mode);
}
