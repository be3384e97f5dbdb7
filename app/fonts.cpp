#include "app/fonts.h"

#include <QAbstractButton>
#include <QApplication>
#include <algorithm>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QStringList>

namespace quorvel::app {

namespace {

// IPA's gothics are drawn to the metrics of the MS gothics, so the layout keeps its fit.
QFont JapaneseFont(const QStringList& families, QFont::StyleHint hint) {
  QFont font;
  font.setFamilies(families);
  font.setStyleHint(hint);
  font.setPixelSize(12);
  font.setWeight(QFont::Normal);
  font.setStyle(QFont::StyleNormal);
  return font;
}

}  // namespace

QFont FormFont() {
  return JapaneseFont({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"),
                       QStringLiteral("IPAPGothic"), QStringLiteral("IPAexGothic"),
                       QStringLiteral("VL PGothic"), QStringLiteral("Noto Sans CJK JP")},
                      QFont::SansSerif);
}

QFont LogFont() {
  return JapaneseFont({QStringLiteral("ＭＳ ゴシック"), QStringLiteral("MS Gothic"),
                       QStringLiteral("IPAGothic"), QStringLiteral("VL Gothic"),
                       QStringLiteral("Noto Sans Mono CJK JP")},
                      QFont::TypeWriter);
}

QFont StatusFont() {
  QFont font = QApplication::font();
  QStringList families = font.families();
  if (families.isEmpty()) families << font.family();
  families << QStringLiteral("IPAPGothic") << QStringLiteral("Noto Sans CJK JP");
  font.setFamilies(families);
  return font;
}

void PrepareFont(const QFont& font) {
  static const QString kSample = QStringLiteral(
      "変換元先: 発言番号 0123456789 と の間が欠落しています重複終了。ソートしています... "
      "行目に NUL 文字がありますが、その後ろもできない個を U+FFFD ? ほかに、パスワードと"
      "ＩＰアドレスを除去は発言ではないため項目より多い残っているおそれのある");
  QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  painter.setFont(font);
  painter.drawText(0, 0, kSample);
}

void FitLabel(QLabel* label) {
  // Heights: as tall as the font's lines, centred on the line the label was placed on.
  const QSize needed = label->sizeHint();
  QRect placed = label->geometry();
  if (needed.height() > placed.height()) {
    placed.moveTop(placed.top() - (needed.height() - placed.height()) / 2);
    placed.setHeight(needed.height());
  }
  // Widths: the whole text, as a label sized to its text shows it; when that runs into the box
  // it names, the label gives way to the left first and the box to the right after that.
  if (needed.width() > placed.width()) placed.setWidth(needed.width());
  QWidget* buddy = label->buddy();
  constexpr int kGap = 2;
  constexpr int kMargin = 4;
  if (buddy && buddy->parentWidget() == label->parentWidget() &&
      buddy->geometry().left() > placed.left() && placed.right() + kGap >= buddy->x()) {
    const int overlap = placed.right() + kGap + 1 - buddy->x();
    const int shift = std::min(overlap, std::max(placed.left() - kMargin, 0));
    placed.moveLeft(placed.left() - shift);
    if (overlap > shift) buddy->move(buddy->x() + overlap - shift, buddy->y());
  }
  label->setGeometry(placed);
}

void FitCaption(QAbstractButton* button, const QStringList& captions) {
  const QString own = button->text();
  QSize needed = button->sizeHint();
  for (const QString& caption : captions) {
    button->setText(caption);
    needed = needed.expandedTo(button->sizeHint());
  }
  button->setText(own);

  // Only the width: the style asks for more height than a line of the caption takes.
  QRect placed = button->geometry();
  if (needed.width() > placed.width()) {
    constexpr int kGap = 4;
    QWidget* parent = button->parentWidget();
    int right = parent->width() - kGap;
    for (QWidget* other : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      const QRect there = other->geometry();
      if (other != button && !other->isWindow() && there.left() > placed.left() &&
          there.top() <= placed.bottom() && there.bottom() >= placed.top())
        right = std::min(right, there.left() - kGap);
    }
    placed.setWidth(std::clamp(needed.width(), placed.width(), right - placed.left()));
  }
  button->setGeometry(placed);
}

}  // namespace quorvel::app
