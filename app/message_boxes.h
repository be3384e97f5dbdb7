// The window's modal boxes: the confirmation, the error boxes of the path checks, and the
// report of a failure, all centred on the screen.
#pragma once

#include <QString>

class QWidget;

namespace quorvel::app {

// The title the program's error reports carry: the executable's file name up to its first
// full stop, lower-cased from its second character on.
QString ApplicationTitle();
QString ApplicationTitleFor(const QString& executablePath);

// A question with "OK" (the default) and "キャンセル" (Escape); true for "OK".
bool ShowConfirmation(QWidget* owner, const QString& text);

// An error box with the caption "エラー" and one "OK".
void ShowErrorBox(QWidget* owner, const QString& text);

// The report of a failure: the application title as caption, an error icon, one "OK". The
// text already carries its full stop.
void ShowFailureReport(QWidget* owner, const QString& text);

}  // namespace quorvel::app
