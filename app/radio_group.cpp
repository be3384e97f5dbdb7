#include "app/radio_group.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFontMetrics>
#include <QPainter>
#include <QProxyStyle>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QStyleOptionGroupBox>
#include <algorithm>

namespace quorvel::app {

namespace {

QColor Mixed(const QColor& from, const QColor& to, qreal share) {
  // Mixed in double, as qreal is; QColor keeps floats.
  return QColor::fromRgbF(static_cast<float>(from.redF() + (to.redF() - from.redF()) * share),
                          static_cast<float>(from.greenF() + (to.greenF() - from.greenF()) * share),
                          static_cast<float>(from.blueF() + (to.blueF() - from.blueF()) * share));
}

// The application's style, but for the radio circles, drawn in the palette's colours of the
// item's state: its base colour inside, an outline nearer the text colour than the window,
// the text colour for the dot, and the focus in the highlight colour. The styles' own outline,
// a shade darker than the window, is lost on a dark one.
class RadioCircleStyle : public QProxyStyle {
 public:
  RadioCircleStyle() : QProxyStyle(QApplication::style()->name()) {}

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    if (element != PE_IndicatorRadioButton) {
      QProxyStyle::drawPrimitive(element, option, painter, widget);
      return;
    }
    const QPalette& palette = option->palette;
    const QColor text = palette.color(QPalette::Text);
    const QColor base = palette.color(QPalette::Base);
    QColor outline = Mixed(palette.color(QPalette::WindowText), palette.color(QPalette::Window), 0.4);
    if (option->state & State_HasFocus) outline = palette.color(QPalette::Highlight);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    const QRectF circle = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    painter->setPen(QPen(outline, 1.0));
    painter->setBrush((option->state & State_Sunken) ? Mixed(base, text, 0.2) : base);
    painter->drawEllipse(circle);
    if (option->state & State_On) {
      const qreal inset = std::max(circle.width() / 4.0, 1.5);
      painter->setPen(Qt::NoPen);
      painter->setBrush(text);
      painter->drawEllipse(circle.adjusted(inset, inset, -inset, -inset));
    }
    painter->restore();
  }
};

}  // namespace

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this)), itemStyle_(new RadioCircleStyle) {
  itemStyle_->setParent(this);
  setFocusPolicy(Qt::NoFocus);
  for (int i = 0; i < items.size(); ++i) {
    auto* item = new QRadioButton(items[i], this);
    item->setStyle(itemStyle_);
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
