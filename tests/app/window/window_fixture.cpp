#include "window/window_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <ctime>

namespace quorvel::test {

BoxAnswerer::BoxAnswerer() {
  timer_.setInterval(5);
  connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
  timer_.start();
}

// Handles at most one box per tick. Other modal widgets fail the cast and are left alone.
void BoxAnswerer::Poll() {
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  // Boxes live on the stack, so a later one may sit where an earlier one was: each is marked.
  if (!box || box->property("answered").toBool() || !box->isVisible()) return;
  box->setProperty("answered", true);

  SeenBox seen;
  seen.title = box->windowTitle();
  seen.text = box->text();
  seen.icon = box->icon();
  for (QAbstractButton* button : box->buttons()) seen.buttons << button->text();
  // The box's own order on screen: left to right.
  std::sort(seen.buttons.begin(), seen.buttons.end(), [box](const QString& a, const QString& b) {
    // Buttons are children of an inner widget, so their positions are mapped to the box before
    // they are compared.
    auto x = [box](const QString& text) {
      for (QAbstractButton* button : box->buttons())
        if (button->text() == text) return button->mapTo(box, QPoint(0, 0)).x();
      return 0;
    };
    return x(a) < x(b);
  });
  if (box->defaultButton()) seen.defaultButton = box->defaultButton()->text();
  if (box->escapeButton()) seen.escapeButton = box->escapeButton()->text();
  seen_.push_back(seen);

  QString answer = QStringLiteral("<Escape>");
  if (answers_.empty())
    ++unexpected_;
  else {
    answer = answers_.front();
    answers_.pop_front();
  }
  if (answer == QStringLiteral("<Escape>")) {
    QTest::keyClick(box, Qt::Key_Escape);
  } else if (answer == QStringLiteral("<Return>")) {
    QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Return);
  } else {
    for (QAbstractButton* button : box->buttons()) {
      if (button->text() == answer) {
        QTest::mouseClick(button, Qt::LeftButton);
        return;
      }
    }
    // The queued answer names no button here. It is used up all the same, and Escape is sent so
    // that the waiting test can go on.
    ++unexpected_;
    QTest::keyClick(box, Qt::Key_Escape);
  }
}

std::optional<QString> AnsweringFileDialog::Choose(QWidget*, const QString& initialDir,
                                                   const QString& fileName) {
  // Recorded before the queue is looked at, so an opening with no answer, which counts as
  // cancelled, is still seen by the test.
  openings.push_back({initialDir, fileName});
  if (answers_.empty()) return std::nullopt;
  QString chosen = answers_.front().value_or(QString());
  const bool accepted = answers_.front().has_value();
  answers_.pop_front();
  if (!accepted) return std::nullopt;
  return chosen;
}

// The path comes from dir_, which is declared first and so exists already. The file is written
// before the form is made.
WindowUnderTest::WindowUnderTest(std::optional<std::string> settings, bool show)
    : settingsPath_(dir_.File("quorvel.ini")) {
  if (settings) WriteFile(settingsPath_, *settings);
  QApplication::setQuitOnLastWindowClosed(false);
  form_ = std::make_unique<app::TFormMain>(
      app::FormServices{settingsPath_, &dialog, &opener});
  if (show) {
    form_->show();
    QApplication::setActiveWindow(form_.get());
    (void)QTest::qWaitForWindowActive(form_.get());
  }
}

WindowUnderTest::~WindowUnderTest() {
  // The window goes without writing its settings: the test closes it when it wants them.
  form_->hide();
  // Destroyed here, while the dialog and opener it holds pointers to still exist.
  form_.reset();
}

bool WindowUnderTest::Close() { return form_->close(); }

// "LogType=1\r\n" becomes "[Common]\r\nLogType=1\r\n"; each line passed in brings its own line
// end.
std::optional<std::string> SettingsOf(const QString& lines) {
  if (lines.isEmpty()) return std::nullopt;
  return "[Common]\r\n" + lines.toStdString();
}

QString FocusName() {
  QWidget* focus = QApplication::focusWidget();
  return focus ? focus->objectName() : QStringLiteral("<none>");
}

QWidget* Named(WindowUnderTest& window, const QString& name) {
  return window->findChild<QWidget*>(name);
}

void ChooseOutputEncoding(WindowUnderTest& window, int item) {
  QWidget* focus = QApplication::focusWidget();
  QTest::keyClick(focus ? focus : &window.Form(), Qt::Key_K, Qt::AltModifier);
  QWidget* box = QApplication::focusWidget();
  QTest::keyClick(box, Qt::Key_Home);
  for (int i = 0; i < item; ++i) QTest::keyClick(box, Qt::Key_Down);
}

QString LogText(app::TFormMain& form) { return form.Memo1->toPlainText(); }

// POSIX counts the offset westwards, so UTC+9 is written as -9; tzset makes the C library read the
// new value.
void UseJapanTime() {
  ::setenv("TZ", "JST-9", 1);
  ::tzset();
}

}  // namespace quorvel::test
