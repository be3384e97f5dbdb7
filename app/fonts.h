// The window's fonts: the Japanese fonts it was drawn for, or the nearest installed ones.
#pragma once

#include <QFont>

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

}  // namespace quorvel::app
