// The window as a screen reader finds it through Qt's accessibility interface: what the choose
// buttons say they fill, the window as a frame with its title, and the status line as a text
// that is read and announced as it changes.
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>

#include <vector>

#if QUORVEL_QT_PRIVATE
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>
#endif

#include "app/radio_group.h"
#include "window/window_fixture.h"

using quorvel::test::WindowUnderTest;
using quorvel::test::WriteFile;

namespace {

// What an announcement said: its kind, and the text it carries.
struct Announcement {
  QAccessible::Event type;
  QString text;  // the name after a name change, the inserted text of a text change
  QString removed;
};

std::vector<Announcement>& StatusAnnouncements() {
  static std::vector<Announcement> seen;
  return seen;
}

QStatusBar* watchedStatus = nullptr;

void Record(QAccessibleEvent* event) {
  if (!watchedStatus || event->object() != watchedStatus) return;
  if (event->type() == QAccessible::TextUpdated) {
    auto* update = static_cast<QAccessibleTextUpdateEvent*>(event);
    StatusAnnouncements().push_back({event->type(), update->textInserted(), update->textRemoved()});
  } else if (event->type() == QAccessible::NameChanged) {
    StatusAnnouncements().push_back(
        {event->type(), QAccessible::queryAccessibleInterface(watchedStatus)->text(QAccessible::Name), {}});
  }
}

QAccessibleInterface* Accessible(QObject* object) {
  return QAccessible::queryAccessibleInterface(object);
}

// The texts of the status line's text changes, in order.
QStringList TextChanges() {
  QStringList texts;
  for (const Announcement& seen : StatusAnnouncements())
    if (seen.type == QAccessible::TextUpdated) texts << seen.text;
  return texts;
}

const QString kRemoveKeeping = QStringLiteral("生ログのまま、パスワード、ＩＰアドレスを除去します");
const QString kRemoveAll = QStringLiteral(
    "生ログのまま、パスワード、ＩＰアドレス、発言者のアドレス（URL, E-Mail）を除去します");

}  // namespace

class WindowAccessibilityTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void chooseButtonsSayWhatTheyFill_data();
  void chooseButtonsSayWhatTheyFill();
  void windowIsAFrameWithItsTitle();
  void statusLineIsReadAsText();
  void statusLineIsAnnouncedAsItChanges();

 private:
  bool active_ = false;
};

void WindowAccessibilityTest::initTestCase() {
  QAccessible::installUpdateHandler(Record);
#if QUORVEL_QT_PRIVATE
  // As when a screen reader connects: Qt sends its events only then.
  if (QPlatformAccessibility* platform = QGuiApplicationPrivate::platformIntegration()->accessibility()) {
    platform->setActive(true);
    active_ = QAccessible::isActive();
  }
#endif
}

void WindowAccessibilityTest::cleanupTestCase() { QAccessible::installUpdateHandler(nullptr); }

void WindowAccessibilityTest::chooseButtonsSayWhatTheyFill_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<QString>("caption");
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("description");
  QTest::addColumn<QString>("shortcut");

  QTest::newRow("source") << "ButtonSrc" << "選択(&A)" << "変換元を選択"
                          << "変換元の生ログをファイルダイアログで選びます" << "Alt+A";
  QTest::newRow("destination") << "ButtonDst" << "選択(&B)" << "変換先を選択"
                               << "変換先のファイルをファイルダイアログで選びます" << "Alt+B";
  QTest::newRow("program") << "ButtonEditor" << "選択(&H)" << "プログラムを選択"
                           << "変換後にファイルをオープンするプログラムをファイルダイアログで選びます"
                           << "Alt+H";
}

void WindowAccessibilityTest::chooseButtonsSayWhatTheyFill() {
  QFETCH(QString, button);
  QFETCH(QString, caption);
  QFETCH(QString, name);
  QFETCH(QString, description);
  QFETCH(QString, shortcut);

  WindowUnderTest window;
  auto* pushButton = window->findChild<QPushButton*>(button);
  QVERIFY(pushButton);
  QCOMPARE(pushButton->text(), caption);  // what the eye sees stays
  QAccessibleInterface* accessible = Accessible(pushButton);
  QVERIFY(accessible);
  QCOMPARE(accessible->role(), QAccessible::Button);
  QCOMPARE(accessible->text(QAccessible::Name), name);
  QCOMPARE(accessible->text(QAccessible::Description), description);
  QCOMPARE(accessible->text(QAccessible::Accelerator), shortcut);
}

