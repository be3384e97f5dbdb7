// The window's controls: their names, kinds, parents and places, and texts that fit.
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QImage>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include "app/dialog_keys.h"
#include "app/radio_group.h"
#include "window/window_fixture.h"

using quorvel::test::SettingsOf;
using quorvel::test::WindowUnderTest;

class WindowLayoutTest : public QObject {
  Q_OBJECT

 private slots:
  void window();
  void controls_data();
  void controls();
  void textsFit();
  void radioCirclesWhole_data();
  void radioCirclesWhole();
  void fonts();
  void encodingBoxInFreeSpace();
  void radioCirclesSeenInADarkPalette_data();
  void radioCirclesSeenInADarkPalette();
  void captionsFitAWiderStyle();
};

void WindowLayoutTest::window() {
  WindowUnderTest window;
  QCOMPARE(window->objectName(), QStringLiteral("FormMain"));
  QCOMPARE(window->windowTitle(), QStringLiteral("Quorvel"));
  // A fixed frame: the client area cannot be resized, and there is no minimise or maximise box.
  QCOMPARE(window->size(), QSize(688, 372));
  QCOMPARE(window->minimumSize(), QSize(688, 372));
  QCOMPARE(window->maximumSize(), QSize(688, 372));
  const Qt::WindowFlags flags = window->windowFlags();
  QVERIFY(flags & Qt::WindowCloseButtonHint);
  QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
  QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
  QCOMPARE(window->pos(), QPoint(192, 107));
  QVERIFY(!window->isModal());
}

void WindowLayoutTest::controls_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("parent");
  QTest::addColumn<QRect>("place");
  QTest::addColumn<bool>("exact");  // labels grow with their text, and a box may give way

  // The name is both the row's label and the key that controls() looks up, so it must match the
  // object name. Rows are compared exactly unless they pass false.
  auto row = [](const char* name, const char* kind, const char* parent, QRect place,
                bool exact = true) {
    QTest::newRow(name) << name << kind << parent << place << exact;
  };
  row("LabelSrc", "QLabel", "FormMain", {16, 14, 51, 12}, false);
  row("LabelDst", "QLabel", "FormMain", {16, 46, 52, 12}, false);
  row("LabelLog", "QLabel", "FormMain", {64, 207, 35, 12}, false);
  row("LabelExt", "QLabel", "FormMain", {446, 68, 100, 12}, false);
  row("LabelEditor", "QLabel", "FormMain", {64, 90, 69, 12}, false);
  row("EditSrc", "QLineEdit", "FormMain", {88, 8, 500, 20});
  row("ButtonSrc", "QPushButton", "FormMain", {600, 8, 75, 25});
  row("EditDst", "QLineEdit", "FormMain", {88, 40, 500, 20});
  row("ButtonDst", "QPushButton", "FormMain", {600, 40, 75, 25});
  row("RadioGroupType", "quorvel::app::TRadioGroup", "FormMain", {104, 119, 217, 58});
  row("ButtonExecute", "QPushButton", "FormMain", {16, 127, 75, 25});
  row("ButtonClose", "QPushButton", "FormMain", {16, 159, 75, 25});
  row("Memo1", "QPlainTextEdit", "FormMain", {104, 207, 481, 145});
  row("StatusBar1", "QStatusBar", "FormMain", {0, 353, 688, 19});
  row("CheckBoxOpen", "QCheckBox", "FormMain", {88, 67, 249, 17});
  row("GroupBoxNif", "QGroupBox", "FormMain", {344, 120, 305, 65});
  // Places are relative to the parent, so these rows use the group box's own coordinates: EditID
  // at 64, 16 lies at 344 + 64 = 408, 120 + 16 = 136 in the form.
  row("LabelID", "QLabel", "GroupBoxNif", {8, 20, 47, 12}, false);
  row("LabelTotal", "QLabel", "GroupBoxNif", {152, 20, 63, 12}, false);
  // An inexact box may shift up to 8 pixels sideways but not shrink. Moved fully right at its
  // listed width it covers 72 to 136, still left of LabelTotal at 152.
  row("EditID", "QLineEdit", "GroupBoxNif", {64, 16, 65, 20}, false);
  row("EditTotal", "QLineEdit", "GroupBoxNif", {224, 16, 65, 20});
  row("CheckBoxAdjustTitle", "QCheckBox", "GroupBoxNif", {8, 40, 225, 17});
  row("EditExt", "QLineEdit", "FormMain", {552, 64, 33, 20});
  row("CheckBoxAddress", "QCheckBox", "FormMain", {112, 178, 209, 17});
  row("EditEditor", "QLineEdit", "FormMain", {136, 88, 449, 20});
  row("ButtonEditor", "QPushButton", "FormMain", {600, 88, 75, 25});
}

