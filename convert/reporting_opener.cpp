#include "convert/reporting_opener.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/file_access.h"

namespace quorvel {

namespace {

// The system's words for an error number, in the user's language where the C library has them.
std::string Reason(int error) { return std::system_category().message(error); }

}  // namespace

ReportingOpener::ReportingOpener(ResultOpener& opener, RunHost& host, std::string programFile)
    : opener_(opener), host_(host), programFile_(std::move(programFile)) {}

int ReportingOpener::StartProgram(const std::string& program, const std::string& file) {
  const int error = opener_.StartProgram(program, file);
  if (error != 0)
    host_.AddLogEntry("  プログラム " + program + " を起動できません（" + Reason(error) + "）");
  return error;
}

int ReportingOpener::OpenWithAssociatedProgram(const std::string& file) {
  if (!programFile_.empty()) {
    const int why = NotAFileReason(programFile_);
    host_.AddLogEntry("  プログラム " + programFile_ +
                      " は使えないため、デスクトップの関連付けでオープンします（" +
                      Reason(why != 0 ? why : ENOENT) + "）");
  }
  const int error = opener_.OpenWithAssociatedProgram(file);
  if (error != 0)
    host_.AddLogEntry(std::string("  ") + kDesktopOpener + " を起動できないため、オープンできません（" +
                      Reason(error) + "）");
  return error;
}

}  // namespace quorvel
