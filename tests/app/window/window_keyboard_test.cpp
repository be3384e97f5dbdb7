// The window's keyboard: Tab through the tab stops, Enter and Esc, the underlined letters with
// and without Alt, the arrows, and which button is drawn as the default one. Keys go to the
// focus widget, as a real keyboard sends them.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextDocument>

#include "app/radio_group.h"
#include "window/window_fixture.h"

using quorvel::test::FocusName;
using quorvel::test::LogText;
using quorvel::test::Named;
using quorvel::test::SettingsOf;
using quorvel::test::WindowUnderTest;

namespace {

// The question asked before a conversion. A row that expects exactly this text expects the key to
// have reached the convert button.
const QString kConfirm = QStringLiteral("変換を開始しますか？");
// BoxAnswerer finds the button by comparing its text, so this must match the button exactly.
// Otherwise the answer is used up and the box is counted as unexpected.
const QString kCancel = QStringLiteral("キャンセル");

// A key pressed and released on whatever has the focus.
void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  // Looked up at each press, so a series of presses follows the focus as it moves. If the key
  // opens a modal box, that box is answered by the timer while this call is still running, so its
  // answer has to be queued before Press is called.
  QWidget* focus = QApplication::focusWidget();
  if (!focus) QFAIL("nothing has the focus");
  QTest::keyClick(focus, key, modifiers);
}

void Type(const char* text) {
  // Looked up once for the whole text: all the characters go to the same widget, even if one of
  // them moved the focus. The tests use it on the source box and the log box.
  QWidget* focus = QApplication::focusWidget();
  if (!focus) QFAIL("nothing has the focus");
  QTest::keyClicks(focus, text);
}

// Puts the focus on a control without a key or a click, which could press it.
bool FocusOn(WindowUnderTest& window, const QString& name) {
  // False when no control has this name or when it did not take the focus, as a disabled one would
  // not. Callers wrap this in QVERIFY, so a wrong row stops here and its key does not go to some
  // other control.
  QWidget* widget = Named(window, name);
  if (!widget) return false;
  widget->setFocus(Qt::OtherFocusReason);
  return QApplication::focusWidget() == widget;
}

// The texts in the order the boxes appeared. Comparing the whole list also checks how many there
// were, and an empty list means that no box came up.
QStringList BoxTexts(WindowUnderTest& window) {
  QStringList texts;
  for (const auto& box : window.boxes.Seen()) texts << box.text;
  return texts;
}

// The settings file's text; nothing while there is no file.
std::optional<std::string> SettingsText(WindowUnderTest& window) {
  // Checked before reading, so that a missing file stays different from an empty one.
  if (!QFile::exists(QString::fromStdString(window.SettingsPath()))) return std::nullopt;
  return quorvel::test::ReadFile(window.SettingsPath());
}

// Whether the window has written its settings since `before` was taken: a close writes every
// key, so the text of a file the row started with changes too.
bool SettingsWritten(WindowUnderTest& window, const std::optional<std::string>& before) {
  // With no file before and none now, both sides are empty optionals and the answer is false. A
  // file that appears, or one that held just "LogType=2" and now holds every key, makes it true.
  return SettingsText(window) != before;
}

// The control that has the focus in the window, or had it last while a box was over it.
QString WindowFocusName(WindowUnderTest& window) {
  // Asks the window and not the application. The window remembers its focus widget after it has
  // been closed, so a row that closes it can still name the control.
  QWidget* focus = window->focusWidget();
  return focus ? focus->objectName() : QStringLiteral("<none>");
}

// The tab order in the runs that do not vary from row to row; Stops puts the varying stops between
// them. The order of the names matters, since the tests compare it exactly.
const QStringList kBefore = {"EditSrc", "ButtonSrc", "EditDst", "ButtonDst"};
const QStringList kMiddle = {"ButtonExecute", "ButtonClose", "Memo1", "CheckBoxOpen"};
const QStringList kNifty = {"EditID", "EditTotal", "CheckBoxAdjustTitle"};

// The tab stops from EditSrc on; `item` is the radio item that is one, "" for none.
QStringList Stops(const QString& item, bool nifty, bool editor) {
  QStringList stops = kBefore;
  if (!item.isEmpty()) stops << item;
  stops << kMiddle;
  if (nifty) stops << kNifty;
  stops << "EditExt" << "CheckBoxAddress";
  if (editor) stops << "EditEditor";
  stops << "ButtonEditor" << "ComboBoxEncoding";
  return stops;
}

}  // namespace

class WindowKeyboardTest : public QObject {
  Q_OBJECT

 private slots:
  void tabCycle_data();
  void tabCycle();
  void enterKey_data();
  void enterKey();
  void enterInSourceAsksFirst();
  void escKey_data();
  void escKey();
  void escInLogBoxDoesNothing();
  void altAccelerator_data();
  void altAccelerator();
  void altIReachesOnlyTheId_data();
  void altIReachesOnlyTheId();
  void unansweredAltTypesNothing_data();
  void unansweredAltTypesNothing();
  void letterAlone_data();
  void letterAlone();
  void arrows_data();
  void arrows();
  void defaultButtonFollowsFocus();
  void encodingBoxKeys();
};

