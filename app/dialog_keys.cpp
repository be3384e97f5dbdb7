#include "app/dialog_keys.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "app/radio_group.h"

namespace quorvel::app {

namespace {

QString CaptionOf(const QWidget* control) {
  if (auto* label = qobject_cast<const QLabel*>(control)) return label->text();
  if (auto* button = qobject_cast<const QAbstractButton*>(control)) return button->text();
  if (auto* group = qobject_cast<const QGroupBox*>(control)) return group->title();
  return {};
}

// The letter or digit a key stands for, upper-cased; null for any other key.
QChar LetterOfKey(int key) {
  if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
    return QChar(key);
  return {};
}

bool IsWithin(const QWidget* widget, const QWidget* ancestor) {
  for (; widget; widget = widget->parentWidget())
    if (widget == ancestor) return true;
  return false;
}

}  // namespace

QChar AcceleratorLetter(const QString& caption) {
  for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != u'&') continue;
    if (caption[i + 1] == u'&') {
      ++i;  // "&&" is a plain "&"
      continue;
    }
    return caption[i + 1].toUpper();
  }
  return {};
}

bool CanFocus(const QWidget* widget) {
  return widget && widget->isEnabled() && widget->isVisibleTo(widget->window()) &&
         widget->focusPolicy() != Qt::NoFocus;
}

DialogKeys::DialogKeys(QWidget* window) : QObject(window), window_(window) {
  qApp->installEventFilter(this);
  connect(qApp, &QApplication::focusChanged, this,
          [this](QWidget*, QWidget* now) { ShowDefaultFor(now); });
}

DialogKeys::~DialogKeys() { qApp->removeEventFilter(this); }

void DialogKeys::SetTabOrder(std::vector<QWidget*> stops) {
  tabStops_.assign(stops.begin(), stops.end());
}

void DialogKeys::AddAccelerator(QWidget* control, QWidget* focusTarget) {
  accelerators_.push_back({control, focusTarget});
}

void DialogKeys::SetDefaultButton(QPushButton* button) {
  defaultButton_ = button;
  ShowDefaultFor(QApplication::focusWidget());
}

void DialogKeys::SetCancelButton(QPushButton* button) { cancelButton_ = button; }

void DialogKeys::SetKeepsEnterAndEsc(QWidget* box) { keepsEnterAndEsc_ = box; }

bool DialogKeys::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
    return false;
  // Key events travel up to the parents when a widget ignores them; they are handled once,
  // where they are first delivered.
  QWidget* focus = QApplication::focusWidget();
  if (watched != (focus ? static_cast<QObject*>(focus) : window_)) return false;
  if (focus && focus->window() != window_) return false;

  auto* key = static_cast<QKeyEvent*>(event);
  const bool perform = event->type() == QEvent::KeyPress;
  if (!HandleKey(key, perform)) return false;
  // Taking the shortcut override keeps every other shortcut of the window from answering.
  event->accept();
  return true;
}

bool DialogKeys::HandleKey(QKeyEvent* key, bool perform) {
  const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
  QWidget* focus = QApplication::focusWidget();
  const int code = key->key();

  if (code == Qt::Key_Tab || code == Qt::Key_Backtab) {
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    if (perform) MoveFocus(code == Qt::Key_Tab && !(modifiers & Qt::ShiftModifier));
    return true;
  }

  if (code == Qt::Key_Return || code == Qt::Key_Enter) {
    auto* focusedButton = qobject_cast<QPushButton*>(focus);
    // Shift+Enter in the box that keeps Enter is the same line break as Enter: a text box
    // would insert a line separator (U+2028), which a copy carries out as that character.
    if (focus && focus == keepsEnterAndEsc_ && modifiers == Qt::ShiftModifier) {
      if (perform) {
        QKeyEvent plain(QEvent::KeyPress, code, key->modifiers() & Qt::KeypadModifier,
                        key->text(), key->isAutoRepeat());
        QCoreApplication::sendEvent(focus, &plain);
      }
      return true;
    }
    // With Shift, Ctrl or Alt, Enter presses nothing; a focused push button, drawn as the
    // default one, would otherwise take it as a press of its own.
    if (modifiers != Qt::NoModifier) return focusedButton != nullptr;
    if (focus && focus == keepsEnterAndEsc_) return false;
    QPushButton* target = focusedButton ? focusedButton : defaultButton_.data();
    if (!CanFocus(target)) return false;
    if (perform) target->click();
    return true;
  }

  if (code == Qt::Key_Escape) {
    if (modifiers != Qt::NoModifier) return false;
    if (focus && focus == keepsEnterAndEsc_) return true;  // the log box ignores it
    if (!CanFocus(cancelButton_)) return false;
    if (perform) cancelButton_->click();
    return true;
  }

  const bool onButton = qobject_cast<QAbstractButton*>(focus) != nullptr;
  // Held modifiers make no other move: Qt's own would follow its focus chain and could rest
  // on a radio item that is not selected.
  if (onButton && (code == Qt::Key_Up || code == Qt::Key_Down || code == Qt::Key_Left ||
                   code == Qt::Key_Right)) {
    if (perform) MoveAmongSiblings(focus, code == Qt::Key_Down || code == Qt::Key_Right);
    return true;
  }

  const QChar letter = LetterOfKey(code);
  if ((modifiers & Qt::AltModifier) && !(modifiers & (Qt::ControlModifier | Qt::MetaModifier))) {
    if (letter.isNull()) return false;
    // An Alt+letter that no control answers does nothing: no letter is typed.
    if (perform) PressAccelerator(letter);
    return true;
  }

  // On a button the letter alone is an accelerator.
  if (!onButton || (modifiers & ~Qt::ShiftModifier)) return false;
  if (!letter.isNull()) return perform ? PressAccelerator(letter) : true;
  return false;
}

