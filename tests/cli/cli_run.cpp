/*
 * Starts the converter executable for tests in two ways and builds the logs they feed it. The
 * shell way quotes the arguments into one command line, waits, and reads both outputs back from
 * files in the test's folder; the mount helpers only produce shell text that goes in front of the
 * program there. The direct way forks, hands over chosen descriptors and returns at once, so the
 * caller has to collect the child afterwards. Generated logs are built from one post helper, so
 * their lines differ only in number and time.
 */
#include "cli/cli_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>

extern char** environ;

namespace quorvel::test {

namespace {

// The file's bytes, or nothing when it is not there.
std::string ReadIfThere(const std::string& path) {
  return std::filesystem::exists(path) ? ReadFile(path) : std::string();
}

}  // namespace

std::string WhyNoPrivateMount(const TempDir& dir) {
  if (::geteuid() != 0) return "only root may mount a file system";
  // The mount lives in the namespace of this one shell and goes when that shell ends.
  const std::string probe = "unshare -m sh -c 'mount -t tmpfs -o size=64k quorvel-test \"" +
                            dir.Path().string() + "\"' 2>/dev/null";
  if (std::system(probe.c_str()) != 0) return "cannot mount a file system here";
  return {};
}

std::string InAPrivateMountNamespace(const std::string& setup, const std::string& teardown) {
  // The program and its arguments follow the closing quote, so the inner shell sees them as $0 and
  // $@. The status is kept in s because the teardown's commands would replace it; when the setup
  // fails, the program is skipped and s holds the setup's status.
  return " unshare -m sh -c '" + setup + " && \"$0\" \"$@\"; s=$?; " + teardown + "; exit $s'";
}

std::string TmpfsInPlaceOf(const std::string& folder, const std::string& size) {
  // The mount hides what the folder held, so the copy has to be made first.
  return "cp -a " + folder + " .before && mount -t tmpfs -o size=" + size + " quorvel-test " +
         folder + " && cp -a .before/. " + folder + "/ && rm -rf .before";
}

std::string PutBackFromTmpfs(const std::string& folder) {
  return "cp -a " + folder + " .after && umount " + folder + " && rm -rf " + folder +
         " && mv .after " + folder;
}

CliResult RunConvert(const TempDir& dir, const std::vector<std::string>& args,
                     const std::string& env) {
  std::string command = "cd '" + dir.Path().string() + "' && env LC_ALL=C TZ=JST-9 " + env + " '" +
                        QUORVEL_CONVERT_EXE + "'";
  for (const std::string& arg : args) command += " '" + arg + "'";
  command += " >stdout.txt 2>stderr.txt </dev/null";
  int raw = std::system(command.c_str());
  CliResult result;
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  result.out = ReadIfThere(dir.File("stdout.txt"));
  result.err = ReadIfThere(dir.File("stderr.txt"));
  return result;
}

pid_t StartConvert(const TempDir& dir, const ConvertStart& start) {
  // Everything the child needs is made before the fork: after it, only calls that are safe in
  // the child of a process with threads.
  std::string folder = dir.Path().string();
  std::string program = QUORVEL_CONVERT_EXE;
  std::vector<std::string> words = {program};
  words.insert(words.end(), start.args.begin(), start.args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of words, which must not change or grow before execve.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> settings = {"LC_ALL=C", "TZ=JST-9"};
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "LC_ALL=", 7) != 0 && std::strncmp(*entry, "TZ=", 3) != 0)
      settings.push_back(*entry);
  }
  std::vector<char*> envp;
  for (std::string& setting : settings) envp.push_back(setting.data());
  envp.push_back(nullptr);
  const int wanted[4] = {start.in, start.out, start.err, start.fd3};

  pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (::chdir(folder.c_str()) != 0) ::_exit(127);
  // Moved out of the way first, so that giving one cannot close another.
  int moved[4];
  // Copies start at 20, clear of the targets 0 to 3. With in = 5 and out = 0, a direct dup2 of 5
  // onto 0 would destroy the stream meant for 1. The copies close at execve; what dup2 makes stays
  // open.
  for (int fd = 0; fd < 4; ++fd) {
    moved[fd] = wanted[fd] == kClosed ? kClosed : ::fcntl(wanted[fd], F_DUPFD_CLOEXEC, 20);
    if (wanted[fd] != kClosed && moved[fd] < 0) ::_exit(127);
  }
  for (int fd = 0; fd < 4; ++fd) {
    if (moved[fd] == kClosed)
      ::close(fd);
    else if (::dup2(moved[fd], fd) < 0)
      ::_exit(127);
  }
  if (start.blockedSignal != 0) {
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, start.blockedSignal);
    ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
  }
  ::execve(program.c_str(), argv.data(), envp.data());
  ::_exit(127);
}

int WaitForExit(pid_t pid) {
  // A failed fork gives -1, which waitpid would take as any child.
  if (pid < 0) return -1;
  int raw = 0;
  while (::waitpid(pid, &raw, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

std::string Fixture(const std::string& name) {
  return ReadFile(std::string(QUORVEL_TEST_DATA) + "/" + name);
}

std::string Post(const std::string& number, const std::string& time) {
  return number + "<>0<><>subject<>e@x<>u.x<>name<><>body<>" + time +
         "<>pw<>192.0.2.1<><><><><>\r\n";
}

std::string ConsecutiveLog(int count) {
  std::string log;
  for (int n = 1; n <= count; ++n) log += Post(std::to_string(n));
  return log;
}

std::string GappedLog(int end) {
  std::string log;
  for (int n = 1; n < end; n += 2) log += Post(std::to_string(n));
  return log;
}

}  // namespace quorvel::test