void WindowLayoutTest::controls() {
  QFETCH(QString, name);
  QFETCH(QString, kind);
  QFETCH(QString, parent);
  QFETCH(QRect, place);
  QFETCH(bool, exact);

  WindowUnderTest window;
  // The search also goes through nested children, so finding the name says nothing about where the
  // control hangs; the parent comparison below settles that.
  auto* control = window->findChild<QWidget*>(name);
  QVERIFY(control);
  QCOMPARE(QString::fromLatin1(control->metaObject()->className()), kind);
  QCOMPARE(control->parentWidget()->objectName(), parent);
  if (exact) {
    QCOMPARE(control->geometry(), place);
    return;
  }
  // Grown or moved a few pixels for the font in use, never shrunk, and still in its parent.
  const QRect now = control->geometry();
  QVERIFY2(now.width() >= place.width() && now.height() >= place.height(), qPrintable(name));
  // The vertical check uses the centre because a taller font grows a label both ways. LabelSrc
  // covers rows 14 to 25, centre 19; grown to 16 high from row 12 it covers 12 to 27, and the
  // centre is still 19.
  QVERIFY2(std::abs(now.left() - place.left()) <= 8 && std::abs(now.center().y() - place.center().y()) <= 2,
           qPrintable(name));
  QVERIFY(control->parentWidget()->rect().contains(now));
}

void WindowLayoutTest::textsFit() {
  WindowUnderTest window("[Common]\r\nLogType=1\r\n");
  for (QWidget* control : window->findChildren<QWidget*>()) {
    const QString name = control->objectName();
    if (auto* label = qobject_cast<QLabel*>(control)) {
      QVERIFY2(label->sizeHint().width() <= label->width(), qPrintable(name));
      // A label ends before the box it names begins.
      if (label->buddy() && label->buddy()->parentWidget() == label->parentWidget() &&
          label->buddy()->x() > label->x())
        QVERIFY2(label->geometry().right() < label->buddy()->x(), qPrintable(name));
    } else if (qobject_cast<QCheckBox*>(control) || qobject_cast<QRadioButton*>(control)) {
      QVERIFY2(control->sizeHint().width() <= control->width(), qPrintable(name));
      QVERIFY2(control->parentWidget()->rect().contains(control->geometry()), qPrintable(name));
    } else if (auto* button = qobject_cast<QPushButton*>(control)) {
      QString text = button->text();
      // The ampersand only marks the shortcut letter and is not drawn, so it must not count
      // towards the width.
      text.remove(u'&');
      // The 8 pixels leave room for the button's frame beside the bare text width.
      QVERIFY2(button->fontMetrics().horizontalAdvance(text) + 8 <= button->width(),
               qPrintable(name));
    }
  }
  // The radio items lie one under the other, inside the group, apart.
  auto* group = window->RadioGroupType;
  // Compares neighbouring pairs, so three items give two comparisons, and a group with fewer than
  // two items gives none.
  for (int i = 0; i + 1 < group->Count(); ++i)
    QVERIFY(group->Item(i)->geometry().bottom() < group->Item(i + 1)->geometry().top());
}

void WindowLayoutTest::radioCirclesWhole_data() {
  QTest::addColumn<int>("item");
  QTest::addColumn<bool>("selected");

  QTest::newRow("mail, selected") << 0 << true;
  QTest::newRow("nifty") << 1 << false;
  QTest::newRow("security") << 2 << false;
  QTest::newRow("security, selected") << 2 << true;
}

