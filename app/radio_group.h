// A group box of radio items, one column, that knows its selected index the way the window's
// rules need it: -1 for none, and one click notification per newly selected item.
#pragma once

#include <QGroupBox>
#include <QList>
#include <QStringList>

class QButtonGroup;
class QRadioButton;
class QStyle;

namespace quorvel::app {

class TRadioGroup : public QGroupBox {
  Q_OBJECT

 public:
  TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent);

  // The selected item, -1 when none is.
  int ItemIndex() const;
  // Below -1 counts as -1 and beyond the last item as the last. Setting the selected index
  // does nothing; -1 clears the selection without a notification.
  void SetItemIndex(int index);

  int Count() const { return static_cast<int>(items_.size()); }
  QRadioButton* Item(int index) const { return items_.at(index); }
  // The item that takes the focus when the group does: the selected one, else the first.
  QRadioButton* FocusItem() const;

  // Places the items one under the other in the box, as the box's height and font give, with
  // circles that fit the items whole.
  void ArrangeItems();

 signals:
  // An item has become selected, by the user or by SetItemIndex.
  void Click();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QButtonGroup* group_;
  QList<QRadioButton*> items_;
  QStyle* itemStyle_;  // draws the circles in the palette's colours
};

}  // namespace quorvel::app
