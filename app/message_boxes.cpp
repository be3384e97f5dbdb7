/*
 * Builds the window's modal message boxes and blocks until the user answers. The confirmation and
 * the single-button errors share one path: the box is filled in, given its buttons, then sized,
 * centred and run. Buttons have to be added before that last step, as they count towards the size
 * it is centred by.
 */
#include "app/message_boxes.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include "platform/launcher.h"

namespace quorvel::app {

namespace {

// Paths and log text in a message are shown as they are, never read as markup.
void Prepare(QMessageBox& box, const QString& caption, QMessageBox::Icon icon,
             const QString& text) {
  box.setWindowTitle(caption);
  box.setIcon(icon);
  box.setTextFormat(Qt::PlainText);
  box.setText(text);
}

// Centres the box on the screen of its owner (or the primary one) and runs it.
void ExecCentred(QMessageBox& box, QWidget* owner) {
  // The layout is brought up to date first, so that the size taken next, and the centre worked out
  // from it, fit the final text and buttons.
  if (box.layout()) box.layout()->activate();
  box.adjustSize();
  QScreen* screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
  if (screen) {
    QRect frame = box.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    box.move(frame.topLeft());
  }
  box.exec();
}

void ShowSingleOk(QWidget* owner, const QString& caption, const QString& text) {
  QMessageBox box(owner);
  Prepare(box, caption, QMessageBox::Critical, text);
  QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  box.setDefaultButton(ok);
  // Esc or closing the box counts as OK, the only answer there is.
  box.setEscapeButton(ok);
  ExecCentred(box, owner);
}

}  // namespace

QString ApplicationTitleFor(const QString& executablePath) {
  QString name = QFileInfo(executablePath).fileName();
  // Cut at the first dot, not the last: "Tool.bin.old" gives "Tool", and ".tool" gives an empty
  // title.
  name = name.left(name.indexOf(u'.') < 0 ? name.size() : name.indexOf(u'.'));
  if (name.isEmpty()) return name;
  // The first character keeps its case: "TOOL" becomes "Tool", but "tool" stays "tool".
  return name.left(1) + name.mid(1).toLower();
}

QString ApplicationTitle() {
  return ApplicationTitleFor(QString::fromStdString(ExecutablePath()));
}

bool ShowConfirmation(QWidget* owner, const QString& text) {
  QMessageBox box(owner);
  Prepare(box, QStringLiteral("確認"), QMessageBox::Question, text);
  QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  QPushButton* cancel = box.addButton(QStringLiteral("キャンセル"), QMessageBox::RejectRole);
  box.setDefaultButton(ok);
  box.setEscapeButton(cancel);
  ExecCentred(box, owner);
  // Esc and closing the box count as the cancel button, so they give false.
  return box.clickedButton() == ok;
}

void ShowErrorBox(QWidget* owner, const QString& text) {
  ShowSingleOk(owner, QStringLiteral("エラー"), text);
}

void ShowFailureReport(QWidget* owner, const QString& text) {
  ShowSingleOk(owner, ApplicationTitle(), text);
}

}  // namespace quorvel::app