void WindowLayoutTest::radioCirclesWhole() {
  QFETCH(int, item);
  QFETCH(bool, selected);
  WindowUnderTest window;
  // Rows that are not selected leave the index alone and rely on the default settings having
  // another item chosen; the isChecked comparison catches it if that changes.
  if (selected) window->RadioGroupType->SetItemIndex(item);
  QRadioButton* radio = window->RadioGroupType->Item(item);
  QCOMPARE(radio->isChecked(), selected);

  // The circle lies inside the item with a pixel free above and below it.
  QStyleOptionButton option;
  option.initFrom(radio);
  const QRect circle =
      radio->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, radio);
  // Rows count from 0, so the last one is height - 1 and the circle may reach height - 2 at most:
  // in an item 17 high, rows 1 to 15.
  QVERIFY2(circle.top() >= 1 && circle.bottom() <= radio->height() - 2,
           qPrintable(QStringLiteral("circle %1..%2 in an item of %3")
                          .arg(circle.top()).arg(circle.bottom()).arg(radio->height())));
  QVERIFY(circle.left() >= 0 && circle.width() == circle.height());

  // As drawn: the item's first and last rows hold nothing of the circle, which reaches the
  // first and last rows of its own square (it is not cut there).
  QImage drawn(radio->size(), QImage::Format_ARGB32);
  // A marker colour that the drawing is not expected to use; a pixel that still has it counts as
  // untouched.
  const QRgb unpainted = qRgba(255, 0, 255, 255);
  drawn.fill(unpainted);
  // DrawChildren alone leaves out the window background. With the default flags the background
  // could be painted over the marker colour, and every row would then look drawn.
  radio->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
  // Only the circle's own columns are scanned, so the caption beside it cannot make a row count as
  // painted.
  auto rowPainted = [&](int y) {
    for (int x = circle.left(); x <= circle.right(); ++x)
      if (drawn.pixel(x, y) != unpainted) return true;
    return false;
  };
  QVERIFY(!rowPainted(0));
  QVERIFY(!rowPainted(radio->height() - 1));
  QVERIFY(rowPainted(circle.top()));
  QVERIFY(rowPainted(circle.bottom()));
}

void WindowLayoutTest::fonts() {
  WindowUnderTest window;
  // The window's font, or the Japanese gothic installed in its place, at 12 pixels.
  const QFontInfo form(window->font());
  QCOMPARE(form.pixelSize(), 12);
  QVERIFY2(QStringList({"ＭＳ Ｐゴシック", "MS PGothic", "IPAPGothic", "IPAexGothic", "VL PGothic",
                        "Noto Sans CJK JP"})
               .contains(form.family()),
           qPrintable(form.family()));
  const QFontInfo log(window->Memo1->font());
  QCOMPARE(log.pixelSize(), 12);
  QVERIFY2(QStringList({"ＭＳ ゴシック", "MS Gothic", "IPAGothic", "VL Gothic", "Noto Sans Mono CJK JP"})
               .contains(log.family()),
           qPrintable(log.family()));
}

void WindowLayoutTest::encodingBoxInFreeSpace() {
  WindowUnderTest window("[Common]\r\nLogType=1\r\n");
  QComboBox* box = window->ComboBoxEncoding;
  QCOMPARE(box->parentWidget(), static_cast<QWidget*>(&window.Form()));
  QCOMPARE(window->LabelEncoding->buddy(), static_cast<QWidget*>(box));
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  QCOMPARE(items, (QStringList{"ログと同じ", "UTF-8", "EUC-JP", "Shift-JIS"}));
  QCOMPARE(box->currentIndex(), 0);
  QVERIFY(box->isEnabled());

  // Both lie in the client area above the status line and meet no other control.
  const QList<QWidget*> added = {window->LabelEncoding, box};
  QStringList captions;
  for (QWidget* control : window->findChildren<QWidget*>()) {
    if (auto* label = qobject_cast<QLabel*>(control)) captions << label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(control)) captions << button->text();
    if (auto* group = qobject_cast<QGroupBox*>(control)) captions << group->title();
    const QWidget* parent = control->parentWidget();
    if (added.contains(control) || control->isWindow() ||
        (parent != &window.Form() && parent != window->GroupBoxNif && parent != window->RadioGroupType))
      continue;
    const QRect place(control->mapTo(&window.Form(), QPoint(0, 0)), control->size());
    for (QWidget* mine : added)
      QVERIFY2(!mine->geometry().intersects(place),
               qPrintable(mine->objectName() + " meets " + control->objectName()));
  }
  for (QWidget* mine : added) {
    QVERIFY(window->rect().contains(mine->geometry()));
    QVERIFY(mine->geometry().bottom() < window->StatusBar1->y());
  }
  // Its letter is no other control's.
  const QChar letter = quorvel::app::AcceleratorLetter(window->LabelEncoding->text());
  QCOMPARE(letter, QChar(u'K'));
  int uses = 0;
  for (const QString& caption : captions) uses += quorvel::app::AcceleratorLetter(caption) == letter;
  QCOMPARE(uses, 1);
}

