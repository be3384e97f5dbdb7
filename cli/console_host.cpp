#include "cli/console_host.h"

namespace quorvel::cli {

namespace {

// Progress lines are redrawn at most this often.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

bool IsLineIndex(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

ConsoleHost::ConsoleHost(std::FILE* out, std::FILE* err, bool quiet, bool showProgress)
    : out_(out), err_(err), quiet_(quiet), showProgress_(showProgress) {}

ConsoleHost::~ConsoleHost() { ClearProgress(); }

bool ConsoleHost::Confirm(std::string_view) { return true; }

void ConsoleHost::ShowError(std::string_view message, FocusTarget) {
  ClearProgress();
  std::fprintf(err_, "quorvel-convert: %.*s\n", static_cast<int>(message.size()), message.data());
}

void ConsoleHost::ClearLog() {}

void ConsoleHost::AddLogEntry(std::string_view entry) {
  if (quiet_) return;
  ClearProgress();
  // The log box's CR LF pairs become the terminal's LF.
  std::string text;
  text.reserve(entry.size() + 1);
  for (std::size_t i = 0; i < entry.size(); ++i) {
    if (entry[i] == '\r' && i + 1 < entry.size() && entry[i + 1] == '\n') continue;
    text += entry[i];
  }
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), out_);
}

void ConsoleHost::SetStatus(std::string_view text) {
  if (!showProgress_) return;
  if (text.empty()) {
    ClearProgress();
    return;
  }
  // Line indexes come once a line; only a few of them are drawn.
  if (IsLineIndex(text)) {
    if ((++statusCalls_ & 1023) != 1) return;
    auto now = std::chrono::steady_clock::now();
    if (progressShown_ && now - lastProgress_ < kProgressInterval) return;
    lastProgress_ = now;
  }
  std::fprintf(err_, "\r%.*s\x1b[K", static_cast<int>(text.size()), text.data());
  std::fflush(err_);
  progressShown_ = true;
}

void ConsoleHost::ReportFailure(std::string_view report) {
  ClearProgress();
  std::fflush(out_);
  std::fprintf(err_, "quorvel-convert: %.*s\n", static_cast<int>(report.size()), report.data());
}

void ConsoleHost::ClearProgress() {
  if (!progressShown_) return;
  std::fputs("\r\x1b[K", err_);
  std::fflush(err_);
  progressShown_ = false;
}

}  // namespace quorvel::cli
