// quorvel-convert: the batch converter.
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "convert/date_time.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  quorvel::ComputeTimeBase();
  std::vector<std::string> args(argv + 1, argv + argc);
  return quorvel::cli::RunBatch(args, stdout, stderr);
}
