// window_run: one conversion run in the real window, timed.
//
//   window_run [-t mail|nifty|security] SOURCE DEST
//
// Opens the window on the offscreen platform (unless QT_QPA_PLATFORM says otherwise) with a
// settings file in a temporary folder, fills the two path boxes, presses the convert button,
// answers the confirmation once it and the window have been drawn, and prints the seconds from
// the answer until the run has ended and the window is idle again (the run proper, as the batch
// converter makes it), with the number of lines in the log box, and the seconds from the answer
// until the log box has taken a key pressed as the run ends (on a real display: once what the
// run left has been drawn).
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/file_selection.h"
#include "app/unit_main.h"
#include "platform/launcher.h"

namespace {

// Nothing is opened: the benchmark measures the conversion.
class NoOpener : public quorvel::ResultOpener {
 public:
  int StartProgram(const std::string&, const std::string&) override { return 0; }
  int OpenWithAssociatedProgram(const std::string&) override { return 0; }
};

// Notes when the watched widget gets its first key press.
class KeyWatch : public QObject {
 public:
  bool answered = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) answered = true;
    return QObject::eventFilter(watched, event);
  }
};

// Notes the windows that have been drawn: a user answers the box once it shows over the window.
class PaintWatch : public QObject {
 public:
  PaintWatch() { qApp->installEventFilter(this); }
  ~PaintWatch() override { qApp->removeEventFilter(this); }
  bool Painted(const QWidget* window) const { return painted_.contains(window); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint)
      if (auto* widget = qobject_cast<QWidget*>(watched)) painted_.insert(widget->window());
    return QObject::eventFilter(watched, event);
  }

 private:
  QSet<const QWidget*> painted_;
};

class NoDialog : public quorvel::app::FileDialog {
 public:
  std::optional<QString> Choose(QWidget*, const QString&, const QString&) override {
    return std::nullopt;
  }
};

}  // namespace

int main(int argc, char** argv) {
  int type = 0;
  int arg = 1;
  if (argc > 2 && !std::strcmp(argv[1], "-t")) {
    const char* name = argv[2];
    type = !std::strcmp(name, "nifty") ? 1 : !std::strcmp(name, "security") ? 2 : 0;
    arg = 3;
  }
  if (argc - arg != 2) {
    std::fputs("usage: window_run [-t mail|nifty|security] SOURCE DEST\n", stderr);
    return 2;
  }
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (!std::getenv("TZ")) ::setenv("TZ", "JST-9", 1);

  QApplication application(argc, argv);
  QTemporaryDir settingsDir;
  const QString settings = settingsDir.filePath(QStringLiteral("quorvel.ini"));
  QFile file(settings);
  if (!file.open(QIODevice::WriteOnly)) return 2;
  file.write(QStringLiteral("[Common]\r\nOpenOutput=0\r\nAddURL=0\r\nLogType=%1\r\n")
                 .arg(type)
                 .toUtf8());
  file.close();

  NoDialog dialog;
  NoOpener opener;
  quorvel::app::TFormMain form({settings.toStdString(), &dialog, &opener});
  form.show();
  form.EditSrc->setText(QFile::decodeName(argv[arg]));
  form.EditDst->setText(QFile::decodeName(argv[arg + 1]));

  // The confirmation is answered as soon as it shows, drawn over the drawn window, as a user
  // sees it: answered sooner, the run would also pay for the window's first painting, which
  // the program does as it opens. The run starts with the answer.
  std::chrono::steady_clock::time_point start;
  QTimer answer;
  // A display that never draws them gets its answer after a while all the same.
  PaintWatch paints;
  const auto pressed = std::chrono::steady_clock::now();
  QObject::connect(&answer, &QTimer::timeout, [&start, &paints, &form, pressed] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      if (!box->defaultButton()) return;
      const bool drawn = paints.Painted(box) && paints.Painted(&form);
      if (!drawn && std::chrono::steady_clock::now() - pressed < std::chrono::seconds(2)) return;
      start = std::chrono::steady_clock::now();
      box->defaultButton()->click();
    }
  });
  answer.start(1);

  form.ButtonExecute->click();
  const auto end = std::chrono::steady_clock::now();

  // A key pressed as the run ends waits behind whatever the window still has to do.
  answer.stop();
  KeyWatch watch;
  form.Memo1->installEventFilter(&watch);
  QApplication::postEvent(form.Memo1, new QKeyEvent(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier));
  while (!watch.answered) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  const auto answered = std::chrono::steady_clock::now();

  std::printf("%.3f s, %lld lines in the log box, keys answered after %.3f s\n",
              std::chrono::duration<double>(end - start).count(),
              static_cast<long long>(form.Memo1->toPlainText().count(u'\n')),
              std::chrono::duration<double>(answered - start).count());
  form.hide();
  return 0;
}