// The settings column holds lines for SettingsOf, with "" for a start without a file. LogType is
// the index of the selected radio item, from 0 to 2, and -1 selects none; OpenOutput=0 turns the
// open switch off.
void WindowKeyboardTest::tabCycle_data() {
  QTest::addColumn<QString>("settings");
  QTest::addColumn<QStringList>("stops");  // from EditSrc on

  QTest::newRow("mail: the nifty box is skipped")
      << "" << Stops("RadioGroupTypeItem0", false, true);
  QTest::newRow("nifty: the box's three controls at its place")
      << "LogType=1\r\n" << Stops("RadioGroupTypeItem1", true, true);
  QTest::newRow("security: only its item is a stop")
      << "LogType=2\r\n" << Stops("RadioGroupTypeItem2", false, true);
  QTest::newRow("open switch off: the disabled program box is skipped")
      << "OpenOutput=0\r\n" << Stops("RadioGroupTypeItem0", false, false);
  // The list has 12 names instead of 13, and Tab goes from ButtonDst straight to ButtonExecute.
  QTest::newRow("no item selected: the group is skipped")
      << "LogType=-1\r\n" << Stops("", false, true);
  QTest::newRow("nifty with the open switch off")
      << "LogType=1\r\nOpenOutput=0\r\n" << Stops("RadioGroupTypeItem1", true, false);
}

// Goes once round the cycle forwards and once backwards, noting the focus after each key. The
// number of presses equals the number of stops, so an extra or a missing stop shifts the recorded
// list and fails the comparison.
void WindowKeyboardTest::tabCycle() {
  QFETCH(QString, settings);
  QFETCH(QStringList, stops);
  WindowUnderTest window(SettingsOf(settings));
  // Kept from before the first key, because the focus passes over a radio item on the way and must
  // not change the selection.
  const int type = window->RadioGroupType->ItemIndex();
  // The lists start at EditSrc, so the comparisons below hold only if the window starts there too.
  QCOMPARE(FocusName(), QStringLiteral("EditSrc"));

  QStringList forward;
  for (qsizetype i = 0; i < stops.size(); ++i) {
    Press(Qt::Key_Tab);
    forward << FocusName();
  }
  // The starting control is not recorded until the cycle comes back to it. For the mail row the 13
  // presses give ButtonSrc first and EditSrc last, which is the list with its first name moved to
  // the end.
  QCOMPARE(forward, stops.mid(1) << stops.first());

  // Shift+Tab arrives as Backtab with Shift held, as the X server sends it.
  QStringList backward;
  for (qsizetype i = 0; i < stops.size(); ++i) {
    Press(Qt::Key_Backtab, Qt::ShiftModifier);
    backward << FocusName();
  }
  // The walk starts on EditSrc again, so the first Backtab lands on the last stop and the
  // thirteenth, in the mail row, on EditSrc. That is the plain reverse of the list, with no name
  // moved.
  QCOMPARE(backward, QStringList(stops.rbegin(), stops.rend()));
  // The same step in its other form, Tab with Shift held. One press is enough: from EditSrc it
  // must reach the last stop.
  Press(Qt::Key_Tab, Qt::ShiftModifier);
  QCOMPARE(FocusName(), stops.last());

  // Passing through changes nothing: no item selected, no tab typed into the log box.
  QCOMPARE(window->RadioGroupType->ItemIndex(), type);
  QCOMPARE(LogText(window.Form()), QString());
  QVERIFY(window.boxes.Seen().empty());
}

// A row states all the effects Enter could have: the boxes shown, the openings of the file dialog,
// the log text and whether the window closed. Naming the one that happens therefore also checks
// that the others do not.
void WindowKeyboardTest::enterKey_data() {
  QTest::addColumn<QString>("settings");
  QTest::addColumn<QString>("focus");
  QTest::addColumn<Qt::Key>("key");
  QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
  QTest::addColumn<QStringList>("boxes");
  QTest::addColumn<int>("openings");  // of the file dialog
  QTest::addColumn<QString>("log");
  QTest::addColumn<bool>("closed");

  const QStringList confirm{kConfirm};
  const Qt::KeyboardModifiers none = Qt::NoModifier;
  // The typed parameters turn string literals, single modifiers and {} into the types of the
  // columns. QTest insists that a value has exactly its column's type.
  auto row = [](const char* name, QString settings, QString focus, Qt::Key key,
                Qt::KeyboardModifiers modifiers, QStringList boxes, int openings, QString log,
                bool closed) {
    QTest::newRow(name) << settings << focus << key << modifiers << boxes << openings << log
                        << closed;
  };
  row("in the source box: convert", "", "EditSrc", Qt::Key_Return, none, confirm, 0, "", false);
  // The keypad's Enter is a key of its own in Qt and carries KeypadModifier by itself. That flag
  // must not be taken for a held Shift, Ctrl or Alt.
  row("keypad Enter: convert", "", "EditDst", Qt::Key_Enter, Qt::KeypadModifier, confirm, 0, "",
      false);
  row("on a check box: convert", "", "CheckBoxOpen", Qt::Key_Return, none, confirm, 0, "", false);
  row("on a radio item: convert", "LogType=2\r\n", "RadioGroupTypeItem2", Qt::Key_Return, none,
      confirm, 0, "", false);
  row("in the nifty box: convert", "LogType=1\r\n", "EditID", Qt::Key_Return, none, confirm, 0,
      "", false);
  row("on the convert button: convert", "", "ButtonExecute", Qt::Key_Return, none, confirm, 0, "",
      false);
  // A focused push button takes Enter in place of the convert button: one opening of the file
  // dialog and no question. No file answer is queued, so the dialog acts as cancelled.
  row("on ButtonSrc: only ButtonSrc", "", "ButtonSrc", Qt::Key_Return, none, {}, 1, "", false);
  row("on ButtonEditor: only ButtonEditor", "", "ButtonEditor", Qt::Key_Return, none, {}, 1, "",
      false);
  row("on the close button: closes", "", "ButtonClose", Qt::Key_Return, none, {}, 0, "", true);
  // The log box keeps Enter for its text, so the convert button must not see it.
  row("in the log box: a line break", "", "Memo1", Qt::Key_Return, none, {}, 0, "\n", false);
  row("Shift+Enter in the log box: the same line break", "", "Memo1", Qt::Key_Return,
      Qt::ShiftModifier, {}, 0, "\n", false);
  row("Shift+keypad Enter in the log box: the same line break", "", "Memo1", Qt::Key_Enter,
      Qt::ShiftModifier | Qt::KeypadModifier, {}, 0, "\n", false);
  // Outside the log box, Enter with Shift, Ctrl or Alt held neither converts nor presses the
  // focused button.
  row("Shift+Enter in the source box: nothing", "", "EditSrc", Qt::Key_Return,
      Qt::ShiftModifier, {}, 0, "", false);
  row("Ctrl+Enter in the source box: nothing", "", "EditSrc", Qt::Key_Return,
      Qt::ControlModifier, {}, 0, "", false);
  row("Alt+Enter in the source box: nothing", "", "EditSrc", Qt::Key_Return, Qt::AltModifier, {},
      0, "", false);
  row("Shift+Enter on ButtonSrc: nothing", "", "ButtonSrc", Qt::Key_Return, Qt::ShiftModifier,
      {}, 0, "", false);
  row("Ctrl+Enter on ButtonSrc: nothing", "", "ButtonSrc", Qt::Key_Return, Qt::ControlModifier,
      {}, 0, "", false);
  row("Alt+Enter on the close button: nothing", "", "ButtonClose", Qt::Key_Return,
      Qt::AltModifier, {}, 0, "", false);
  // Two flags at once: the keypad flag is ignored, but the Ctrl beside it still stops the key.
  row("Ctrl+Enter on the convert button: nothing", "", "ButtonExecute", Qt::Key_Enter,
      Qt::ControlModifier | Qt::KeypadModifier, {}, 0, "", false);
}

