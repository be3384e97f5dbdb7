#include "platform/launcher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <vector>

extern char** environ;

namespace quorvel {

namespace {

std::vector<pid_t>& StartedChildren() {
  static std::vector<pid_t> children;
  return children;
}

void ReapFinished() {
  auto& children = StartedChildren();
  for (auto it = children.begin(); it != children.end();) {
    if (::waitpid(*it, nullptr, WNOHANG) != 0)
      it = children.erase(it);
    else
      ++it;
  }
}

}  // namespace

int StartDetached(const std::string& program, const std::string& argv0,
                  const std::string& argument, bool searchPath) {
  ReapFinished();
  std::string first = argv0;
  // A file name that begins with "-" would be read as an option.
  std::string second = argument.starts_with('-') ? "./" + argument : argument;
  char* argv[] = {first.data(), second.data(), nullptr};

  // The batch converter ignores SIGPIPE for itself, both programs SIGXFSZ, and whoever started
  // us may have blocked signals: the program gets their default actions and no blocked signal.
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  sigemptyset(&none);
  ::posix_spawnattr_setsigdefault(&attributes, &defaults);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  // A program that outlives us must not hold our pipes: `$(quorvel-convert --open ...)` and
  // `... | tee` would wait until the editor is closed, and an editor reading the input of a
  // `while read` loop around us would take its lines. A terminal it keeps, for an editor that
  // runs in one.
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd) {
    if (::isatty(fd) != 1)
      ::posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                         0);
  }

  pid_t pid = -1;
  int result = searchPath
                   ? ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv, environ)
                   : ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  if (result != 0) {
    errno = result;
    return -1;
  }
  StartedChildren().push_back(pid);
  return pid;
}

SystemResultOpener::~SystemResultOpener() { ReapFinished(); }

int SystemResultOpener::StartProgram(const std::string& program, const std::string& file) {
  return StartDetached(program, program, file, false) < 0 ? errno : 0;
}

int SystemResultOpener::OpenWithAssociatedProgram(const std::string& file) {
  return StartDetached(kDesktopOpener, kDesktopOpener, file, true) < 0 ? errno : 0;
}

std::string ExecutablePath() {
  char path[PATH_MAX];
  ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) return {};
  return std::string(path, static_cast<std::size_t>(length));
}

}  // namespace quorvel
