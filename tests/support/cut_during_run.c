/* Loaded into the converter by a test: another program cuts the file QUORVEL_CUT_FILE to
   QUORVEL_CUT_TO bytes (default 1000) while the run works, at the moment QUORVEL_CUT_AT names:
     write:K  at the K-th write to a file (descriptors 0 to 2, the log, do not count): the first
              is the first bytes of a result written ahead, or a web archive's marker file
     fsync    as the first fsync begins: a result whole, before it takes the destination's name
     syncfs   as the first syncfs begins: a web archive whole, before it is exchanged
     pread    as the first pread begins: a log below 1 MB, copied into memory as it is read
   The file is cut once. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

#include "next_function.h"

static void Cut(void) {
  static int done;
  const char* path = getenv("QUORVEL_CUT_FILE");
  const char* to = getenv("QUORVEL_CUT_TO");
  if (done || path == NULL) return;
  done = 1;
  if (truncate(path, to != NULL ? atol(to) : 1000) != 0) abort();
}

static void CutIfAt(const char* point) {
  const char* at = getenv("QUORVEL_CUT_AT");
  if (at != NULL && strcmp(at, point) == 0) Cut();
}

ssize_t write(int fd, const void* bytes, size_t count) {
  static ssize_t (*real)(int, const void*, size_t);
  static long writes;
  if (!real) FindNext(&real, "write");
  const char* at = getenv("QUORVEL_CUT_AT");
  if (fd > 2 && at != NULL && strncmp(at, "write:", 6) == 0 && ++writes == atol(at + 6)) Cut();
  return real(fd, bytes, count);
}

int fsync(int fd) {
  static int (*real)(int);
  if (!real) FindNext(&real, "fsync");
  CutIfAt("fsync");
  return real(fd);
}

int syncfs(int fd) {
  static int (*real)(int);
  if (!real) FindNext(&real, "syncfs");
  CutIfAt("syncfs");
  return real(fd);
}

ssize_t pread(int fd, void* into, size_t count, off_t offset) {
  static ssize_t (*real)(int, void*, size_t, off_t);
  if (!real) FindNext(&real, "pread");
  CutIfAt("pread");
  return real(fd, into, count, offset);
}

ssize_t pread64(int fd, void* into, size_t count, off_t offset) {
  static ssize_t (*real)(int, void*, size_t, off_t);
  if (!real) FindNext(&real, "pread64");
  CutIfAt("pread");
  return real(fd, into, count, offset);
}