void WindowKeyboardTest::enterKey() {
  QFETCH(QString, settings);
  QFETCH(QString, focus);
  QFETCH(Qt::Key, key);
  QFETCH(Qt::KeyboardModifiers, modifiers);
  QFETCH(QStringList, boxes);
  QFETCH(int, openings);
  QFETCH(QString, log);
  QFETCH(bool, closed);
  WindowUnderTest window(SettingsOf(settings));
  // Taken after the window is made and before the key, so that a difference later can come only
  // from what the key did.
  const auto before = SettingsText(window);
  // Queued for each row, also where no box is expected; an unused answer goes away with the
  // window. Cancelling keeps a conversion from starting.
  window.boxes.Answer(kCancel);
  QVERIFY(FocusOn(window, focus));

  Press(key, modifiers);
  // Can be checked straight after the key, since a box opened by it has been answered and closed
  // before Press returns.
  QCOMPARE(BoxTexts(window), boxes);
  QCOMPARE(static_cast<int>(window.dialog.openings.size()), openings);
  QCOMPARE(LogText(window.Form()), log);
  // A line break of its own, not a line separator (U+2028), which the plain text shows as "\n"
  // too but a copy may carry out as that character.
  QCOMPARE(window->Memo1->document()->blockCount(), static_cast<int>(log.count(u'\n')) + 1);
  // The fixture still owns the form after it closes, so its controls can be read here in the
  // closing row as well.
  QCOMPARE(window->isVisible(), !closed);
  QCOMPARE(SettingsWritten(window, before), closed);
  QVERIFY(window.opener.calls.empty());
}

// Follows Enter one step further than the table does: the question is accepted and the run begins.
// Two boxes are expected, the question and then the message about the missing file name.
void WindowKeyboardTest::enterInSourceAsksFirst() {
  WindowUnderTest window;
  window->EditSrc->setFocus(Qt::OtherFocusReason);
  Type("/none/a.log");
  // "OK" starts the run, which stops at the empty destination.
  window.boxes.Answer("OK");
  // For the message that ends the run. Without a second answer that box would be closed with
  // Escape and counted as unexpected.
  window.boxes.Answer("OK");
  Press(Qt::Key_Return);

  // Compared first because QCOMPARE leaves the test on a mismatch, which keeps the indexing below
  // within the list.
  QCOMPARE(window.boxes.Seen().size(), std::size_t{2});
  const auto& asked = window.boxes.Seen()[0];
  QCOMPARE(asked.title, QStringLiteral("確認"));
  QCOMPARE(asked.text, kConfirm);
  // BoxAnswerer sorts the texts by their place on screen, so this checks that OK stands to the
  // left of the cancel button. The extra parentheses keep the comma in the braces from splitting
  // the macro's arguments.
  QCOMPARE(asked.buttons, (QStringList{"OK", kCancel}));
  QCOMPARE(window.boxes.Seen()[1].text,
           QStringLiteral("変換元ファイル名または変換先ファイル名が指定されていません"));
  QCOMPARE(window.boxes.Unexpected(), 0);
  QCOMPARE(window->EditSrc->text(), QStringLiteral("/none/a.log"));
  QVERIFY(window->isVisible());
}

