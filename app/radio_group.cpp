#include "app/radio_group.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFontMetrics>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <algorithm>

namespace quorvel::app {

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this)) {
  setFocusPolicy(Qt::NoFocus);
  for (int i = 0; i < items.size(); ++i) {
    auto* item = new QRadioButton(items[i], this);
    group_->addButton(item, i);
    items_.append(item);
  }
  connect(group_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
    if (checked) emit Click();
  });
}

int TRadioGroup::ItemIndex() const { return group_->checkedId(); }

void TRadioGroup::SetItemIndex(int index) {
  index = std::clamp(index, -1, Count() - 1);
  if (index == ItemIndex()) return;
  if (index < 0) {
    // An exclusive group keeps one item checked; clearing needs it lifted for a moment.
    group_->setExclusive(false);
    group_->checkedButton()->setChecked(false);
    group_->setExclusive(true);
    return;
  }
  items_[index]->setChecked(true);
}

QRadioButton* TRadioGroup::FocusItem() const {
  int index = ItemIndex();
  return items_.isEmpty() ? nullptr : items_[index < 0 ? 0 : index];
}

void TRadioGroup::ArrangeItems() {
  if (items_.isEmpty()) return;
  // The room inside the frame, below the caption, shared evenly; the remainder split above
  // and below.
  QStyleOptionGroupBox option;
  initStyleOption(&option);
  const QRect inside =
      style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents, this);
  const QRect caption =
      style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, this);
  const int first = std::max(inside.top(), caption.bottom() + 1);
  const int room = inside.bottom() - first;
  const int itemHeight = std::max(room / Count(), 1);
  const int top = first + (room % Count()) / 2;
  // The style's circle fills an item of its own height edge to edge, touching the next one;
  // where the items are that low, a smaller circle keeps a pixel free above and below.
  const int natural = QApplication::style()->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight);
  const int indicator = std::max(std::min(natural, itemHeight - 2), 1);
  const QString sheet = indicator < natural ? QStringLiteral("QRadioButton::indicator { width: %1px;"
                                                            " height: %1px; }")
                                                  .arg(indicator)
                                            : QString();
  for (int i = 0; i < Count(); ++i) {
    items_[i]->setGeometry(8, top + i * itemHeight, width() - 10, itemHeight);
    if (items_[i]->styleSheet() != sheet) items_[i]->setStyleSheet(sheet);
  }
}

void TRadioGroup::resizeEvent(QResizeEvent* event) {
  QGroupBox::resizeEvent(event);
  ArrangeItems();
}

}  // namespace quorvel::app
