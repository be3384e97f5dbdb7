// The program's one window: its controls with their form values, the rules that keep them
// consistent, and the handlers that the user's actions fire.
#pragma once

#include <QWidget>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "app/file_selection.h"
#include "convert/options.h"
#include "platform/code_page.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;

namespace quorvel {
class ResultOpener;
}

namespace quorvel::app {

class DialogKeys;
class TRadioGroup;
class WindowHost;

// What the window needs from outside: where its settings live, the file dialog and the
// opening of results (the system's in the program, stand-ins in tests).
struct FormServices {
  std::string SettingsPath;
  FileDialog* Dialog = nullptr;
  ResultOpener* Opener = nullptr;
};

class TFormMain : public QWidget {
  Q_OBJECT

 public:
  // Creates the window with all controls at their form values, then runs FormCreate.
  explicit TFormMain(FormServices services);
  ~TFormMain() override;

  // The controls, in creation order.
  QLabel* LabelSrc;
  QLabel* LabelDst;
  QLabel* LabelLog;
  QLabel* LabelExt;
  QLabel* LabelEditor;
  QLineEdit* EditSrc;
  QPushButton* ButtonSrc;
  QLineEdit* EditDst;
  QPushButton* ButtonDst;
  TRadioGroup* RadioGroupType;
  QPushButton* ButtonExecute;
  QPushButton* ButtonClose;
  QPlainTextEdit* Memo1;
  QStatusBar* StatusBar1;
  QCheckBox* CheckBoxOpen;
  QGroupBox* GroupBoxNif;
  QLabel* LabelID;
  QLabel* LabelTotal;
  QLineEdit* EditID;
  QLineEdit* EditTotal;
  QCheckBox* CheckBoxAdjustTitle;
  QLineEdit* EditExt;
  QCheckBox* CheckBoxAddress;
  QLineEdit* EditEditor;
  QPushButton* ButtonEditor;
  // The code page the result is written in: the log's own (the first item), or another that
  // quorvel-convert --output-encoding knows.
  QLabel* LabelEncoding;
  QComboBox* ComboBoxEncoding;
  TOpenDialog OpenDialog1;

  // Handlers.
  void FormCreate();
  void FormClose();
  void ButtonExecuteClick();
  void ButtonCloseClick();
  void RadioGroupTypeClick();
  void CheckBoxOpenClick();
  void CheckBoxAddressClick();
  void EditTotalEnter();
  void EditEditorEnter();
  void ButtonSrcClick();
  void ButtonDstClick();
  void ButtonEditorClick();
  // The application-wide hook: takes files dropped on the two path boxes. True when handled.
  bool ApplicationMessage(QObject* target, QEvent* event);

  // Settings, read at creation and written at close.
  void LoadSettings();
  void SaveSettings();

  // A path given to the program at start, taken as a file dropped on the source box.
  void TakeDroppedPath(QLineEdit* target, const QString& path);

  const CodePage& LogCodePage() const { return CodePage::Get(codePage_); }
  // The code page chosen for the result; none: the log's own.
  std::optional<CodePageId> OutputEncoding() const;
  // Chooses the result's code page; none: the log's own.
  void SetOutputEncoding(std::optional<CodePageId> encoding);
  // The status line's text.
  QString StatusText() const;
  // Whether a conversion run is working.
  bool Running() const;
  // The time zone's standard-time bias that every run takes, read once at creation.
  int RunTimeZoneBias() const { return timeZoneBias_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void CreateControls();
  void SetUpKeyboard();
  void SetStatus(const QString& text);
  // Moves the window onto the screen's available area where its place would leave part of it
  // off the screen.
  void KeepOnScreen();
  // The values a run reads; nothing when a text cannot be written in the log's code page
  // (its box has been named in an error box then).
  std::optional<TConvertOptions> TakeSnapshot();
  void ReportError(std::exception_ptr error);

  FormServices services_;
  CodePageId codePage_ = CodePageId::Cp932;
  int timeZoneBias_ = 0;
  DialogKeys* keys_ = nullptr;
  QObject* hook_ = nullptr;  // the application-wide hook, see ApplicationMessage
  std::unique_ptr<WindowHost> host_;
  bool closeRequestedDuringRun_ = false;
  // From the first show to the first activation: the frame's size becomes known meanwhile.
  bool placing_ = false;
  bool shownBefore_ = false;
};

}  // namespace quorvel::app
