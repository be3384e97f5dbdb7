#include "app/window_host.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextCursor>
#include <QTextDocument>

#include "app/message_boxes.h"
#include "app/path_text.h"
#include "convert/progress.h"
#include "platform/code_page.h"

namespace quorvel::app {

namespace {

// The window is redrawn during a run at most this often.
constexpr auto kRepaintInterval = std::chrono::milliseconds(250);
constexpr unsigned kCallsPerClockReading = 256;

// The run's texts are UTF-8 but for the paths in them, which are the file system's bytes.
QString FromUtf8(std::string_view text) {
  if (IsValidUtf8(text)) return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  return QString::fromStdString(ReadableText(text));
}

// Swallows the user's input to one window; other windows (a box shown meanwhile) keep theirs.
class InputBlocker : public QObject {
 public:
  explicit InputBlocker(QWidget* window) : window_(window) { qApp->installEventFilter(this); }
  ~InputBlocker() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::ContextMenu:
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::Drop:
      case QEvent::InputMethod:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd: {
        auto* widget = qobject_cast<QWidget*>(watched);
        return widget && widget->window() == window_;
      }
      default:
        return false;
    }
  }

 private:
  QWidget* window_;
};

}  // namespace

void SetStatusText(QStatusBar* status, const QString& text) {
  if (status->currentMessage() != text) status->showMessage(text);
}

WindowHost::WindowHost(QWidget* window, QPlainTextEdit* log, QStatusBar* status,
                       QLineEdit* source, QLineEdit* destination)
    : window_(window), log_(log), status_(status), source_(source), destination_(destination) {}

WindowHost::~WindowHost() { EndRun(); }

bool WindowHost::Confirm(std::string_view question) {
  return ShowConfirmation(window_, FromUtf8(question));
}

void WindowHost::ShowError(std::string_view message, FocusTarget focus) {
  ShowErrorBox(window_, FromUtf8(message));
  if (focus == FocusTarget::Source) source_->setFocus(Qt::OtherFocusReason);
  if (focus == FocusTarget::Destination) destination_->setFocus(Qt::OtherFocusReason);
}

void WindowHost::ClearLog() {
  BeginRun();
  pending_.Take();
  log_->clear();
  log_->repaint();
}

void WindowHost::AddLogEntry(std::string_view entry) {
  // Each entry starts a line; its own CR LF pairs make further lines.
  for (std::size_t start = 0;;) {
    std::size_t pair = entry.find("\r\n", start);
    pending_.AddLine(entry.substr(start, pair - start));
    if (pair == std::string_view::npos) break;
    start = pair + 2;
  }
  FlushIfDue();
}

void WindowHost::SetStatus(std::string_view text) {
  pendingStatus_.assign(text);
  pendingLineIndex_.reset();
  statusPending_ = true;
  // The line in hand changes once a line and is shown a few times a second; any other text
  // (the sorting notice, the cleared line) comes before a long step or at the end.
  if (IsLineIndex(text))
    FlushIfDue();
  else
    Flush();
}

void WindowHost::SetLineIndex(std::size_t index) {
  // Once a line, on the thread that the passes' workers wait for: only the number is kept.
  pendingLineIndex_ = index;
  statusPending_ = true;
  FlushIfDue();
}

void WindowHost::ReportFailure(std::string_view report) {
  EndRun();
  ShowFailureReport(window_, FromUtf8(report));
}

void WindowHost::BeginRun() {
  if (running_) return;
  running_ = true;
  inputBlocker_ = std::make_unique<InputBlocker>(window_);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  lastFlush_ = std::chrono::steady_clock::now();
}

void WindowHost::EndRun() {
  if (!running_) return;
  Flush();
  running_ = false;
  inputBlocker_.reset();
  QApplication::restoreOverrideCursor();
}

void WindowHost::FlushIfDue() {
  if (!running_) {
    Flush();
    return;
  }
  // Called once a line: the clock is read only every so many calls, a small part of the
  // repaint interval apart.
  if (++callsSinceClock_ < kCallsPerClockReading) return;
  callsSinceClock_ = 0;
  auto now = std::chrono::steady_clock::now();
  if (now - lastFlush_ >= kRepaintInterval) Flush();
}

void WindowHost::Flush() {
  if (!pending_.Empty()) {
    // The program's own lines are not for the box's undo, which would record every one.
    QTextDocument* document = log_->document();
    const bool undo = document->isUndoRedoEnabled();
    document->setUndoRedoEnabled(false);
    QTextCursor end(document);
    end.movePosition(QTextCursor::End);
    end.insertText(pending_.Take());
    document->setUndoRedoEnabled(undo);
    log_->setTextCursor(end);
    log_->ensureCursorVisible();
  }
  if (statusPending_) {
    if (pendingLineIndex_) pendingStatus_ = std::to_string(*pendingLineIndex_);
    pendingLineIndex_.reset();
    SetStatusText(status_, QString::fromStdString(pendingStatus_));
    statusPending_ = false;
  }
  if (running_) {
    // Paint what changed; the blocker keeps the user's input away meanwhile.
    QApplication::processEvents();
    lastFlush_ = std::chrono::steady_clock::now();
  }
}

}  // namespace quorvel::app
