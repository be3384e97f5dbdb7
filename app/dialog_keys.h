// The keyboard of a dialog-like window, as people know it from such windows: Tab through the
// tab stops, Enter for the default button, Esc for the cancel button, and the underlined
// letters ("&" in a caption) answered by the first control, in creation order, that can.
#pragma once

#include <QObject>
#include <QPointer>
#include <vector>

class QKeyEvent;
class QPushButton;
class QWidget;

namespace quorvel::app {

class TRadioGroup;

class DialogKeys : public QObject {
  Q_OBJECT

 public:
  // Handles the keys of the widgets in `window` (installed on the application, so it sees
  // them before the widgets and before the shortcuts).
  explicit DialogKeys(QWidget* window);
  ~DialogKeys() override;

  // The tab stops in order. A radio group stands for its selected item, if any.
  void SetTabOrder(std::vector<QWidget*> stops);
  // The controls whose captions carry accelerators, in creation order. `focusTarget` is the
  // box a label's accelerator focuses.
  void AddAccelerator(QWidget* control, QWidget* focusTarget = nullptr);
  void SetDefaultButton(QPushButton* button);
  void SetCancelButton(QPushButton* button);
  // A box that takes Enter, with or without Shift, as a line break and in which Esc does
  // nothing.
  void SetKeepsEnterAndEsc(QWidget* box);

  // Performs the accelerator of this letter; false when no control answers.
  bool PressAccelerator(QChar letter);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Accelerator {
    QPointer<QWidget> control;
    QPointer<QWidget> focusTarget;
  };

  bool HandleKey(QKeyEvent* key, bool perform);
  bool MoveFocus(bool forward);
  bool MoveAmongSiblings(QWidget* current, bool forward);
  void ShowDefaultFor(QWidget* focus);
  int TabIndexOf(QWidget* widget) const;
  QWidget* Resolve(QWidget* stop) const;

  QWidget* window_;
  std::vector<QPointer<QWidget>> tabStops_;
  std::vector<Accelerator> accelerators_;
  QPointer<QPushButton> defaultButton_;
  QPointer<QPushButton> cancelButton_;
  QPointer<QWidget> keepsEnterAndEsc_;
};

// The letter after the single "&" of a caption, upper-cased; null when there is none.
QChar AcceleratorLetter(const QString& caption);

// Whether the widget can take the focus now: enabled (its parents too), shown, focusable.
bool CanFocus(const QWidget* widget);

}  // namespace quorvel::app
