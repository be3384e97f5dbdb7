// Behaviours the window's boxes have beyond Qt's own: a length limit on what the user types, a
// check box that answers to its whole rectangle, and edit boxes that keep the input method off.
#pragma once

#include <QCheckBox>

class QLineEdit;

namespace quorvel::app {

// Limits what the user types into `box` to `limit` characters; texts the program sets are kept
// whole.
void LimitLength(QLineEdit* box, int limit);

// A check box that toggles on a click anywhere in its rectangle, not only on its mark and
// caption. It adds no signals or slots, so Qt knows it as the QCheckBox it is.
class WholeRectCheckBox : public QCheckBox {
 public:
  using QCheckBox::QCheckBox;

 protected:
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

// Keeps the input method off in `box`, for boxes that take only digits and ASCII.
void SwitchInputMethodOff(QLineEdit* box);

}  // namespace quorvel::app
