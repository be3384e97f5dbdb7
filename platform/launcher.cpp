#include "platform/launcher.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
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
  pid_t pid = -1;
  int result = searchPath
                   ? ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ)
                   : ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (result != 0) return -1;
  StartedChildren().push_back(pid);
  return pid;
}

SystemResultOpener::~SystemResultOpener() { ReapFinished(); }

void SystemResultOpener::StartProgram(const std::string& program, const std::string& file) {
  StartDetached(program, program, file, false);
}

void SystemResultOpener::OpenWithAssociatedProgram(const std::string& file) {
  StartDetached("xdg-open", "xdg-open", file, true);
}

std::string ExecutablePath() {
  char path[PATH_MAX];
  ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) return {};
  return std::string(path, static_cast<std::size_t>(length));
}

}  // namespace quorvel
