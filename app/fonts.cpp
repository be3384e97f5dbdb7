#include "app/fonts.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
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

void FitLabelHeight(QLabel* label) {
  const int needed = QFontMetrics(label->font()).height();
  const QRect placed = label->geometry();
  if (needed <= placed.height()) return;
  const int extra = needed - placed.height();
  label->setGeometry(placed.left(), placed.top() - extra / 2, placed.width(), needed);
}

}  // namespace quorvel::app
