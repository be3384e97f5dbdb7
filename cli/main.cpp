// quorvel-convert: the batch converter.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/batch.h"

namespace {

// Started with descriptor 0, 1 or 2 closed (`quorvel-convert ... >&-`, as some schedulers do),
// the first file opened would take its number: the destination would receive the log lines.
// Each closed one is opened on /dev/null before anything else; false when that cannot be done.
bool OpenStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lower ones are open, so the lowest free number is this one.
    int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened != fd) {
      if (opened >= 0) ::close(opened);
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (!OpenStandardDescriptors()) {
    // Standard error may be the one that is missing; then this says nothing, but no file of
    // the run is touched.
    std::fputs("quorvel-convert: cannot open /dev/null for a closed standard stream\n", stderr);
    return quorvel::cli::kExitUsage;
  }
  // A reader that goes away (`quorvel-convert ... | head`) must not end a run half way: the log
  // lines are lost, the conversion goes on.
  std::signal(SIGPIPE, SIG_IGN);
  // Past a file-size limit (`ulimit -f`) a write fails and is reported with its reason: the
  // signal would end the run with no word, and the previous destination is kept either way.
  std::signal(SIGXFSZ, SIG_IGN);
  std::setlocale(LC_ALL, "");
  std::vector<std::string> args(argv + 1, argv + argc);
  return quorvel::cli::RunBatch(args, stdout, stderr);
}