void WindowAccessibilityTest::windowIsAFrameWithItsTitle() {
  WindowUnderTest window;
  QAccessibleInterface* accessible = Accessible(&window.Form());
  QVERIFY(accessible);
  QCOMPARE(accessible->role(), QAccessible::Window);
  QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Quorvel"));
  // Its controls are its children, the status line among them.
  bool statusFound = false;
  for (int i = 0; i < accessible->childCount(); ++i)
    statusFound |= accessible->child(i)->object() == window->StatusBar1;
  QVERIFY(statusFound);
}

void WindowAccessibilityTest::statusLineIsReadAsText() {
  WindowUnderTest window("[Common]\r\nLogType=2\r\nAddURL=0\r\n");
  QAccessibleInterface* accessible = Accessible(window->StatusBar1);
  QVERIFY(accessible);
  QCOMPARE(accessible->role(), QAccessible::StatusBar);
  QVERIFY(!accessible->text(QAccessible::Description).isEmpty());
  QAccessibleTextInterface* text = accessible->textInterface();
  QVERIFY(text);

  for (const QString& shown : {kRemoveAll, kRemoveKeeping}) {
    QCOMPARE(window->StatusText(), shown);
    QCOMPARE(accessible->text(QAccessible::Name), shown);
    QCOMPARE(text->characterCount(), shown.size());
    QCOMPARE(text->text(0, text->characterCount()), shown);
    QCOMPARE(text->text(0, 4), shown.left(4));
    // Each character lies on the status line, left to right.
    const QRect first = text->characterRect(0);
    const QRect second = text->characterRect(1);
    QVERIFY(accessible->rect().contains(first.center()));
    QVERIFY(second.left() >= first.right());
    QCOMPARE(text->offsetAtPoint(second.center()), 1);
    QTest::mouseClick(window->CheckBoxAddress, Qt::LeftButton);
  }
  // The hint of the program box, and the empty line of a mail-style choice.
  window->EditEditor->setFocus(Qt::TabFocusReason);
  QCOMPARE(text->text(0, text->characterCount()),
           QStringLiteral("[プログラム]を指定しない場合、デスクトップの関連付けでオープンします"));
  QTest::mouseClick(window->RadioGroupType->Item(0), Qt::LeftButton);
  QCOMPARE(text->characterCount(), 0);
  QCOMPARE(accessible->text(QAccessible::Name), QString());
}

void WindowAccessibilityTest::statusLineIsAnnouncedAsItChanges() {
  if (!active_)
    QSKIP("Qt's accessibility cannot be turned on without its private platform API "
          "(Debian qt6-base-private-dev)");
  WindowUnderTest window("[Common]\r\nLogType=2\r\nAddURL=0\r\n");
  watchedStatus = window->StatusBar1;
  StatusAnnouncements().clear();

  // The user switches the address box, selects the meeting-room type and enters its total.
  QTest::mouseClick(window->CheckBoxAddress, Qt::LeftButton);
  // Its name and its text changed, each said once.
  QCOMPARE(StatusAnnouncements().size(), std::size_t{2});
  for (const Announcement& seen : StatusAnnouncements()) {
    QCOMPARE(seen.text, kRemoveKeeping);
    if (seen.type == QAccessible::TextUpdated) QCOMPARE(seen.removed, kRemoveAll);
  }
  QVERIFY(StatusAnnouncements()[0].type != StatusAnnouncements()[1].type);
  QTest::mouseClick(window->RadioGroupType->Item(1), Qt::LeftButton);
  QTest::mouseClick(window->EditTotal, Qt::LeftButton);
  QCOMPARE(TextChanges(), (QStringList{kRemoveKeeping, QString(),
                                       QStringLiteral("[発言総数]を指定しない場合、発言番号と同じにします")}));

  // A run: its progress, and the cleared line at its end.
  StatusAnnouncements().clear();
  WriteFile(window.File("a.log"), "1<>0<><>S<><><>N<><>B<>1000000000<><><><><><>\r\n");
  window->EditSrc->setText(QString::fromStdString(window.File("a.log")));
  window->EditDst->setText(QString::fromStdString(window.File("a.txt")));
  window->CheckBoxOpen->setChecked(false);
  window.boxes.Answer("OK");
  QTest::mouseClick(window->ButtonExecute, Qt::LeftButton);
  QVERIFY(quorvel::test::LogText(window.Form()).endsWith(QStringLiteral("変換終了\n\n")));
  QVERIFY(TextChanges().size() >= 2);
  QCOMPARE(TextChanges().last(), QString());
  QVERIFY(!TextChanges().first().isEmpty());
  watchedStatus = nullptr;
}

QTEST_MAIN(WindowAccessibilityTest)
#include "window_accessibility_test.moc"
