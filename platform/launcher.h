// Opening a written file: with a program the user named, or with the desktop's choice for it.
// Programs are started directly, never through a shell, and are not waited for.
#pragma once

#include <string>

namespace quorvel {

class ResultOpener {
 public:
  virtual ~ResultOpener() = default;
  // Starts `program` with the one argument `file`.
  virtual void StartProgram(const std::string& program, const std::string& file) = 0;
  // Asks the desktop to open `file` with the program associated with its type.
  virtual void OpenWithAssociatedProgram(const std::string& file) = 0;
};

class SystemResultOpener : public ResultOpener {
 public:
  ~SystemResultOpener() override;
  void StartProgram(const std::string& program, const std::string& file) override;
  void OpenWithAssociatedProgram(const std::string& file) override;
};

// Starts `program` (looked up on PATH when `searchPath`, else taken as a path) with the one
// argument `argument`, without a shell; an argument beginning with "-" is passed as "./-...".
// It gets the default action for SIGPIPE and no blocked signals; of our standard input, output
// and error it keeps only those that are a terminal, the others it gets on /dev/null.
// Returns the process id, or -1 when it could not be started. Finished children of earlier
// starts are reaped on the way.
int StartDetached(const std::string& program, const std::string& argv0,
                  const std::string& argument, bool searchPath);

// The full path of the running executable.
std::string ExecutablePath();

}  // namespace quorvel
