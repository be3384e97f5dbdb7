// What the window tests share: a window made on a settings file in a temporary folder, the
// modal boxes answered as they appear, and stand-ins for the file dialog and the opening of
// results.
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/file_selection.h"
#include "app/unit_main.h"
#include "platform/launcher.h"
#include "test_support.h"

namespace quorvel::test {

// A modal message box as it was shown.
struct SeenBox {
  QString title;
  QString text;
  QStringList buttons;  // in the order shown
  QString defaultButton;
  QString escapeButton;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Answers the modal boxes that appear, in order: each answer is the text of the button to click
// with the mouse, or "<Escape>" / "<Return>" for a key press. A box with no answer left is
// recorded and closed with Escape, and counted as unexpected.
class BoxAnswerer : public QObject {
 public:
  BoxAnswerer();
  void Answer(const QString& answer) { answers_.push_back(answer); }
  const std::vector<SeenBox>& Seen() const { return seen_; }
  int Unexpected() const { return unexpected_; }
  void Clear() {
    seen_.clear();
    answers_.clear();
    unexpected_ = 0;
  }

 private:
  void Poll();
  QTimer timer_;
  std::deque<QString> answers_;
  std::vector<SeenBox> seen_;
  int unexpected_ = 0;
};

// Gives the answers queued, one per opening, and records what each opening was given.
class AnsweringFileDialog : public app::FileDialog {
 public:
  struct Opening {
    QString initialDir;
    QString fileName;
  };
  std::optional<QString> Choose(QWidget* owner, const QString& initialDir,
                                const QString& fileName) override;
  void Answer(std::optional<QString> chosen) { answers_.push_back(std::move(chosen)); }
  std::vector<Opening> openings;

 private:
  std::deque<std::optional<QString>> answers_;
};

// Records what would have been started; `during` runs inside the call, while the run that
// opens the result is still working. The desktop's program is never started; a named program
// is, when `startPrograms` is set, for tests whose programs the system refuses to start.
class RecordingOpener : public ResultOpener {
 public:
  int StartProgram(const std::string& program, const std::string& file) override {
    calls.push_back("program:" + program + " " + file);
    if (during) during();
    return startPrograms ? SystemResultOpener().StartProgram(program, file) : 0;
  }
  int OpenWithAssociatedProgram(const std::string& file) override {
    calls.push_back("associated:" + file);
    if (during) during();
    return associatedError;
  }
  std::vector<std::string> calls;
  std::function<void()> during;
  bool startPrograms = false;
  int associatedError = 0;  // what the desktop's opener answers
};

// A window on a settings file in a fresh temporary folder.
class WindowUnderTest {
 public:
  // `settings`: the settings file's text, or nothing for no file.
  explicit WindowUnderTest(std::optional<std::string> settings = std::nullopt,
                           bool show = true);
  ~WindowUnderTest();

  app::TFormMain& Form() { return *form_; }
  app::TFormMain* operator->() { return form_.get(); }
  const std::string& SettingsPath() const { return settingsPath_; }
  std::string File(std::string_view name) const { return dir_.File(name); }
  const TempDir& Dir() const { return dir_; }

  // Closes the window as the close box does; true when it closed.
  bool Close();

  BoxAnswerer boxes;
  AnsweringFileDialog dialog;
  RecordingOpener opener;

 private:
  TempDir dir_;
  std::string settingsPath_;
  std::unique_ptr<app::TFormMain> form_;
};

// The settings a table row starts from: "[Common]" and these lines; nothing for "" (no file).
std::optional<std::string> SettingsOf(const QString& lines);
// The object name of the control that has the keyboard focus, "<none>" when none has.
QString FocusName();
// The window's control of this object name.
QWidget* Named(WindowUnderTest& window, const QString& name);

// Chooses the result's code page with the keyboard, as a person does: Alt+K, then Home and Down
// to the item (0: the log's own).
void ChooseOutputEncoding(WindowUnderTest& window, int item);

// The log box's text with its line breaks as "\n".
QString LogText(app::TFormMain& form);

// Sets TZ to Japan's standard time for the whole test program.
void UseJapanTime();

}  // namespace quorvel::test
