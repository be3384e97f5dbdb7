/* Loaded into the converter by a test: what another user who may write the destination's
   folder does at one point of a run, named by QUORVEL_SWAP_AT. A swap renames a folder to its
   name with ".moved" added and puts a symbolic link to QUORVEL_SWAP_VICTIM in its place, once:
     new-folder    a new archive's folder beside, just before it takes the destination's name
     listed:K      the folder from which the K-th file below a folder beside (".NAME.new-*") is
                   about to be removed: between listing a folder and removing what it holds
     descended:K   the K-th folder below a folder beside that is about to be opened without
                   following a link: as the removal descends into it
   Or, in a run over an archive, the folder QUORVEL_SWAP_PATH (an absolute path):
     renamed:K     just before the K-th rename of a hidden file of ours (".NAME.quorvel-...")
                   gives it its name
     unlinked:K    just before the K-th file is unlinked
   Or a folder of someone else's put in the destination's place:
     foreign      as the new archive, or the new files of a run over an archive, are stored on
                  disk (syncfs), the destination renamed away and a folder holding other.txt
                  made in its place
   And another run that writes the same new destination first:
     created       just before a rename or link gives a new destination its name, a file (or,
                   for a folder, a folder holding other.txt) is created under that name */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "next_function.h"

static int swapped;

static int SwapIs(const char* point) {
  const char* at = getenv("QUORVEL_SWAP_AT");
  return at != NULL && strcmp(at, point) == 0;
}

/* Whether the K-th call of `point` ("listed:" or "descended:") is this one. */
static int AtCall(const char* point, long* calls) {
  const char* at = getenv("QUORVEL_SWAP_AT");
  const size_t length = strlen(point);
  return at != NULL && strncmp(at, point, length) == 0 &&
         __atomic_add_fetch(calls, 1, __ATOMIC_SEQ_CST) == atol(at + length);
}

/* Whether the folder of the descriptor is at or below a folder beside a destination. */
static int BelowAFolderBeside(int folder, char* path, size_t size) {
  char self[64];
  snprintf(self, sizeof self, "/proc/self/fd/%d", folder);
  const ssize_t length = readlink(self, path, size - 1);
  if (length < 0) return 0;
  path[length] = '\0';
  return strstr(path, "/.") != NULL && strstr(path, ".new-") != NULL;
}

static void SwapAt(int folder, const char* name) {
  if (__atomic_exchange_n(&swapped, 1, __ATOMIC_SEQ_CST)) return;
  char moved[PATH_MAX];
  snprintf(moved, sizeof moved, "%s.moved", name);
  if (renameat(folder, name, folder, moved) == 0)
    symlinkat(getenv("QUORVEL_SWAP_VICTIM"), folder, name);
}

