#include "cli/console_host.h"

#include <cerrno>

#include "convert/progress.h"

namespace quorvel::cli {

namespace {

// Progress lines are redrawn at most this often.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

// The text with C0 controls (but LF and TAB), DEL and C1 controls replaced by U+FFFD.
std::string WithoutControls(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool c1 = byte == 0xC2 && i + 1 < text.size() &&
                    static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if ((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7F || c1) {
      shown += "\xEF\xBF\xBD";
      if (c1) ++i;
    } else {
      shown += text[i];
    }
  }
  return shown;
}

}  // namespace

ConsoleHost::ConsoleHost(std::FILE* out, std::FILE* err, bool quiet, bool showProgress,
                         bool outIsTerminal)
    : out_(out),
      err_(err),
      quiet_(quiet),
      showProgress_(showProgress),
      outIsTerminal_(outIsTerminal) {}

void ConsoleHost::Print(std::FILE* stream, bool terminal, std::string_view text) {
  std::string shown = terminal ? WithoutControls(text) : std::string(text);
  std::fwrite(shown.data(), 1, shown.size(), stream);
  if (stream == out_) NoteOutputError();
}

void ConsoleHost::FlushOutput() {
  std::fflush(out_);
  NoteOutputError();
}

// The stream keeps only that an error happened, and drops the lines it could not write: the
// reason is taken while errno still holds it.
void ConsoleHost::NoteOutputError() {
  if (outputError_ == 0 && std::ferror(out_)) outputError_ = errno != 0 ? errno : EIO;
}

int ConsoleHost::FinishOutput() {
  FlushOutput();
  return outputError_;
}

ConsoleHost::~ConsoleHost() { ClearProgress(); }

bool ConsoleHost::Confirm(std::string_view) { return true; }

void ConsoleHost::ShowError(std::string_view message, FocusTarget) {
  ClearProgress();
  FlushOutput();  // the log lines before it come first
  Print(err_, showProgress_, "quorvel-convert: " + std::string(message) + "\n");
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
  Print(out_, outIsTerminal_, text);
}

void ConsoleHost::SetStatus(std::string_view text) {
  if (!showProgress_) return;
  if (text.empty()) {
    ClearProgress();
    return;
  }
  if (IsLineIndex(text) && !LineIndexDue()) return;
  ShowProgress(text);
}

void ConsoleHost::SetLineIndex(std::size_t index) {
  if (!showProgress_ || !LineIndexDue()) return;
  ShowProgress(std::to_string(index));
}

bool ConsoleHost::LineIndexDue() {
  // Line indexes come once a line; only a few of them are drawn.
  if ((++statusCalls_ & 1023) != 1) return false;
  auto now = std::chrono::steady_clock::now();
  if (progressShown_ && now - lastProgress_ < kProgressInterval) return false;
  lastProgress_ = now;
  return true;
}

void ConsoleHost::ShowProgress(std::string_view text) {
  std::fprintf(err_, "\r%.*s\x1b[K", static_cast<int>(text.size()), text.data());
  std::fflush(err_);
  progressShown_ = true;
}

void ConsoleHost::ReportFailure(std::string_view report) {
  ClearProgress();
  FlushOutput();
  Print(err_, showProgress_, "quorvel-convert: " + std::string(report) + "\n");
}

void ConsoleHost::ClearProgress() {
  if (!progressShown_) return;
  std::fputs("\r\x1b[K", err_);
  std::fflush(err_);
  progressShown_ = false;
}

}  // namespace quorvel::cli