// Esc is tried from each kind of control, also inside the nifty box, because the focused control
// gets the key first and could keep it. The log box is the exception and has a test of its own.
void WindowKeyboardTest::escKey_data() {
  QTest::addColumn<QString>("settings");
  QTest::addColumn<QString>("focus");
  QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
  QTest::addColumn<bool>("closes");

  // The column holds a set of flags, not one enum value. The rows below wrap their single modifier
  // for the same reason, so that the type matches.
  const Qt::KeyboardModifiers none = Qt::NoModifier;
  QTest::newRow("edit box") << "" << "EditSrc" << none << true;
  QTest::newRow("extension box") << "" << "EditExt" << none << true;
  QTest::newRow("choose button") << "" << "ButtonSrc" << none << true;
  QTest::newRow("convert button") << "" << "ButtonExecute" << none << true;
  QTest::newRow("close button") << "" << "ButtonClose" << none << true;
  QTest::newRow("radio item") << "LogType=2\r\n" << "RadioGroupTypeItem2" << none << true;
  QTest::newRow("check box") << "" << "CheckBoxAddress" << none << true;
  QTest::newRow("edit box in the nifty box") << "LogType=1\r\n" << "EditTotal" << none << true;
  QTest::newRow("check box in the nifty box")
      << "LogType=1\r\n" << "CheckBoxAdjustTitle" << none << true;
  QTest::newRow("Shift+Esc: nothing") << "" << "EditSrc" << Qt::KeyboardModifiers(Qt::ShiftModifier)
                                      << false;
  QTest::newRow("Ctrl+Esc on a button: nothing")
      << "" << "ButtonSrc" << Qt::KeyboardModifiers(Qt::ControlModifier) << false;
  QTest::newRow("Alt+Esc on a check box: nothing")
      << "" << "CheckBoxOpen" << Qt::KeyboardModifiers(Qt::AltModifier) << false;
}

// Closing and saving go together: where the window closes its settings must have been written, and
// where it stays open the file must be as it was.
void WindowKeyboardTest::escKey() {
  QFETCH(QString, settings);
  QFETCH(QString, focus);
  QFETCH(Qt::KeyboardModifiers, modifiers);
  QFETCH(bool, closes);
  WindowUnderTest window(SettingsOf(settings));
  const auto before = SettingsText(window);
  QVERIFY(FocusOn(window, focus));

  Press(Qt::Key_Escape, modifiers);
  QCOMPARE(window->isVisible(), !closes);
  QCOMPARE(SettingsWritten(window, before), closes);
  // Esc closes without a question. A box would have been recorded here even though the timer had
  // closed it with Escape.
  QVERIFY(window.boxes.Seen().empty());
  QVERIFY(window.dialog.openings.empty());
}

// Text is typed over two lines first, so that an Esc that cleared or undid anything would show in
// the comparison.
void WindowKeyboardTest::escInLogBoxDoesNothing() {
  WindowUnderTest window;
  window->Memo1->setFocus(Qt::OtherFocusReason);
  Type("ab");
  Press(Qt::Key_Return);
  Type("c");

  Press(Qt::Key_Escape);
  QVERIFY(window->isVisible());
  // The window started without a file, so "before" is simply nothing, and any file found now would
  // mean that Esc had saved.
  QVERIFY(!SettingsWritten(window, std::nullopt));
  QCOMPARE(FocusName(), QStringLiteral("Memo1"));
  QCOMPARE(LogText(window.Form()), QStringLiteral("ab\nc"));
  QVERIFY(window.boxes.Seen().empty());
  // The box goes on taking keys.
  Type("d");
  // The new letter lands after the "c", so the caret has not moved either.
  QCOMPARE(LogText(window.Form()), QStringLiteral("ab\ncd"));
}

