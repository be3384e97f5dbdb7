// Opening a written file: with a program the user named, or with the desktop's choice for it.
// Programs are started directly, never through a shell, and are not waited for.
#pragma once

#include <string>

namespace quorvel {

// Each returns 0 when the program was started (what it does then is not followed up), else the
// system's error number that kept it from starting.
class ResultOpener {
 public:
  virtual ~ResultOpener() = default;
  // Starts `program` with the one argument `file`.
  virtual int StartProgram(const std::string& program, const std::string& file) = 0;
  // Asks the desktop to open `file` with the program associated with its type.
  virtual int OpenWithAssociatedProgram(const std::string& file) = 0;
};

// The desktop's opener of files by their type, looked up on PATH.
inline constexpr const char* kDesktopOpener = "xdg-open";

class SystemResultOpener : public ResultOpener {
 public:
  ~SystemResultOpener() override;
  int StartProgram(const std::string& program, const std::string& file) override;
  int OpenWithAssociatedProgram(const std::string& file) override;
};

// Starts `program` (looked up on PATH when `searchPath`, else taken as a path) with the one
// argument `argument`, without a shell; an argument beginning with "-" is passed as "./-...".
// It gets the default action for SIGPIPE and no blocked signals; of our standard input, output
// and error it keeps only those that are a terminal, the others it gets on /dev/null.
// Returns the process id, or -1 with errno set when it could not be started (the program's
// exec failing included). Finished children of earlier starts are reaped on the way.
int StartDetached(const std::string& program, const std::string& argv0,
                  const std::string& argument, bool searchPath);

// The full path of the running executable.
std::string ExecutablePath();

}  // namespace quorvel