/* The path of a folder swapped in the place where it is, by its own path. */
static void SwapPath(const char* path) {
  char parent[PATH_MAX];
  snprintf(parent, sizeof parent, "%s", path);
  char* slash = strrchr(parent, '/');
  if (slash == NULL) return;
  *slash = '\0';
  int folder = open(parent, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  SwapAt(folder, slash + 1);
  close(folder);
}

/* A folder holding other.txt, made at `name` in `folder`. */
static void MakeOthersFolder(int folder, const char* name) {
  if (mkdirat(folder, name, 0777) != 0) return;
  int inside = openat(folder, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (inside < 0) return;
  int file = openat(inside, "other.txt", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (file >= 0) {
    (void)!write(file, "another run's archive\n", 22);
    close(file);
  }
  close(inside);
}

static void CreateFirst(int folder, const char* name, int isFolder) {
  if (!SwapIs("created")) return;
  if (isFolder) {
    MakeOthersFolder(folder, name);
    return;
  }
  int file = openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (file >= 0) {
    (void)!write(file, "another run's result\n", 21);
    close(file);
  }
}

/* The folder of the descriptor, by its path, when it holds an archive's marker. */
static int AnArchive(int folder, char* path, size_t size) {
  char self[64];
  snprintf(self, sizeof self, "/proc/self/fd/%d", folder);
  const ssize_t length = readlink(self, path, size - 1);
  if (length < 0) return 0;
  path[length] = '\0';
  return faccessat(folder, ".quorvel-archive", F_OK, AT_SYMLINK_NOFOLLOW) == 0;
}

int syncfs(int fd) {
  static int (*real)(int);
  if (!real) FindNext(&real, "syncfs");
  char path[PATH_MAX];
  if (SwapIs("foreign") && !BelowAFolderBeside(fd, path, sizeof path) &&
      AnArchive(fd, path, sizeof path)) {
    /* PATH is FOLDER/NAME: NAME is the destination. */
    char* slash = strrchr(path, '/');
    if (slash != NULL) {
      *slash = '\0';
      int folder = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (folder >= 0 && !__atomic_exchange_n(&swapped, 1, __ATOMIC_SEQ_CST)) {
        char moved[PATH_MAX];
        snprintf(moved, sizeof moved, "%s.moved", slash + 1);
        if (renameat(folder, slash + 1, folder, moved) == 0) MakeOthersFolder(folder, slash + 1);
      }
      if (folder >= 0) close(folder);
    }
  } else if (SwapIs("foreign") && BelowAFolderBeside(fd, path, sizeof path)) {
    /* PATH is FOLDER/.NAME.new-XXXXXX: NAME is the destination. */
    char* slash = strrchr(path, '/');
    char* suffix = slash != NULL ? strstr(slash, ".new-") : NULL;
    if (suffix != NULL && slash[1] == '.') {
      *suffix = '\0';
      *slash = '\0';
      int folder = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (folder >= 0) {
        char moved[PATH_MAX];
        snprintf(moved, sizeof moved, "%s.moved", slash + 2);
        if (renameat(folder, slash + 2, folder, moved) == 0) MakeOthersFolder(folder, slash + 2);
        close(folder);
      }
    }
  }
  return real(fd);
}

/* Whether `name` is a hidden name of ours: ".NAME.quorvel-" and twelve digits. */
static int HiddenOfOurs(const char* name) {
  const char* mark = strstr(name, ".quorvel-");
  return name[0] == '.' && mark != NULL && strlen(mark) == 9 + 12;
}

static long renamed;

static void SwapThePathAt(const char* point, long* calls) {
  const char* path = getenv("QUORVEL_SWAP_PATH");
  if (path != NULL && AtCall(point, calls)) SwapPath(path);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
  static int (*real)(int, const char*, int, const char*);
  if (!real) FindNext(&real, "renameat");
  if (HiddenOfOurs(from)) SwapThePathAt("renamed:", &renamed);
  return real(fromFolder, from, toFolder, to);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
  static int (*real)(int, const char*, int, const char*, unsigned);
  if (!real) FindNext(&real, "renameat2");
  if (HiddenOfOurs(from)) SwapThePathAt("renamed:", &renamed);
  /* A new archive's folder beside, about to take the destination's name. */
  const int newArchive = from[0] == '.' && strstr(from, ".new-") != NULL;
  if (newArchive && SwapIs("new-folder")) SwapAt(fromFolder, from);
  if (flags & RENAME_NOREPLACE) {
    struct stat info;
    CreateFirst(toFolder, to, fstatat(fromFolder, from, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                                  S_ISDIR(info.st_mode));
  }
  return real(fromFolder, from, toFolder, to, flags);
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
  static int (*real)(int, const char*, int, const char*, int);
  if (!real) FindNext(&real, "linkat");
  /* Only the link that names a new destination: a temporary name starts with a dot. */
  if (to[0] != '.') CreateFirst(toFolder, to, 0);
  return real(fromFolder, from, toFolder, to, flags);
}

int unlinkat(int folder, const char* name, int flags) {
  static int (*real)(int, const char*, int);
  static long calls, unlinked;
  if (!real) FindNext(&real, "unlinkat");
  if (!(flags & AT_REMOVEDIR)) SwapThePathAt("unlinked:", &unlinked);
  char path[PATH_MAX];
  if (!(flags & AT_REMOVEDIR) && BelowAFolderBeside(folder, path, sizeof path) &&
      AtCall("listed:", &calls))
    SwapPath(path);
  return real(folder, name, flags);
}

static int OpenAt(const char* function, int folder, const char* name, int flags, va_list rest) {
  static long calls;
  mode_t mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(rest, int)
                                                                       : 0;
  char path[PATH_MAX];
  if ((flags & O_DIRECTORY) && (flags & O_NOFOLLOW) && folder != AT_FDCWD &&
      BelowAFolderBeside(folder, path, sizeof path) && AtCall("descended:", &calls))
    SwapAt(folder, name);
  int (*real)(int, const char*, int, ...);
  FindNext(&real, function);
  return real(folder, name, flags, mode);
}

int openat(int folder, const char* name, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  int fd = OpenAt("openat", folder, name, flags, rest);
  va_end(rest);
  return fd;
}

int openat64(int folder, const char* name, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  int fd = OpenAt("openat64", folder, name, flags, rest);
  va_end(rest);
  return fd;
}