void WindowKeyboardTest::altAccelerator_data() {
  QTest::addColumn<QString>("settings");
  QTest::addColumn<QString>("from");
  QTest::addColumn<Qt::Key>("key");
  QTest::addColumn<QString>("focus");  // afterwards
  // The expected item, where -2 stands for "the one selected at the start". -1 cannot serve for
  // that, as it is a real value: no item selected.
  QTest::addColumn<int>("type");
  QTest::addColumn<bool>("open");
  QTest::addColumn<bool>("address");
  QTest::addColumn<int>("openings");
  QTest::addColumn<QStringList>("boxes");
  QTest::addColumn<bool>("closed");

  const QString nifty = QStringLiteral("LogType=1\r\n");
  const QString security = QStringLiteral("LogType=2\r\n");
  // Most rows change one thing; the rest stays as the window starts.
  auto row = [](const char* name, QString settings, QString from, Qt::Key key, QString focus,
                int type = -2, bool open = true, bool address = true, int openings = 0,
                QStringList boxes = {}, bool closed = false) {
    QTest::newRow(name) << settings << from << key << focus << type << open << address
                        << openings << boxes << closed;
  };
  row("S focuses the source box", "", "Memo1", Qt::Key_S, "EditSrc");
  row("D focuses the destination box", "", "EditSrc", Qt::Key_D, "EditDst");
  row("L focuses the log box", "", "EditSrc", Qt::Key_L, "Memo1");
  row("U focuses the extension box", "", "EditSrc", Qt::Key_U, "EditExt");
  row("P focuses the program box", "", "EditSrc", Qt::Key_P, "EditEditor");
  // The letter belongs to a disabled control, so the focus stays. The false is the state of the
  // open switch that these settings start with, not a change made by the key.
  row("P with the program box disabled: nothing", "OpenOutput=0\r\n", "EditSrc", Qt::Key_P,
      "EditSrc", -2, false);
  // An accelerator for a push button presses it without moving the focus: the dialog opens once
  // and EditSrc keeps the focus. The convert and close rows expect the same.
  row("A presses ButtonSrc", "", "EditSrc", Qt::Key_A, "EditSrc", -2, true, true, 1);
  row("B presses ButtonDst", "", "Memo1", Qt::Key_B, "Memo1", -2, true, true, 1);
  row("H presses ButtonEditor", "", "EditSrc", Qt::Key_H, "EditSrc", -2, true, true, 1);
  row("H with the program box disabled still presses ButtonEditor", "OpenOutput=0\r\n",
      "EditSrc", Qt::Key_H, "EditSrc", -2, false, true, 1);
  row("X presses the convert button", "", "EditDst", Qt::Key_X, "EditDst", -2, true, true, 0,
      {kConfirm});
  row("C closes", "", "EditSrc", Qt::Key_C, "EditSrc", -2, true, true, 0, {}, true);
  // Starts from nifty because mail is the item selected without settings; from there the row could
  // not tell whether the key selected anything.
  row("E selects and focuses mail", nifty, "EditSrc", Qt::Key_E, "RadioGroupTypeItem0", 0);
  row("F selects and focuses nifty", "", "EditSrc", Qt::Key_F, "RadioGroupTypeItem1", 1);
  row("R selects and focuses security", "", "Memo1", Qt::Key_R, "RadioGroupTypeItem2", 2);
  // Y belongs to the group and not to an item, so it moves the focus to whichever item is selected
  // and leaves the selection alone.
  row("Y focuses the selected item: mail", "", "EditSrc", Qt::Key_Y, "RadioGroupTypeItem0");
  row("Y focuses the selected item: nifty", nifty, "EditSrc", Qt::Key_Y, "RadioGroupTypeItem1");
  row("Y focuses the selected item: security", security, "EditSrc", Qt::Key_Y,
      "RadioGroupTypeItem2");
  row("Y with no item selected: nothing", "LogType=-1\r\n", "EditSrc", Qt::Key_Y, "EditSrc");
  // For a check box the letter does both things: the switch changes and the focus moves to it. The
  // next row starts with the switch off, to show that it goes both ways.
  row("O toggles and focuses the open switch", "", "EditSrc", Qt::Key_O, "CheckBoxOpen", -2,
      false);
  row("O turns the open switch back on", "OpenOutput=0\r\n", "EditSrc", Qt::Key_O,
      "CheckBoxOpen", -2, true);
  row("M toggles and focuses the address switch", "", "EditSrc", Qt::Key_M, "CheckBoxAddress",
      -2, true, false);
  row("M with security", security, "EditSrc", Qt::Key_M, "CheckBoxAddress", -2, true, false);
  row("N with nifty focuses the ID box", nifty, "EditSrc", Qt::Key_N, "EditID");
  // The nifty box is enabled only for LogType=1. With the other types its letters must neither
  // move the focus nor be typed.
  row("N with mail: nothing", "", "EditSrc", Qt::Key_N, "EditSrc");
  row("N with security: nothing", security, "EditSrc", Qt::Key_N, "EditSrc");
  row("T with nifty focuses the total box", nifty, "EditSrc", Qt::Key_T, "EditTotal");
  row("T with mail: nothing", "", "EditSrc", Qt::Key_T, "EditSrc");
  row("T with security: nothing", security, "Memo1", Qt::Key_T, "Memo1");
}

void WindowKeyboardTest::altAccelerator() {
  QFETCH(QString, settings);
  QFETCH(QString, from);
  QFETCH(Qt::Key, key);
  QFETCH(QString, focus);
  QFETCH(int, type);
  QFETCH(bool, open);
  QFETCH(bool, address);
  QFETCH(int, openings);
  QFETCH(QStringList, boxes);
  QFETCH(bool, closed);
  WindowUnderTest window(SettingsOf(settings));
  // Filled in before the key is pressed: a row with LogType=2 and -2 then expects 2 afterwards.
  if (type == -2) type = window->RadioGroupType->ItemIndex();
  const auto before = SettingsText(window);
  window.boxes.Answer(kCancel);
  QVERIFY(FocusOn(window, from));

  Press(key, Qt::AltModifier);
  // The window's own record of its focus is used because it also holds after a close and after a
  // box has been over the window.
  QCOMPARE(WindowFocusName(window), focus);
  // In the remaining rows the window is still active, so the application's focus must be the same
  // control.
  if (!closed && boxes.isEmpty()) QCOMPARE(FocusName(), focus);
  QCOMPARE(window->RadioGroupType->ItemIndex(), type);
  QCOMPARE(window->CheckBoxOpen->isChecked(), open);
  QCOMPARE(window->CheckBoxAddress->isChecked(), address);
  // No letter in this table may tick the title switch, not even when the nifty box is enabled.
  QVERIFY(!window->CheckBoxAdjustTitle->isChecked());
  QCOMPARE(static_cast<int>(window.dialog.openings.size()), openings);
  QCOMPARE(BoxTexts(window), boxes);
  QCOMPARE(window->isVisible(), !closed);
  QCOMPARE(SettingsWritten(window, before), closed);
  // The letter itself reaches no box.
  QVERIFY(window->EditSrc->text().isEmpty());
  QVERIFY(window->EditDst->text().isEmpty());
  QCOMPARE(LogText(window.Form()), QString());
}

// The nifty rows start once outside the box and once on the title switch, the control that must
// not answer to the letter.
void WindowKeyboardTest::altIReachesOnlyTheId_data() {
  QTest::addColumn<QString>("settings");
  QTest::addColumn<QString>("from");
  QTest::addColumn<QString>("focus");

  QTest::newRow("nifty, from the source box") << "LogType=1\r\n" << "EditSrc" << "EditID";
  QTest::newRow("nifty, from the title switch itself")
      << "LogType=1\r\n" << "CheckBoxAdjustTitle" << "EditID";
  QTest::newRow("mail: nothing") << "" << "EditSrc" << "EditSrc";
  QTest::newRow("security: nothing") << "LogType=2\r\n" << "Memo1" << "Memo1";
}

