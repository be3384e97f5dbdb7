#include "app/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QStatusBar>

#include "app/unit_main.h"

namespace quorvel::app {

namespace {

// The status line: its one text as its name (what a screen reader says of a status bar) and
// as the text of the text interface, which Qt's own status bar has not.
class StatusLineAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit StatusLineAccessible(QStatusBar* status)
      : QAccessibleWidget(status, QAccessible::StatusBar) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name) return Message();
    return QAccessibleWidget::text(kind);
  }

  QString text(int startOffset, int endOffset) const override {
    return Message().mid(startOffset, endOffset - startOffset);
  }
  int characterCount() const override { return static_cast<int>(Message().size()); }
  // Where the status bar draws its message: a little in from the left, the bar's height.
  QRect characterRect(int offset) const override {
    const QString message = Message();
    if (offset < 0 || offset >= message.size()) return {};
    const QFontMetrics metrics(widget()->font());
    const int left = kMessageIndent + metrics.horizontalAdvance(message.left(offset));
    return {widget()->mapToGlobal(QPoint(left, 0)),
            QSize(metrics.horizontalAdvance(message.at(offset)), widget()->height())};
  }
  int offsetAtPoint(const QPoint& point) const override {
    const QString message = Message();
    const int x = widget()->mapFromGlobal(point).x() - kMessageIndent;
    if (x < 0) return -1;
    const QFontMetrics metrics(widget()->font());
    for (int i = 0; i < message.size(); ++i)
      if (metrics.horizontalAdvance(message.left(i + 1)) > x) return i;
    return -1;
  }

  // Read only, no caret, nothing selected.
  void selection(int, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = 0;
  }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  void scrollToSubstring(int, int) override {}
  QString attributes(int offset, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = offset;
    return {};
  }

 private:
  static constexpr int kMessageIndent = 4;
  QString Message() const { return static_cast<QStatusBar*>(widget())->currentMessage(); }
};

QAccessibleInterface* Describe(const QString& className, QObject* object) {
  // The window is a frame with its title, where screen readers look for its status line;
  // as a plain widget it would be a "filler".
  if (className == QLatin1String(TFormMain::staticMetaObject.className()))
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
  if (className == QLatin1String("QStatusBar"))
    return new StatusLineAccessible(static_cast<QStatusBar*>(object));
  return nullptr;
}

// Remembers the text shown, for the change that replaces it.
class StatusAnnouncer : public QObject {
 public:
  explicit StatusAnnouncer(QStatusBar* status) : QObject(status), shown_(status->currentMessage()) {
    connect(status, &QStatusBar::messageChanged, this, [this, status](const QString& text) {
      QAccessibleTextUpdateEvent change(status, 0, shown_, text);
      shown_ = text;
      QAccessible::updateAccessibility(&change);
    });
  }

 private:
  QString shown_;
};

}  // namespace

void InstallAccessibleDescriptions() {
  static const bool installed = [] {
    QAccessible::installFactory(Describe);
    return true;
  }();
  (void)installed;
}

void AnnounceStatusChanges(QStatusBar* status) { new StatusAnnouncer(status); }

}  // namespace quorvel::app
