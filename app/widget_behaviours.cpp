#include "app/widget_behaviours.h"

#include <QInputMethodQueryEvent>
#include <QLineEdit>
#include <QValidator>
#include <algorithm>

namespace quorvel::app {

namespace {

// A length limit on what the user types, as such edit boxes keep it: an insertion (typed,
// pasted or from the input method) takes as many of its first characters as the limit leaves
// room for, and none when there is no room. Texts set by the program are kept whole, as the
// settings file may hold longer ones; editing such a text may shorten it, never lengthen it.
class LengthLimit : public QValidator {
 public:
  LengthLimit(int limit, QLineEdit* box) : QValidator(box), limit_(limit), box_(box),
                                           previous_(box->text()) {
    connect(box, &QLineEdit::textChanged, this, [this](const QString& text) { previous_ = text; });
  }

  State validate(QString& input, int& pos) const override {
    // A text the program set (the box has no undo step then) and the box's own text stay.
    if (input.size() <= limit_ || input == previous_ || !box_->isUndoAvailable()) return Acceptable;
    const Change change = FindChange(previous_, input, pos);
    const qsizetype inserted = change.insertedEnd - change.start;
    qsizetype room = limit_ - (previous_.size() - (change.removedEnd - change.start));
    if (inserted <= std::max<qsizetype>(room, 0)) return Acceptable;
    if (room > 0 && input[change.start + room - 1].isHighSurrogate()) --room;  // whole characters
    if (room <= 0) return Invalid;  // the box takes the edit back
    input = previous_.left(change.start) + input.mid(change.start, room) +
            previous_.mid(change.removedEnd);
    pos = static_cast<int>(change.start + room);
    return Acceptable;
  }

 private:
  // An edit replaces before[start, removedEnd) by after[start, insertedEnd).
  struct Change {
    qsizetype start, removedEnd, insertedEnd;
  };

  // The edit that turned `before` into `after`, the cursor standing at `pos` behind what was
  // inserted, as it does after typing and pasting.
  static Change FindChange(const QString& before, const QString& after, int pos) {
    qsizetype tail = after.size() - pos;
    if (pos < 0 || tail < 0 || tail > before.size() ||
        QStringView(after).right(tail) != QStringView(before).right(tail)) {
      // Elsewhere: the longest unchanged head and tail.
      tail = 0;
      while (tail < before.size() && tail < after.size() &&
             before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    }
    const qsizetype removedEnd = before.size() - tail;
    const qsizetype insertedEnd = after.size() - tail;
    qsizetype start = 0;
    while (start < removedEnd && start < insertedEnd && before[start] == after[start]) ++start;
    return {start, removedEnd, insertedEnd};
  }

  int limit_;
  QLineEdit* box_;
  QString previous_;  // the box's text before the change in hand
};

// Answers the input method's question whether the box takes it with "no". A line edit asks
// only itself (enabled and not read-only), whatever its widget attribute says.
class InputMethodOff : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* box, QEvent* event) override {
    if (event->type() != QEvent::InputMethodQuery) return false;
    auto* query = static_cast<QInputMethodQueryEvent*>(event);
    if (!(query->queries() & Qt::ImEnabled)) return false;
    box->event(event);  // the box answers the other queries
    query->setValue(Qt::ImEnabled, false);
    return true;
  }
};

}  // namespace

void LimitLength(QLineEdit* box, int limit) { box->setValidator(new LengthLimit(limit, box)); }

void SwitchInputMethodOff(QLineEdit* box) {
  box->setAttribute(Qt::WA_InputMethodEnabled, false);
  box->setInputMethodHints(Qt::ImhPreferLatin | Qt::ImhNoPredictiveText);
  box->installEventFilter(new InputMethodOff(box));
}

}  // namespace quorvel::app