void WindowKeyboardTest::altIReachesOnlyTheId() {
  QFETCH(QString, settings);
  QFETCH(QString, from);
  QFETCH(QString, focus);
  WindowUnderTest window(SettingsOf(settings));
  QVERIFY(FocusOn(window, from));

  // Pressed twice because Qt passes a letter shared by several controls from one to the next. A
  // second press that leaves the focus on EditID shows that nothing else claims it.
  for (int time = 0; time < 2; ++time) {
    Press(Qt::Key_I, Qt::AltModifier);
    QCOMPARE(FocusName(), focus);
    QVERIFY(!window->CheckBoxAdjustTitle->isChecked());
  }
  // The text an ID box starts with when the settings give none; an "i" typed into it would show
  // here.
  QCOMPARE(window->EditID->text(), QStringLiteral("NIF00123"));
  QVERIFY(window->EditSrc->text().isEmpty());
  QCOMPARE(LogText(window.Form()), QString());
}

// Keys that no control answers to, a digit among them. The text boxes matter most here, since an
// unclaimed key could end up in them as a character.
void WindowKeyboardTest::unansweredAltTypesNothing_data() {
  QTest::addColumn<QString>("from");
  QTest::addColumn<Qt::Key>("key");

  QTest::newRow("Alt+Q in the source box") << "EditSrc" << Qt::Key_Q;
  QTest::newRow("Alt+Z in the source box") << "EditSrc" << Qt::Key_Z;
  QTest::newRow("Alt+Q in the log box") << "Memo1" << Qt::Key_Q;
  QTest::newRow("Alt+7 in the log box") << "Memo1" << Qt::Key_7;
  QTest::newRow("Alt+Z on a button") << "ButtonDst" << Qt::Key_Z;
}

void WindowKeyboardTest::unansweredAltTypesNothing() {
  QFETCH(QString, from);
  QFETCH(Qt::Key, key);
  WindowUnderTest window;
  QVERIFY(FocusOn(window, from));

  Press(key, Qt::AltModifier);
  // Together with the checks below: the focus stays, no text appears, and nothing is opened, asked
  // or closed.
  QCOMPARE(FocusName(), from);
  QVERIFY(window->EditSrc->text().isEmpty());
  QCOMPARE(LogText(window.Form()), QString());
  QVERIFY(window->isVisible());
  QVERIFY(window.boxes.Seen().empty());
  QVERIFY(window.dialog.openings.empty());
}

// Without Alt a letter works as an accelerator only while the focus is on a control that takes no
// text. The address switch starts ticked and LogType starts at 0, which is why most rows expect 0
// and true.
void WindowKeyboardTest::letterAlone_data() {
  QTest::addColumn<QString>("settings");
  QTest::addColumn<QString>("from");
  QTest::addColumn<Qt::Key>("key");
  QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
  QTest::addColumn<QString>("focus");
  QTest::addColumn<int>("type");
  QTest::addColumn<bool>("address");
  QTest::addColumn<QString>("source");  // the source box's text afterwards
  QTest::addColumn<QString>("log");

  const Qt::KeyboardModifiers none = Qt::NoModifier;
  auto row = [](const char* name, QString settings, QString from, Qt::Key key,
                Qt::KeyboardModifiers modifiers, QString focus, int type, bool address,
                QString source = {}, QString log = {}) {
    QTest::newRow(name) << settings << from << key << modifiers << focus << type << address
                        << source << log;
  };
  row("on a push button: D focuses the destination box", "", "ButtonSrc", Qt::Key_D, none,
      "EditDst", 0, true);
  // Shift makes a capital letter and must not stop it from being found.
  row("on a push button with Shift: L focuses the log box", "", "ButtonDst", Qt::Key_L,
      Qt::ShiftModifier, "Memo1", 0, true);
  row("on a check box: M toggles the address switch", "", "CheckBoxOpen", Qt::Key_M, none,
      "CheckBoxAddress", 0, false);
  row("on a radio item: R selects security", "", "RadioGroupTypeItem0", Qt::Key_R, none,
      "RadioGroupTypeItem2", 2, true);
  row("on a radio item: N in the enabled nifty box", "LogType=1\r\n", "RadioGroupTypeItem1",
      Qt::Key_N, none, "EditID", 1, true);
  row("on a button: a letter nobody answers", "", "ButtonEditor", Qt::Key_Q, none,
      "ButtonEditor", 0, true);
  // T belongs to EditTotal, which is disabled while mail is selected, so the letter has no effect,
  // just like one that nobody answers.
  row("on a button: a letter of the disabled nifty box", "", "ButtonSrc", Qt::Key_T, none,
      "ButtonSrc", 0, true);
  // Here D is text: "d" arrives in the box and the focus does not jump to EditDst, as it does in
  // the first row.
  row("in the source box the letter is typed", "", "EditSrc", Qt::Key_D, none, "EditSrc", 0, true,
      "d");
  row("in the log box the letter is typed", "", "Memo1", Qt::Key_X, none, "Memo1", 0, true, {},
      "x");
}