bool DialogKeys::PressAccelerator(QChar letter) {
  for (const Accelerator& accelerator : accelerators_) {
    QWidget* control = accelerator.control;
    if (!control || AcceleratorLetter(CaptionOf(control)) != letter) continue;

    if (qobject_cast<QLabel*>(control)) {
      QWidget* target = accelerator.focusTarget;
      if (!control->isEnabled() || !CanFocus(target)) continue;
      target->setFocus(Qt::ShortcutFocusReason);
      return true;
    }
    if (auto* radioGroup = qobject_cast<TRadioGroup*>(control)) {
      if (!radioGroup->isEnabled() || !radioGroup->isVisibleTo(window_)) continue;
      if (radioGroup->ItemIndex() >= 0) radioGroup->FocusItem()->setFocus(Qt::ShortcutFocusReason);
      return true;
    }
    if (auto* group = qobject_cast<QGroupBox*>(control)) {
      if (!group->isEnabled() || !group->isVisibleTo(window_)) continue;
      for (const auto& stop : tabStops_) {
        QWidget* candidate = Resolve(stop);
        if (IsWithin(candidate, group) && CanFocus(candidate)) {
          candidate->setFocus(Qt::ShortcutFocusReason);
          break;
        }
      }
      return true;
    }
    if (!CanFocus(control)) continue;
    if (auto* radio = qobject_cast<QRadioButton*>(control)) {
      radio->setFocus(Qt::ShortcutFocusReason);
      radio->setChecked(true);
    } else if (auto* check = qobject_cast<QCheckBox*>(control)) {
      check->setFocus(Qt::ShortcutFocusReason);
      check->click();
    } else if (auto* button = qobject_cast<QPushButton*>(control)) {
      button->click();
    }
    return true;
  }
  return false;
}

QWidget* DialogKeys::Resolve(QWidget* stop) const {
  // Only the selected item is a stop: with none selected, Tab and the arrows pass the group.
  if (auto* radioGroup = qobject_cast<TRadioGroup*>(stop))
    return radioGroup->ItemIndex() >= 0 ? radioGroup->FocusItem() : nullptr;
  return stop;
}

int DialogKeys::TabIndexOf(QWidget* widget) const {
  for (std::size_t i = 0; i < tabStops_.size(); ++i) {
    QWidget* stop = tabStops_[i];
    if (stop == widget) return static_cast<int>(i);
    if (qobject_cast<TRadioGroup*>(stop) && widget && widget->parentWidget() == stop)
      return static_cast<int>(i);
  }
  return -1;
}

bool DialogKeys::MoveFocus(bool forward) {
  const int count = static_cast<int>(tabStops_.size());
  if (count == 0) return false;
  int index = TabIndexOf(QApplication::focusWidget());
  if (index < 0) index = forward ? -1 : count;
  for (int step = 0; step < count; ++step) {
    index = (index + (forward ? 1 : count - 1)) % count;
    QWidget* candidate = Resolve(tabStops_[static_cast<std::size_t>(index)]);
    if (CanFocus(candidate)) {
      candidate->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return true;
    }
  }
  return false;
}

bool DialogKeys::MoveAmongSiblings(QWidget* current, bool forward) {
  if (!current) return false;
  // Within a radio group the arrows walk its items and select the one reached.
  if (auto* radioGroup = qobject_cast<TRadioGroup*>(current->parentWidget())) {
    const int count = radioGroup->Count();
    int index = 0;
    while (index < count && radioGroup->Item(index) != current) ++index;
    for (int step = 1; step < count; ++step) {
      QRadioButton* candidate = radioGroup->Item((index + (forward ? step : count - step)) % count);
      if (!CanFocus(candidate)) continue;
      candidate->setFocus(Qt::TabFocusReason);
      candidate->setChecked(true);
      return true;
    }
    return false;
  }
  const int count = static_cast<int>(tabStops_.size());
  const int start = TabIndexOf(current);
  if (start < 0) return false;
  QWidget* parent = tabStops_[static_cast<std::size_t>(start)]->parentWidget();
  for (int step = 1; step < count; ++step) {
    QWidget* stop =
        tabStops_[static_cast<std::size_t>((start + (forward ? step : count - step)) % count)];
    if (stop->parentWidget() != parent) continue;
    QWidget* candidate = Resolve(stop);
    if (!CanFocus(candidate)) continue;
    candidate->setFocus(Qt::TabFocusReason);
    if (auto* radio = qobject_cast<QRadioButton*>(candidate)) radio->setChecked(true);
    return true;
  }
  return false;
}

void DialogKeys::ShowDefaultFor(QWidget* focus) {
  // Only moves inside the window count: a box over it (or one being torn down) leaves the
  // buttons as they are.
  if (!focus || focus->window() != window_) return;
  // A focused push button is drawn as the default one; otherwise the default button is.
  auto* focusedButton = qobject_cast<QPushButton*>(focus);
  for (const auto& stop : tabStops_)
    if (auto* button = qobject_cast<QPushButton*>(stop.data()))
      button->setDefault(focusedButton ? button == focusedButton : button == defaultButton_);
}

}  // namespace quorvel::app
