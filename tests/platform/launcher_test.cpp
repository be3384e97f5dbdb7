// Why a program or a path cannot be used: the system's error numbers that the log names.
#include "platform/launcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/file_access.h"
#include "test_support.h"

namespace quorvel {
namespace {

using test::TempDir;
using test::WriteFile;

// The folder holds a script that may not be run, a script whose interpreter is missing, a
// script that runs and ends at once, and a folder.
class ProgramFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_.File("not-executable"), "#!/bin/sh\n");
    ::chmod(dir_.File("not-executable").c_str(), 0644);
    WriteFile(dir_.File("no-interpreter"), "#!/no/such/interpreter\n");
    ::chmod(dir_.File("no-interpreter").c_str(), 0755);
    WriteFile(dir_.File("runs"), "#!/bin/sh\nexit 0\n");
    ::chmod(dir_.File("runs").c_str(), 0755);
    std::filesystem::create_directory(dir_.File("folder"));
    WriteFile(dir_.File("result.txt"), "text\r\n");
  }
  TempDir dir_;
};

TEST_F(ProgramFolder, StartProgramTellsWhyNothingStarted) {
  const struct {
    const char* program;
    int error;
  } cases[] = {
      {"not-executable", EACCES}, {"no-interpreter", ENOENT}, {"folder", EACCES},
      {"missing", ENOENT},        {"runs", 0},
  };
  SystemResultOpener opener;
  for (const auto& c : cases)
    EXPECT_EQ(opener.StartProgram(dir_.File(c.program), dir_.File("result.txt")), c.error)
        << c.program;
}

TEST_F(ProgramFolder, NotAFileReason) {
  const struct {
    std::string path;
    int error;
  } cases[] = {
      {dir_.File("runs"), 0},
      {dir_.File("not-executable"), 0},
      {dir_.File("folder"), EISDIR},
      {dir_.File("missing"), ENOENT},
      {dir_.File("runs/below"), ENOTDIR},
      {"", ENOENT},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NotAFileReason(c.path), c.error) << c.path;
    EXPECT_EQ(IsExistingFile(c.path), c.error == 0) << c.path;
  }
}

}  // namespace
}  // namespace quorvel