void WindowKeyboardTest::letterAlone() {
  QFETCH(QString, settings);
  QFETCH(QString, from);
  QFETCH(Qt::Key, key);
  QFETCH(Qt::KeyboardModifiers, modifiers);
  QFETCH(QString, focus);
  QFETCH(int, type);
  QFETCH(bool, address);
  QFETCH(QString, source);
  QFETCH(QString, log);
  WindowUnderTest window(SettingsOf(settings));
  QVERIFY(FocusOn(window, from));

  // No answers are queued, as none of these letters may bring up a box or the file dialog.
  Press(key, modifiers);
  QCOMPARE(FocusName(), focus);
  QCOMPARE(window->RadioGroupType->ItemIndex(), type);
  QCOMPARE(window->CheckBoxAddress->isChecked(), address);
  QCOMPARE(window->EditSrc->text(), source);
  QCOMPARE(LogText(window.Form()), log);
  QVERIFY(window.boxes.Seen().empty());
  QVERIFY(window.dialog.openings.empty());
}

// Arrows do two different things. Inside the radio group they move the selection along with the
// focus; from a push button or a check box they only move the focus, in tab order.
void WindowKeyboardTest::arrows_data() {
  QTest::addColumn<QString>("settings");
  QTest::addColumn<QString>("from");
  QTest::addColumn<Qt::Key>("key");
  QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
  QTest::addColumn<QString>("focus");
  QTest::addColumn<int>("type");

  auto row = [](const char* name, QString settings, QString from, Qt::Key key, QString focus,
                int type, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::newRow(name) << settings << from << key << modifiers << focus << type;
  };
  const QString nifty = QStringLiteral("LogType=1\r\n");
  const QString security = QStringLiteral("LogType=2\r\n");
  row("Down on mail selects nifty", "", "RadioGroupTypeItem0", Qt::Key_Down,
      "RadioGroupTypeItem1", 1);
  row("Right on nifty selects security", nifty, "RadioGroupTypeItem1", Qt::Key_Right,
      "RadioGroupTypeItem2", 2);
  row("Left on nifty selects mail", nifty, "RadioGroupTypeItem1", Qt::Key_Left,
      "RadioGroupTypeItem0", 0);
  // Item 0 goes to item 2, so the arrows stay inside the group and do not leave it at its ends.
  row("Up on mail wraps to security", "", "RadioGroupTypeItem0", Qt::Key_Up,
      "RadioGroupTypeItem2", 2);
  row("Down on security wraps to mail", security, "RadioGroupTypeItem2", Qt::Key_Down,
      "RadioGroupTypeItem0", 0);
  // With nothing selected there is no item to land on. The focus goes from ButtonDst to
  // ButtonExecute and the index stays at -1.
  row("Down with no item selected skips the group", "LogType=-1\r\n", "ButtonDst", Qt::Key_Down,
      "ButtonExecute", -1);
  row("Down on a push button: the next control", "", "ButtonSrc", Qt::Key_Down, "EditDst", 0);
  row("Up on a push button: the previous control", "", "ButtonSrc", Qt::Key_Up, "EditSrc", 0);
  // Coming into the group from outside lands on the selected item, even if it is not the nearest
  // one, and selects nothing new.
  row("Up on the convert button: the selected item, unchanged", security, "ButtonExecute",
      Qt::Key_Up, "RadioGroupTypeItem2", 2);
  row("Left on a check box: the previous control", "", "CheckBoxOpen", Qt::Key_Left, "Memo1", 0);
  row("Down on a check box skips the disabled program box", "OpenOutput=0\r\n",
      "CheckBoxAddress", Qt::Key_Down, "ButtonEditor", 0);
  // CheckBoxAdjustTitle is the last of the three controls in the nifty box, so Down goes round to
  // the first, EditID, and not on to EditExt.
  row("Down in the nifty box stays in it", nifty, "CheckBoxAdjustTitle", Qt::Key_Down, "EditID",
      1);
  row("arrows in an edit box stay in it", "", "EditDst", Qt::Key_Down, "EditDst", 0);
  // Held modifiers change nothing: the focus never rests on an item that is not selected.
  row("Shift+Left on the convert button: the selected item", "", "ButtonExecute", Qt::Key_Left,
      "RadioGroupTypeItem0", 0, Qt::ShiftModifier);
  row("Ctrl+Up on the convert button: the selected item", nifty, "ButtonExecute", Qt::Key_Up,
      "RadioGroupTypeItem1", 1, Qt::ControlModifier);
  row("Shift+Up on mail wraps to security", "", "RadioGroupTypeItem0", Qt::Key_Up,
      "RadioGroupTypeItem2", 2, Qt::ShiftModifier);
  row("Ctrl+Down on nifty selects security", nifty, "RadioGroupTypeItem1", Qt::Key_Down,
      "RadioGroupTypeItem2", 2, Qt::ControlModifier);
  row("Shift+Right on a push button: the next control", "", "ButtonDst", Qt::Key_Right,
      "RadioGroupTypeItem0", 0, Qt::ShiftModifier);
  row("Alt+Left on the close button: the previous control", security, "ButtonClose",
      Qt::Key_Left, "ButtonExecute", 2, Qt::AltModifier);
  row("Alt+Up on the convert button: the selected item", "", "ButtonExecute", Qt::Key_Up,
      "RadioGroupTypeItem0", 0, Qt::AltModifier);
}

