// What a program started by --open gets from the converter: the default signal actions, and
// none of the caller's pipes and files, so that `$(quorvel-convert --open ...)`, `... | tee` and
// a `while read` loop feeding the converter go on when the converter ends, not when the editor
// is closed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "test_support.h"

namespace {

using quorvel::test::Post;
using quorvel::test::ReadFile;
using quorvel::test::StartConvert;
using quorvel::test::TempDir;
using quorvel::test::WaitForExit;
using quorvel::test::WriteFile;

enum class Streams { Pipes, Files, Terminal };

struct StreamsRow {
  const char* name;
  Streams streams;
};

void PrintTo(const StreamsRow& row, std::ostream* os) { *os << row.name; }

// A stand-in for an editor: it tells its process id on descriptor 3 and closes it, then waits,
// its standard streams as it was given them, until the test opens `release` for writing.
constexpr const char* kEditor =
    "#!/bin/sh\n"
    "echo $$ >&3\n"
    "exec 3>&-\n"
    ": < \"${0%/*}/release\"\n";

// The bits of a signal mask line ("SigIgn:\t0000000000001000") of /proc/PID/status.
unsigned long long MaskOf(const std::string& status, const std::string& name) {
  std::size_t at = status.find("\n" + name + ":\t");
  if (at == std::string::npos) {
    ADD_FAILURE() << "no " << name << " in " << status;
    return ~0ull;
  }
  return std::stoull(status.substr(at + name.size() + 3, 16), nullptr, 16);
}

std::string LinkOf(const std::string& path) {
  char target[PATH_MAX];
  ssize_t length = ::readlink(path.c_str(), target, sizeof target);
  return length < 0 ? std::string("(none)") : std::string(target, static_cast<std::size_t>(length));
}

// Everything up to the end of file.
std::string ReadToEnd(int fd) {
  std::string text;
  char buffer[256];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

// Whether the reading end of a pipe finds its end of file now: no one holds the writing end.
bool NoWriterLeft(int readEnd) {
  ::fcntl(readEnd, F_SETFL, ::fcntl(readEnd, F_GETFL) | O_NONBLOCK);
  char buffer[256];
  ssize_t got;
  while ((got = ::read(readEnd, buffer, sizeof buffer)) > 0) {
  }
  return got == 0;
}

// Whether no one holds the reading end of a pipe any more.
bool NoReaderLeft(int writeEnd) {
  pollfd poll{writeEnd, POLLOUT, 0};
  return ::poll(&poll, 1, 0) == 1 && (poll.revents & POLLERR) != 0;
}

class OpenedProgram : public testing::TestWithParam<StreamsRow> {};

TEST_P(OpenedProgram, GetsDefaultSignalsAndNoneOfTheCallersPipesOrFiles) {
  TempDir dir;
  WriteFile(dir.File("a.log"), Post("1"));
  WriteFile(dir.File("editor.sh"), kEditor);
  std::filesystem::permissions(dir.Path() / "editor.sh", std::filesystem::perms::owner_all);
  ASSERT_EQ(::mkfifo(dir.File("release").c_str(), 0600), 0);

  // The converter's 0, 1, 2, and the test's other ends of them when they are pipes.
  int given[3] = {-1, -1, -1};
  int other[3] = {-1, -1, -1};
  int terminal = -1;
  std::string expected = "/dev/null";
  switch (GetParam().streams) {
    case Streams::Pipes:
      for (int fd = 0; fd < 3; ++fd) {
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        given[fd] = fd == 0 ? ends[0] : ends[1];
        other[fd] = fd == 0 ? ends[1] : ends[0];
      }
      break;
    case Streams::Files:
      WriteFile(dir.File("input.txt"), "");
      given[0] = ::open(dir.File("input.txt").c_str(), O_RDONLY | O_CLOEXEC);
      given[1] = ::open(dir.File("output.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      given[2] = ::open(dir.File("error.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      break;
    case Streams::Terminal:
      terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0)
        GTEST_SKIP() << "no pseudo terminal";
      expected = ::ptsname(terminal);
      for (int& fd : given) fd = ::open(expected.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
      break;
  }
  for (int fd : given) ASSERT_GE(fd, 0);
  int told[2];
  ASSERT_EQ(::pipe2(told, O_CLOEXEC), 0);

  // A signal blocked by the caller, besides the signals that the converter ignores.
  pid_t converter = StartConvert(
      dir, {.args = {"-q", "--open", "--program", dir.File("editor.sh"), "a.log", "a.txt"},
            .in = given[0],
            .out = given[1],
            .err = given[2],
            .fd3 = told[1],
            .blockedSignal = SIGUSR1});
  for (int fd : given) ::close(fd);
  ::close(told[1]);
  EXPECT_EQ(WaitForExit(converter), 0);

  // The editor waits, yet `$(...)` has its end of file and a feeding loop its broken pipe.
  if (GetParam().streams == Streams::Pipes) {
    EXPECT_TRUE(NoReaderLeft(other[0]));
    EXPECT_TRUE(NoWriterLeft(other[1]));
    EXPECT_TRUE(NoWriterLeft(other[2]));
  }

  std::string editorPid = ReadToEnd(told[0]);
  ::close(told[0]);
  if (!editorPid.empty()) {
    const std::string proc = "/proc/" + std::to_string(std::atoi(editorPid.c_str()));
    std::string status = ReadFile(proc + "/status");
    // The converter ignores these two for itself; an ignored signal would outlive the exec.
    for (int ignored : {SIGPIPE, SIGXFSZ})
      EXPECT_EQ(MaskOf(status, "SigIgn") & (1ull << (ignored - 1)), 0u) << strsignal(ignored);
    EXPECT_EQ(MaskOf(status, "SigBlk"), 0u);
    for (int fd = 0; fd < 3; ++fd)
      EXPECT_EQ(LinkOf(proc + "/fd/" + std::to_string(fd)), expected) << "descriptor " << fd;
    // Let it go: it opens `release` for reading and ends.
    int release = ::open(dir.File("release").c_str(), O_WRONLY | O_CLOEXEC);
    ::close(release);
  } else {
    ADD_FAILURE() << "the program was not started";
  }
  for (int fd : other)
    if (fd >= 0) ::close(fd);
  if (terminal >= 0) ::close(terminal);
}

// What could not be started is said in the log, the reason last; the run still converts. The
// desktop's opener is kept out of reach (no PATH), so nothing is started.
TEST(OpenedProgramLog, NamesWhatCouldNotBeStarted) {
  TempDir dir;
  WriteFile(dir.File("a.log"), Post("1"));
  WriteFile(dir.File("notes.txt"), "#!/bin/sh\n");
  ::chmod(dir.File("notes.txt").c_str(), 0644);
  const struct {
    std::string program;
    std::vector<std::string> lines;
  } cases[] = {
      {dir.File("missing"),
       {"  プログラム " + dir.File("missing") +
            " は使えないため、デスクトップの関連付けでオープンします（" + std::strerror(ENOENT) +
            "）",
        std::string("  xdg-open を起動できないため、オープンできません（") + std::strerror(ENOENT) +
            "）"}},
      {dir.File("notes.txt"),
       {"  プログラム " + dir.File("notes.txt") + " を起動できません（" + std::strerror(EACCES) +
        "）"}},
  };
  for (const auto& c : cases) {
    quorvel::test::CliResult result =
        quorvel::test::RunConvert(dir, {"--open", "--program", c.program, "a.log", "a.txt"},
                                  "PATH=/nonexistent");
    EXPECT_EQ(result.status, 0) << result.err;
    std::string expected;
    for (const std::string& line : c.lines) expected += line + "\n";
    EXPECT_NE(result.out.find("\n\n" + expected + "\n変換終了\n"), std::string::npos) << result.out;
    EXPECT_TRUE(ReadFile(dir.File("a.txt")).starts_with("From: ")) << c.program;
    std::filesystem::remove(dir.File("a.txt"));
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, OpenedProgram,
                         testing::Values(StreamsRow{"Pipes", Streams::Pipes},
                                         StreamsRow{"Files", Streams::Files},
                                         StreamsRow{"Terminal", Streams::Terminal}),
                         [](const testing::TestParamInfo<StreamsRow>& param_info) {
                           return std::string(param_info.param.name);
                         });

}  // namespace
