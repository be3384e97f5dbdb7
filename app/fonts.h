// The window's fonts: the Japanese fonts it was drawn for, or the nearest installed ones.
#pragma once

#include <QFont>
#include <QStringList>

class QAbstractButton;
class QLabel;

namespace quorvel::app {

// "ＭＳ Ｐゴシック" 12 pixels, else a proportional Japanese gothic that is installed.
QFont FormFont();
// "ＭＳ ゴシック" 12 pixels for the log box, else a fixed-pitch Japanese gothic.
QFont LogFont();
// The desktop's own font, with a Japanese gothic for the characters it lacks.
QFont StatusFont();

// Draws a sample of the run's log lines and status texts in `font`, off screen: the first text
// drawn in a font looks up the installed fonts for its characters and makes their glyphs, which
// is better done as the window opens than in the middle of a run.
void PrepareFont(const QFont& font);

// A label made as large as its text needs with the font in use, given way to by the box it
// names where the two would meet. Called once the label has its buddy.
void FitLabel(QLabel* label);

// A check box made as wide as its caption needs with the font and the style in use, for each of
// the captions it shows in turn (its own when none are given), as far as there is room to its
// right: up to the next control on its line, or its parent's edge. Called once the controls
// around it are in place.
void FitCaption(QAbstractButton* button, const QStringList& captions);

}  // namespace quorvel::app