void WindowKeyboardTest::arrows() {
  QFETCH(QString, settings);
  QFETCH(QString, from);
  QFETCH(Qt::Key, key);
  QFETCH(Qt::KeyboardModifiers, modifiers);
  QFETCH(QString, focus);
  QFETCH(int, type);
  WindowUnderTest window(SettingsOf(settings));
  // Noted from the window rather than assumed, since one row starts with the open switch off.
  const bool open = window->CheckBoxOpen->isChecked();
  const bool address = window->CheckBoxAddress->isChecked();
  QVERIFY(FocusOn(window, from));

  Press(key, modifiers);
  QCOMPARE(FocusName(), focus);
  QCOMPARE(window->RadioGroupType->ItemIndex(), type);
  // The nifty box must follow the selection: after Down on mail the index is 1 and the box is
  // enabled, after Right on nifty it is 2 and the box is disabled.
  QCOMPARE(window->GroupBoxNif->isEnabled(), type == 1);
  // Moving over a check box does not toggle it.
  QCOMPARE(window->CheckBoxOpen->isChecked(), open);
  QCOMPARE(window->CheckBoxAddress->isChecked(), address);
  QVERIFY(window.boxes.Seen().empty());
  QVERIFY(window.dialog.openings.empty());
}

// Nifty is selected so that the cycle includes its three controls and Alt+T has an enabled box to
// go to.
void WindowKeyboardTest::defaultButtonFollowsFocus() {
  WindowUnderTest window(SettingsOf("LogType=1\r\n"));
  const std::vector<QPushButton*> buttons = {window->ButtonSrc, window->ButtonDst,
                                             window->ButtonExecute, window->ButtonClose,
                                             window->ButtonEditor};
  // Gathers every button that has the role, so that two at once, or none, fails the comparison
  // just as the wrong one does.
  auto drawnAsDefault = [&] {
    QStringList names;
    for (QPushButton* button : buttons)
      if (button->isDefault()) names << button->objectName();
    return names;
  };
  QCOMPARE(FocusName(), QStringLiteral("EditSrc"));
  QCOMPARE(drawnAsDefault(), QStringList{"ButtonExecute"});

  // Around the whole cycle: a focused push button is the default one, else the convert button.
  do {
    // Pressed before the condition is tested, because the walk starts on EditSrc, the very control
    // that ends it. It takes 16 presses to get back there.
    Press(Qt::Key_Tab);
    auto* focusedButton = qobject_cast<QPushButton*>(QApplication::focusWidget());
    // ButtonSrc, ButtonDst, ButtonExecute, ButtonClose and ButtonEditor expect their own names as
    // the walk reaches them; at any other stop the convert button is expected.
    const QString expected = focusedButton ? focusedButton->objectName() : "ButtonExecute";
    QCOMPARE(drawnAsDefault(), QStringList{expected});
  } while (FocusName() != QStringLiteral("EditSrc"));

  // An accelerator moving the focus off a button hands the role back.
  QVERIFY(FocusOn(window, "ButtonDst"));
  QCOMPARE(drawnAsDefault(), QStringList{"ButtonDst"});
  Press(Qt::Key_T, Qt::AltModifier);
  QCOMPARE(FocusName(), QStringLiteral("EditTotal"));
  QCOMPARE(drawnAsDefault(), QStringList{"ButtonExecute"});

  // A box over the window takes the focus for a while; the focused button keeps the role.
  QVERIFY(FocusOn(window, "ButtonDst"));
  // Queued before Alt+X, which presses the convert button and so brings up the question.
  window.boxes.Answer(kCancel);
  Press(Qt::Key_X, Qt::AltModifier);
  QCOMPARE(BoxTexts(window), QStringList{kConfirm});
  // Alt+X left the focus where it was. If the role had gone to the convert button while the box
  // was open, the next line would show that it had not come back.
  QCOMPARE(WindowFocusName(window), QStringLiteral("ButtonDst"));
  QCOMPARE(drawnAsDefault(), QStringList{"ButtonDst"});
}

void WindowKeyboardTest::encodingBoxKeys() {
  std::optional<std::string> settings;
  {
    WindowUnderTest window;
    // Alt+K from anywhere, the letter alone from a button.
    Press(Qt::Key_K, Qt::AltModifier);
    QCOMPARE(FocusName(), QStringLiteral("ComboBoxEncoding"));
    QVERIFY(FocusOn(window, "ButtonSrc"));
    Press(Qt::Key_K);
    QCOMPARE(FocusName(), QStringLiteral("ComboBoxEncoding"));

    // The arrows choose within the box, which keeps the focus.
    Press(Qt::Key_Down);
    Press(Qt::Key_Down);
    QCOMPARE(window->ComboBoxEncoding->currentText(), QStringLiteral("EUC-JP"));
    Press(Qt::Key_Up);
    QCOMPARE(window->ComboBoxEncoding->currentText(), QStringLiteral("UTF-8"));
    QCOMPARE(FocusName(), QStringLiteral("ComboBoxEncoding"));

    // Esc is the close button's.
    Press(Qt::Key_Escape);
    QVERIFY(!window->isVisible());
    settings = SettingsText(window);
    QVERIFY(settings.value_or("").find("OutputEncoding=utf-8") != std::string::npos);
  }

  // Enter is the convert button's.
  WindowUnderTest window(settings);
  QCOMPARE(window->ComboBoxEncoding->currentText(), QStringLiteral("UTF-8"));
  QVERIFY(FocusOn(window, "ComboBoxEncoding"));
  window.boxes.Answer(kCancel);
  Press(Qt::Key_Return);
  QCOMPARE(BoxTexts(window), QStringList{kConfirm});
  QCOMPARE(WindowFocusName(window), QStringLiteral("ComboBoxEncoding"));
  QCOMPARE(window->ComboBoxEncoding->currentText(), QStringLiteral("UTF-8"));
}

// Makes a main function with a QApplication, which widgets need. The include below brings in the
// meta-object code of the class, since Q_OBJECT is used here in a source file and not in a header.
QTEST_MAIN(WindowKeyboardTest)
#include "window_keyboard_test.moc"
