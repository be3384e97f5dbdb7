/* Loaded into the converter by a test: the converter is killed (SIGKILL, which nothing can catch)
   at one point of its save, named by QUORVEL_KILL_AT:
     write:K  at the K-th write to a file (descriptors 0 to 2, the log, do not count)
     unlink:K at the K-th unlink or unlinkat of a file (a file being removed)
     fsync    as the first fsync begins
     link     as the first linkat begins (an unnamed new file getting a name)
     rename   as the first rename begins
     rename:K as the K-th rename begins
     syncfs   as the first syncfs begins (a web archive's new files stored on disk)
   With QUORVEL_NO_TMPFILE set, opening an unnamed file fails as on a file system without
   O_TMPFILE, so that the named temporary file is used instead. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

#include "next_function.h"

static void KillIfAt(const char* point) {
  const char* at = getenv("QUORVEL_KILL_AT");
  if (at != NULL && strcmp(at, point) == 0) raise(SIGKILL);
}

/* `point` is "write:", "unlink:" or "rename:"; `calls` counts the calls of that function. */
static void KillIfAtCall(const char* point, long* calls) {
  const char* at = getenv("QUORVEL_KILL_AT");
  const size_t length = strlen(point);
  if (at != NULL && strncmp(at, point, length) == 0 &&
      __atomic_add_fetch(calls, 1, __ATOMIC_RELAXED) == atol(at + length))
    raise(SIGKILL);
}

ssize_t write(int fd, const void* bytes, size_t count) {
  static ssize_t (*real)(int, const void*, size_t);
  static long writes;
  if (!real) FindNext(&real, "write");
  if (fd > 2) KillIfAtCall("write:", &writes);
  return real(fd, bytes, count);
}

/* By path or relative to a folder's descriptor: a removal of a file, not of a folder. */
static long unlinks;

int unlink(const char* path) {
  static int (*real)(const char*);
  if (!real) FindNext(&real, "unlink");
  KillIfAtCall("unlink:", &unlinks);
  return real(path);
}

int unlinkat(int folder, const char* path, int flags) {
  static int (*real)(int, const char*, int);
  if (!real) FindNext(&real, "unlinkat");
  if (!(flags & AT_REMOVEDIR)) KillIfAtCall("unlink:", &unlinks);
  return real(folder, path, flags);
}

int fsync(int fd) {
  static int (*real)(int);
  if (!real) FindNext(&real, "fsync");
  KillIfAt("fsync");
  return real(fd);
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
  static int (*real)(int, const char*, int, const char*, int);
  if (!real) FindNext(&real, "linkat");
  KillIfAt("link");
  return real(fromFolder, from, toFolder, to, flags);
}

int syncfs(int fd) {
  static int (*real)(int);
  if (!real) FindNext(&real, "syncfs");
  KillIfAt("syncfs");
  return real(fd);
}

/* Every way of renaming counts. */
static long renames;

static void KillIfAtRename(void) {
  KillIfAt("rename");
  KillIfAtCall("rename:", &renames);
}

int rename(const char* from, const char* to) {
  static int (*real)(const char*, const char*);
  if (!real) FindNext(&real, "rename");
  KillIfAtRename();
  return real(from, to);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
  static int (*real)(int, const char*, int, const char*);
  if (!real) FindNext(&real, "renameat");
  KillIfAtRename();
  return real(fromFolder, from, toFolder, to);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
  static int (*real)(int, const char*, int, const char*, unsigned);
  if (!real) FindNext(&real, "renameat2");
  KillIfAtRename();
  return real(fromFolder, from, toFolder, to, flags);
}

static int OpenAt(const char* name, int folder, const char* path, int flags, va_list rest) {
  int takesMode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
  mode_t mode = takesMode ? (mode_t)va_arg(rest, int) : 0;
  if ((flags & O_TMPFILE) == O_TMPFILE && getenv("QUORVEL_NO_TMPFILE") != NULL) {
    errno = EOPNOTSUPP;
    return -1;
  }
  int (*real)(int, const char*, int, ...);
  FindNext(&real, name);
  return real(folder, path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  int fd = OpenAt("openat", folder, path, flags, rest);
  va_end(rest);
  return fd;
}

int openat64(int folder, const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  int fd = OpenAt("openat64", folder, path, flags, rest);
  va_end(rest);
  return fd;
}
