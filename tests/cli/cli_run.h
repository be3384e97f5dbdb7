// Running the real quorvel-convert from a test: through the shell with its output caught in
// files, or started directly with the standard streams the test gives it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace quorvel::test {

struct CliResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the converter in `dir` with Japan time and the C locale; arguments are passed quoted.
// `env` is put before the program on the shell's command line (NAME='value' ...).
CliResult RunConvert(const TempDir& dir, const std::vector<std::string>& args,
                     const std::string& env = "");

// Why a test cannot mount a file system in a mount namespace of its own here (only root may);
// empty when it can.
std::string WhyNoPrivateMount(const TempDir& dir);
// Words for RunConvert's `env`: the converter runs in a mount namespace of its own, after the
// shell commands `setup` (run in the test's folder) have mounted what the test needs, and before
// `teardown`; the status is the converter's. Neither may hold a single quote.
std::string InAPrivateMountNamespace(const std::string& setup, const std::string& teardown);
// Commands for it: `folder` becomes a tmpfs of `size` holding what the folder held, and
// afterwards what the tmpfs holds is put back into the folder, for the checks.
std::string TmpfsInPlaceOf(const std::string& folder, const std::string& size);
std::string PutBackFromTmpfs(const std::string& folder);

// A descriptor number for StartConvert: the stream is closed in the converter.
inline constexpr int kClosed = -1;

struct ConvertStart {
  std::vector<std::string> args;
  // The test's descriptors that become the converter's 0, 1, 2 and 3, or kClosed.
  int in = kClosed;
  int out = kClosed;
  int err = kClosed;
  int fd3 = kClosed;
  int blockedSignal = 0;  // blocked in the converter from its start, when not 0
};

// Starts the converter in `dir` with Japan time and the C locale, not waiting for it.
pid_t StartConvert(const TempDir& dir, const ConvertStart& start);
// Waits for a started converter: its exit status, or -1 when it did not exit by itself.
int WaitForExit(pid_t pid);

// A file of tests/data.
std::string Fixture(const std::string& name);
// One raw post line, ended by CR LF.
std::string Post(const std::string& number, const std::string& time = "1000000000");
// A log of posts 1, 3, 5 ... below `end`: every gap is a log line, far more than a pipe or a
// stream's buffer holds.
std::string GappedLog(int end);
// A log of posts 1 to `count`: with many, a result that goes out in several writes.
std::string ConsecutiveLog(int count);

}  // namespace quorvel::test
