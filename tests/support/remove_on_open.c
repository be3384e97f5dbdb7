/* Loaded into the converter by a test: the file named by QUORVEL_REMOVE_ON_OPEN is removed just
   before the converter opens it, as if another process removed it after the run had found it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "next_function.h"

typedef int (*OpenFunction)(const char*, int, ...);

static void RemoveIfNamed(const char* path) {
  const char* doomed = getenv("QUORVEL_REMOVE_ON_OPEN");
  if (doomed != NULL && path != NULL && strcmp(path, doomed) == 0) unlink(path);
}

static mode_t ModeOf(int flags, va_list rest) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(rest, int) : 0;
}

int open(const char* path, int flags, ...) {
  static OpenFunction real;
  if (!real) FindNext(&real, "open");
  va_list rest;
  va_start(rest, flags);
  mode_t mode = ModeOf(flags, rest);
  va_end(rest);
  RemoveIfNamed(path);
  return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  static OpenFunction real;
  if (!real) FindNext(&real, "open64");
  va_list rest;
  va_start(rest, flags);
  mode_t mode = ModeOf(flags, rest);
  va_end(rest);
  RemoveIfNamed(path);
  return real(path, flags, mode);
}