void WindowLayoutTest::radioCirclesSeenInADarkPalette_data() {
  QTest::addColumn<int>("item");
  QTest::addColumn<bool>("enabled");
  QTest::newRow("mail, not selected") << 0 << true;
  QTest::newRow("security, not selected") << 2 << true;
  QTest::newRow("security, in a disabled group") << 2 << false;
}

void WindowLayoutTest::radioCirclesSeenInADarkPalette() {
  QFETCH(int, item);
  QFETCH(bool, enabled);
  // Adwaita's dark colours.
  const QColor windowColor(0x35, 0x35, 0x35), text(0xee, 0xee, 0xec), base(0x2d, 0x2d, 0x2d);
  QPalette dark(text, windowColor, windowColor.lighter(130), windowColor.darker(130),
                windowColor.darker(110), text, Qt::white, base, windowColor);
  dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x91, 0x91, 0x90));
  dark.setColor(QPalette::Disabled, QPalette::Text, QColor(0x91, 0x91, 0x90));
  // The desktop's palette, as a dark theme sets it.
  const QPalette before = QApplication::palette();
  QApplication::setPalette(dark);
  WindowUnderTest window(SettingsOf("LogType=1\r\n"));
  window->RadioGroupType->setEnabled(enabled);
  QRadioButton* radio = window->RadioGroupType->Item(item);
  QVERIFY(!radio->isChecked());

  QStyleOptionButton option;
  option.initFrom(radio);
  const QRect circle = radio->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, radio);
  const QImage drawn = radio->grab().toImage();
  const qreal ratio = drawn.devicePixelRatio();
  // The background beside the circle, and the circle's outline around it: they must stand apart.
  const QColor background = drawn.pixelColor(QPoint(0, 0) * ratio);
  QApplication::setPalette(before);
  QCOMPARE(background, windowColor);
  int strongest = 0;
  for (int y = circle.top(); y <= circle.bottom(); ++y)
    for (int x = circle.left(); x <= circle.right(); ++x) {
      const QColor seen = drawn.pixelColor(QPoint(x, y) * ratio);
      strongest = std::max({strongest, std::abs(seen.red() - background.red()),
                            std::abs(seen.green() - background.green()),
                            std::abs(seen.blue() - background.blue())});
    }
  QVERIFY2(strongest >= 48, qPrintable(QStringLiteral("the circle differs by %1 at most").arg(strongest)));
}

void WindowLayoutTest::captionsFitAWiderStyle() {
  // A style whose check marks take more room, as a desktop's theme may have.
  qApp->setStyleSheet(QStringLiteral("QCheckBox::indicator { width: 40px; }"));
  WindowUnderTest window(SettingsOf("LogType=1\r\n"));
  for (QCheckBox* box : {window->CheckBoxOpen, window->CheckBoxAdjustTitle, window->CheckBoxAddress}) {
    QVERIFY2(box->sizeHint().width() <= box->width(), qPrintable(box->objectName()));
    // Grown to the right only, and still clear of what stands beside it.
    QVERIFY(box->parentWidget()->rect().contains(box->geometry()));
    for (QWidget* other : box->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (other != box && !other->isWindow())
        QVERIFY2(!other->geometry().intersects(box->geometry()),
                 qPrintable(box->objectName() + " meets " + other->objectName()));
  }
  QCOMPARE(window->CheckBoxAdjustTitle->pos(), QPoint(8, 40));
  // The address box fits both of its captions.
  QTest::mouseClick(window->RadioGroupType->Item(2), Qt::LeftButton);
  QVERIFY(window->CheckBoxAddress->sizeHint().width() <= window->CheckBoxAddress->width());
  qApp->setStyleSheet(QString());
}

// The class with Q_OBJECT is defined in a .cpp file, so the moc output is included here, after the
// definition it needs.
QTEST_MAIN(WindowLayoutTest)
#include "window_layout_test.moc"
