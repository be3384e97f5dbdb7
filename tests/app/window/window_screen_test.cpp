// The window at scale 2 on a 1280x900 screen (640x450 in the window's pixels), where it cannot
// stand at its place: it is moved as little as needed, so that what it holds can be reached.
// Run with QT_SCALE_FACTOR=2 on the offscreen platform with that screen (tests/app/CMakeLists.txt).
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTest>

#include "window/window_fixture.h"

using quorvel::test::WindowUnderTest;

class WindowScreenTest : public QObject {
  Q_OBJECT

 private slots:
  void movedOntoTheSmallScreen();
};

void WindowScreenTest::movedOntoTheSmallScreen() {
  WindowUnderTest window;
  QScreen* screen = window->screen();
  QCOMPARE(screen->devicePixelRatio(), 2.0);
  const QRect available = screen->availableGeometry();
  QCOMPARE(available, QRect(0, 0, 640, 450));
  QCOMPARE(window->size(), QSize(688, 372));  // still fixed, 1376x744 on the screen

  // Too wide for the screen: at its left edge. High enough: moved up just so far that its
  // bottom edge is the screen's.
  const QRect frame = window->frameGeometry();
  QCOMPARE(frame.left(), available.left());
  QCOMPARE(frame.bottom(), available.bottom());
  QVERIFY(frame.top() < 107);

  // The choose buttons, the extension box and the status line can be reached.
  for (QWidget* control : std::initializer_list<QWidget*>{window->ButtonSrc, window->ButtonDst,
                                                          window->ButtonEditor, window->EditExt,
                                                          window->StatusBar1}) {
    const QRect onScreen(control->mapToGlobal(QPoint(0, 0)), control->size());
    QVERIFY2(available.intersects(onScreen), qPrintable(control->objectName()));
  }
  const QRect status(window->StatusBar1->mapToGlobal(QPoint(0, 0)), window->StatusBar1->size());
  QVERIFY(available.contains(status.bottomLeft()));
  QTest::mouseClick(window->EditExt, Qt::LeftButton);
  QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(window->EditExt));
}

QTEST_MAIN(WindowScreenTest)
#include "window_screen_test.moc"
