// The window as the host of a conversion run: its boxes, the log box, the status line. While
// the run works the window takes no input, yet repaints a few times a second with the status
// line and the log box as far as they have got.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "app/pending_log.h"
#include "convert/run_host.h"

class QLineEdit;
class QPlainTextEdit;
class QStatusBar;
class QWidget;

namespace quorvel::app {

class WindowHost : public RunHost {
 public:
  WindowHost(QWidget* window, QPlainTextEdit* log, QStatusBar* status, QLineEdit* source,
             QLineEdit* destination);
  ~WindowHost() override;

  bool Confirm(std::string_view question) override;
  void ShowError(std::string_view message, FocusTarget focus) override;
  void ClearLog() override;
  void AddLogEntry(std::string_view entry) override;
  void SetStatus(std::string_view text) override;
  void SetLineIndex(std::size_t index) override;
  void ReportFailure(std::string_view report) override;

  // Whether a run is working (from the cleared log box to its end or its report).
  bool Running() const { return running_; }
  // Shows what is still pending and gives the window its input back.
  void EndRun();

 private:
  void BeginRun();
  void FlushIfDue();
  void Flush();

  QWidget* window_;
  QPlainTextEdit* log_;
  QStatusBar* status_;
  QLineEdit* source_;
  QLineEdit* destination_;

  bool running_ = false;
  std::unique_ptr<QObject> inputBlocker_;
  PendingLog pending_;  // lines the box does not hold yet
  std::string pendingStatus_;
  // Set when the pending status is a line index, which gets its text only when it is shown.
  std::optional<std::size_t> pendingLineIndex_;
  bool statusPending_ = false;
  std::chrono::steady_clock::time_point lastFlush_{};
  unsigned callsSinceClock_ = 0;
};

// The status line's text; setting the text it shows does nothing.
void SetStatusText(QStatusBar* status, const QString& text);

}  // namespace quorvel::app
