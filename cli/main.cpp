// quorvel-convert: the batch converter.
#include <clocale>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "convert/date_time.h"

int main(int argc, char** argv) {
  // A reader that goes away (`quorvel-convert ... | head`) must not end a run half way: the log
  // lines are lost, the conversion goes on.
  std::signal(SIGPIPE, SIG_IGN);
  std::setlocale(LC_ALL, "");
  quorvel::ComputeTimeBase();
  std::vector<std::string> args(argv + 1, argv + argc);
  return quorvel::cli::RunBatch(args, stdout, stderr);
}
