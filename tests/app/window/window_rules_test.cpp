// What the window enables and what its status line says as the user clicks the type, the
// switches and the boxes; the captions, tooltips and the limits of its boxes.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QHelpEvent>
#include <QInputMethodQueryEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolTip>

#include "app/radio_group.h"
#include "window/window_fixture.h"

using quorvel::test::FocusName;
using quorvel::test::Named;
using quorvel::test::SettingsOf;
using quorvel::test::WindowUnderTest;

namespace {

// Drives the form with simulated clicks, keys and pastes and checks what it enables, what the
// status line says, where the focus goes and how much text its boxes accept. Most tests read rows
// from a table, start a new WindowUnderTest from a settings text, act on controls found by name,
// and compare the result. The helpers choose where a click lands, send keys to whatever holds the
// focus, and gather broken rules into one string. BrokenRules() runs before the first click and
// after each one in clicks(), so a wrong state is caught at the step that caused it.
const QString kAdd = QStringLiteral("発言者のアドレスを付加する(&M)");
// Replaces kAdd on CheckBoxAddress while item 2 is selected, and the same switch then has a
// different meaning; BrokenRules() checks which of the two is shown.
const QString kKeep = QStringLiteral("発言者のアドレスは除去しない(&M)");
// The status text for item 2 with the address switch on; kRemoveAll is the one for the switch off.
const QString kRemoveKeeping = QStringLiteral("生ログのまま、パスワード、ＩＰアドレスを除去します");
const QString kRemoveAll = QStringLiteral(
    "生ログのまま、パスワード、ＩＰアドレス、発言者のアドレス（URL, E-Mail）を除去します");
const QString kTotalHint = QStringLiteral("[発言総数]を指定しない場合、発言番号と同じにします");
const QString kEditorHint =
    QStringLiteral("[プログラム]を指定しない場合、デスクトップの関連付けでオープンします");
const QString kDropTip =
    QStringLiteral("ファイルマネージャからファイル名をドラッグ＆ドロップできます");

// The part of a check box or radio item that Qt's style answers to: its mark and its text.
QRect MarkAndCaption(QAbstractButton* button) {
  QStyleOptionButton option;
  option.initFrom(button);
  // initFrom() copies only general widget state such as the rectangle and the font metrics. The
  // caption has to be set by hand, because the style measures it to work out the click rectangle.
  option.text = button->text();
  const bool check = qobject_cast<QCheckBox*>(button) != nullptr;
  return button->style()->subElementRect(
      check ? QStyle::SE_CheckBoxClickRect : QStyle::SE_RadioButtonClickRect, &option, button);
}

// A left click where a person aims: on a check box or radio item the part that answers
// (its mark and its text), elsewhere the middle. With `place` "right", 3 pixels inside the
// right end, beside the caption.
void Click(QWidget* widget, const QString& place = {}) {
  QPoint at = widget->rect().center();
  auto* button = qobject_cast<QAbstractButton*>(widget);
  // Tells check boxes and radio items from other buttons. It also guards MarkAndCaption(), since
  // button is null for a line edit.
  const bool mark = qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget);
  if (place == "right") {
    // For CheckBoxOpen, 249 wide and 17 high, this is the point 246, 8.
    at = QPoint(widget->width() - 3, widget->height() / 2);
    // Beside what the style answers to, or the click would show nothing new.
    if (mark) QVERIFY2(!MarkAndCaption(button).contains(at), qPrintable(widget->objectName()));
  } else if (mark) {
    // The middle of a wide check box can lie beyond a short caption, so the middle of the
    // answering part is used instead.
    at = MarkAndCaption(button).center();
  }
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at);
}

void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* focus = QApplication::focusWidget();
  // QFAIL returns from this helper only and marks the test as failed; the calling test carries on
  // to its next statement.
  if (!focus) QFAIL("nothing has the focus");
  QTest::keyClick(focus, key, modifiers);
}

// The rules that hold after every handler, as a list of what is broken; empty when all hold.
QString BrokenRules(WindowUnderTest& window) {
  QStringList broken;
  // With no item selected the index is -1, which counts as neither 1 nor 2: the nifty controls
  // must be disabled and the caption must be kAdd.
  const bool nifty = window->RadioGroupType->ItemIndex() == 1;
  // isEnabled() is also false for a child of a disabled parent, so the three inner controls pass
  // whether they are disabled themselves or through the group box.
  for (QWidget* inside : std::initializer_list<QWidget*>{window->GroupBoxNif, window->EditID,
                                                         window->EditTotal,
                                                         window->CheckBoxAdjustTitle})
    if (inside->isEnabled() != nifty) broken << inside->objectName() + " enabled is wrong";
  const QString caption = window->RadioGroupType->ItemIndex() == 2 ? kKeep : kAdd;
  if (window->CheckBoxAddress->text() != caption)
    broken << "CheckBoxAddress reads " + window->CheckBoxAddress->text();
  if (window->EditEditor->isEnabled() != window->CheckBoxOpen->isChecked())
    broken << "EditEditor enabled is wrong";
  // The button and the label must stay enabled even when the box beside them is not, so a program
  // can still be chosen while the open switch is off.
  if (!window->ButtonEditor->isEnabled()) broken << "ButtonEditor disabled";
  if (!window->LabelEditor->isEnabled()) broken << "LabelEditor disabled";
  return broken.join("; ");
}

// Texts come back with their ampersands, so comparing captions also checks the shortcut letters. A
// widget that is not a label, button or group box, such as the form, gives its window title.
QString CaptionOf(QWidget* widget) {
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
  if (auto* group = qobject_cast<QGroupBox*>(widget)) return group->title();
  return widget->windowTitle();
}

}  // namespace

// QtTest pairs a slot with its table by name: clicks_data() fills the rows and clicks() then runs
// once for each. Renaming one without the other breaks the pair. editorButtonFillsDisabledBox()
// has no table and runs once.
class WindowRulesTest : public QObject {
  Q_OBJECT

 private slots:
  void clicks_data();
  void clicks();
  void editorButtonFillsDisabledBox();
  void enteringShowsHint_data();
  void enteringShowsHint();
  void lengthLimits_data();
  void lengthLimits();
  void inputMethod_data();
  void inputMethod();
  void tooltips_data();
  void tooltips();
  void captions_data();
  void captions();
};

void WindowRulesTest::clicks_data() {
  QTest::addColumn<QString>("settings");
  QTest::addColumn<QStringList>("clicks");    // the controls clicked, in order
  QTest::addColumn<QStringList>("statuses");  // the status line after each click
  QTest::addColumn<bool>("address");          // the switches at the end
  QTest::addColumn<bool>("adjust");
  QTest::addColumn<QString>("focus");
  QTest::addColumn<bool>("open");

  const QString item0 = QStringLiteral("RadioGroupTypeItem0");
  const QString item1 = QStringLiteral("RadioGroupTypeItem1");
  const QString item2 = QStringLiteral("RadioGroupTypeItem2");
  const QString nifty = QStringLiteral("LogType=1\r\n");
  const QString security = QStringLiteral("LogType=2\r\n");
  // A click is a control's name, with "@right" for a click at its right end.
  auto row = [](const char* name, QString settings, QStringList clicks, QStringList statuses,
                bool address, bool adjust, QString focus, bool open = true) {
    QTest::newRow(name) << settings << clicks << statuses << address << adjust << focus << open;
  };

  // Starts with the switch on. The first click turns it off, giving kRemoveAll, the second turns
  // it on again, giving kRemoveKeeping, and choosing mail empties the line.
  row("security: the address switch flips the text, mail clears it",
      security + "AddURL=1\r\n", {"CheckBoxAddress", "CheckBoxAddress", item0},
      {kRemoveAll, kRemoveKeeping, ""}, true, false, item0);
  row("security with the switch off: nifty clears the text", security + "AddURL=0\r\n",
      {"CheckBoxAddress", item1}, {kRemoveKeeping, ""}, true, false, item1);
  // The switch starts on, so item 2 first gives kRemoveKeeping. Turned off there, it stays off
  // through the change to mail, and the second choice of item 2 therefore gives kRemoveAll.
  row("mail to security: the text for the switch as it is", "",
      {item2, "CheckBoxAddress", item0, item2}, {kRemoveKeeping, kRemoveAll, "", kRemoveAll},
      false, false, item2);
  row("every type in turn", "", {item1, item2, item1, item0}, {"", kRemoveKeeping, "", ""}, true,
      false, item0);
  // LogType=-1 starts with no item selected, so this first selection has no earlier item to switch
  // from.
  row("no item selected: a click selects", "LogType=-1\r\nAddURL=0\r\n", {item2},
      {kRemoveAll}, false, false, item2);
  // Outside item 2 the address switch must not write to the status line, so the hint left by
  // EditEditor survives both clicks.
  row("mail: the address switch leaves the status alone", "",
      {"EditEditor", "CheckBoxAddress", "CheckBoxAddress"}, {kEditorHint, kEditorHint, kEditorHint},
      true, false, "CheckBoxAddress");
  row("nifty: the address switch leaves the status alone", nifty,
      {"EditTotal", "CheckBoxAddress"}, {kTotalHint, kTotalHint}, false, false,
      "CheckBoxAddress");
  row("nifty: the total hint stays after the box is left", nifty,
      {"EditTotal", "EditID", "CheckBoxAdjustTitle"}, {kTotalHint, kTotalHint, kTotalHint}, true,
      true, "CheckBoxAdjustTitle");
  // Disabled controls neither change nor take the focus, which stays on EditSrc where it was at
  // the start.
  row("mail: the nifty box takes no click", "", {"EditTotal", "CheckBoxAdjustTitle", "EditID"},
      {"", "", ""}, true, false, "EditSrc");
  row("security: the nifty box takes no click", security, {"EditTotal", "CheckBoxAdjustTitle"},
      {kRemoveKeeping, kRemoveKeeping}, true, false, "EditSrc");
  // Clicking the item already selected moves the focus to it but is no change of type. The hint
  // stays, where a real change to mail would have emptied the line.
  row("the selected item again: mail", "", {"EditEditor", item0}, {kEditorHint, kEditorHint},
      true, false, item0);
  row("the selected item again: nifty", nifty, {"EditEditor", item1}, {kEditorHint, kEditorHint},
      true, false, item1);
  // The clearest of the three cases: a real change to item 2 would replace the hint with
  // kRemoveKeeping.
  row("the selected item again: security", security, {"EditEditor", item2},
      {kEditorHint, kEditorHint}, true, false, item2);
  row("the open switch off and on", "", {"CheckBoxOpen", "CheckBoxOpen"}, {"", ""}, true, false,
      "CheckBoxOpen");
  row("security: the open switch leaves the status alone", security, {"CheckBoxOpen"},
      {kRemoveKeeping}, true, false, "CheckBoxOpen", false);
  row("open switch off: the program box takes no click", "OpenOutput=0\r\n", {"EditEditor"},
      {""}, true, false, "EditSrc", false);
  // Unlike the row above, the switch is turned on first, so the box can take the focus and show
  // its hint.
  row("open switch back on: the program box can be entered", "OpenOutput=0\r\n",
      {"CheckBoxOpen", "EditEditor"}, {"", kEditorHint}, true, false, "EditEditor");
  // A check box toggles on a click anywhere in its rectangle.
  row("the open switch toggles on a click at its right end", "", {"CheckBoxOpen@right"}, {""},
      true, false, "CheckBoxOpen", false);
  row("the open switch off and on at its right end", "OpenOutput=0\r\n",
      {"CheckBoxOpen@right", "EditEditor"}, {"", kEditorHint}, true, false, "EditEditor");
  row("security: the address switch toggles at its right end", security + "AddURL=1\r\n",
      {"CheckBoxAddress@right", "CheckBoxAddress@right"}, {kRemoveAll, kRemoveKeeping}, true,
      false, "CheckBoxAddress");
  row("mail: the address switch toggles at its right end", "", {"CheckBoxAddress@right"}, {""},
      false, false, "CheckBoxAddress");
  row("nifty: the title switch toggles at its right end", nifty, {"CheckBoxAdjustTitle@right"},
      {""}, true, true, "CheckBoxAdjustTitle");
  // Widening the clickable area must not make a disabled box toggle, so both the switch and the
  // focus stay as they were.
  row("mail: the disabled title switch takes no click at its right end", "",
      {"CheckBoxAdjustTitle@right"}, {""}, true, false, "EditSrc");
}

void WindowRulesTest::clicks() {
  QFETCH(QString, settings);
  QFETCH(QStringList, clicks);
  QFETCH(QStringList, statuses);
  QFETCH(bool, address);
  QFETCH(bool, adjust);
  QFETCH(QString, focus);
  QFETCH(bool, open);
  // The loop reads both lists with one index, so a row with too few statuses would run past the
  // end of the list.
  QCOMPARE(statuses.size(), clicks.size());
  WindowUnderTest window(SettingsOf(settings));
  // Checked before any click, so the state built from the settings alone has to keep the rules
  // too.
  QCOMPARE(BrokenRules(window), QString());

  for (qsizetype i = 0; i < clicks.size(); ++i) {
    // "CheckBoxOpen@right" splits into the name and "right". A plain name gives a single part, and
    // value(1) then returns an empty string, which makes Click() choose its usual spot.
    const QStringList click = clicks[i].split(u'@');
    QWidget* target = Named(window, click[0]);
    QVERIFY2(target, qPrintable(clicks[i]));
    Click(target, click.value(1));
    // A failed check inside Click() returns from Click() only, so the test has to stop itself
    // here.
    if (QTest::currentTestFailed()) return;
    QCOMPARE(BrokenRules(window), QString());
    QCOMPARE(window->StatusText(), statuses[i]);
  }
  // Switching the type never changes the address switch.
  QCOMPARE(window->CheckBoxAddress->isChecked(), address);
  QCOMPARE(window->CheckBoxAdjustTitle->isChecked(), adjust);
  QCOMPARE(window->CheckBoxOpen->isChecked(), open);
  QCOMPARE(FocusName(), focus);
  QVERIFY(window.boxes.Seen().empty());
}

void WindowRulesTest::editorButtonFillsDisabledBox() {
  WindowUnderTest window;
  // Puts the hint on the status line first, so the later comparison can show that it is still
  // there after the box is disabled and filled.
  Click(window->EditEditor);
  QCOMPARE(window->StatusText(), kEditorHint);

  Click(window->CheckBoxOpen);
  QVERIFY(!window->CheckBoxOpen->isChecked());
  QVERIFY(!window->EditEditor->isEnabled());
  QVERIFY(window->ButtonEditor->isEnabled());
  QVERIFY(window->LabelEditor->isEnabled());
  // Nothing else goes with it.
  QVERIFY(window->EditSrc->isEnabled());
  QVERIFY(window->EditExt->isEnabled());
  QVERIFY(window->CheckBoxAddress->isEnabled());

  // The answer has to be in place before the click that opens the dialog.
  window.dialog.Answer(QString("/x/ed"));
  Click(window->ButtonEditor);
  QCOMPARE(window.dialog.openings.size(), std::size_t{1});
  QCOMPARE(window->EditEditor->text(), QStringLiteral("/x/ed"));
  // The chosen path goes into the box without enabling it; only the open switch does that.
  QVERIFY(!window->EditEditor->isEnabled());
  QCOMPARE(window->StatusText(), kEditorHint);

  // Checked again, the box takes the focus and its text as chosen.
  Click(window->CheckBoxOpen);
  QVERIFY(window->EditEditor->isEnabled());
  Click(window->EditEditor);
  QCOMPARE(FocusName(), QStringLiteral("EditEditor"));
  QCOMPARE(window->EditEditor->text(), QStringLiteral("/x/ed"));
}

void WindowRulesTest::enteringShowsHint_data() {
  QTest::addColumn<QString>("settings");
  QTest::addColumn<QString>("from");
  QTest::addColumn<Qt::Key>("key");
  QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
  QTest::addColumn<QString>("box");
  QTest::addColumn<QString>("hint");

  const QString nifty = QStringLiteral("LogType=1\r\n");
  const Qt::KeyboardModifiers none = Qt::NoModifier;
  const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
  const Qt::KeyboardModifiers alt = Qt::AltModifier;
  QTest::newRow("total box by Tab") << nifty << "EditID" << Qt::Key_Tab << none << "EditTotal"
                                    << kTotalHint;
  // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, so the row gives both.
  QTest::newRow("total box by Shift+Tab")
      << nifty << "CheckBoxAdjustTitle" << Qt::Key_Backtab << shift << "EditTotal" << kTotalHint;
  // T is the shortcut letter in LabelTotal's caption. A label cannot be typed into, so its
  // shortcut passes the focus to its buddy, here expected to be EditTotal.
  QTest::newRow("total box by Alt+T")
      << nifty << "EditSrc" << Qt::Key_T << alt << "EditTotal" << kTotalHint;
  QTest::newRow("program box by Tab")
      << "" << "CheckBoxAddress" << Qt::Key_Tab << none << "EditEditor" << kEditorHint;
  // With LogType=2 the status line is not empty at the start, so the hint has to replace a text
  // and not just fill a blank line.
  QTest::newRow("program box by Shift+Tab")
      << "LogType=2\r\n" << "ButtonEditor" << Qt::Key_Backtab << shift << "EditEditor"
      << kEditorHint;
  QTest::newRow("program box by Alt+P")
      << "" << "Memo1" << Qt::Key_P << alt << "EditEditor" << kEditorHint;
}

void WindowRulesTest::enteringShowsHint() {
  QFETCH(QString, settings);
  QFETCH(QString, from);
  QFETCH(Qt::Key, key);
  QFETCH(Qt::KeyboardModifiers, modifiers);
  QFETCH(QString, box);
  QFETCH(QString, hint);
  WindowUnderTest window(SettingsOf(settings));
  QWidget* start = Named(window, from);
  QVERIFY(start);
  start->setFocus(Qt::OtherFocusReason);
  QCOMPARE(FocusName(), from);
  // If the hint were already showing, the comparison after the key press would prove nothing.
  QVERIFY(window->StatusText() != hint);

  Press(key, modifiers);
  QCOMPARE(FocusName(), box);
  QCOMPARE(window->StatusText(), hint);
  // Leaving the box leaves the text.
  Press(Qt::Key_Tab);
  QVERIFY(FocusName() != box);
  QCOMPARE(window->StatusText(), hint);
}

void WindowRulesTest::lengthLimits_data() {
  QTest::addColumn<QString>("settings");
  QTest::addColumn<QString>("box");
  QTest::addColumn<bool>("replace");  // select the box's text first; else go to its end
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("pasted");  // then pasted with Ctrl+V; null for no paste
  QTest::addColumn<QString>("text");

  const QString nifty = QStringLiteral("LogType=1\r\n");
  const QString longId = nifty + QStringLiteral("EditID=ABCDEFGHIJKL\r\n");
  const QString longExt = QStringLiteral("EditExt=html\r\n");
  // A null string means no paste at all. An empty literal is not null, so the two must not be
  // swapped in the pasted column.
  const QString none;
  auto row = [](const char* name, QString settings, QString box, bool replace, QString typed,
                QString pasted, QString text) {
    QTest::newRow(name) << settings << box << replace << typed << pasted << text;
  };
  row("ID: 8", nifty, "EditID", true, "ABCDEFGHIJ", none, "ABCDEFGH");
  // The default ID already has 8 characters, so the X finds no room.
  row("ID: a full box takes no more", nifty, "EditID", false, "X", none, "NIF00123");
  row("total: 5", nifty, "EditTotal", true, "1234567", none, "12345");
  row("extension: 3", "", "EditExt", true, "html", none, "htm");
  row("extension: a full box takes no more", "", "EditExt", false, "s", none, "txt");
  row("source: no limit", "", "EditSrc", true, "/logs/2024/forum-meeting-room-12345.log", none,
      "/logs/2024/forum-meeting-room-12345.log");
  // A stored text longer than the limit stays, and typing does not lengthen it.
  row("ID: a longer stored text takes no more", longId, "EditID", false, "XY", none,
      "ABCDEFGHIJKL");
  row("extension: a longer stored text takes no more", longExt, "EditExt", false, "xyz", none,
      "html");
  // From the end of "html" two backspaces leave "ht"; x fills the third place, and y and z are
  // refused.
  row("extension: a longer stored text shortened, then filled to the limit", longExt, "EditExt",
      false, "\b\bxyz", none, "htx");
  // The first letter replaces the selected text, so the limit counts from empty: l, o and g fit
  // and s is refused.
  row("extension: a longer stored text replaced by typing", longExt, "EditExt", true, "logs",
      none, "log");
  // A paste takes its first characters, as many as the limit leaves room for.
  row("ID: a longer paste over the text: its first 8", nifty, "EditID", true, "",
      "ABCDEFGHIJKL", "ABCDEFGH");
  // After "12" there is room for three more, so only "345" is taken from the paste.
  row("total: a paste fills what typing left", nifty, "EditTotal", true, "12", "34567", "12345");
  row("extension: a paste into a full box adds nothing", "", "EditExt", false, "", "abc", "txt");
  row("extension: a paste over a longer stored text: its first 3", longExt, "EditExt", true, "",
      "markdown", "mar");
  row("ID: a paste into a longer stored text adds nothing", longId, "EditID", false, "", "Z",
      "ABCDEFGHIJKL");
  // 6 + 40,000 + 4 characters make 40,010, which is more than the 32,767 a QLineEdit accepts by
  // default. A box left at that default would cut the path.
  const QString longPath = "/logs/" + QString(40000, u'a') + ".log";
  row("source: a pasted path of 40,010 characters stays whole", "", "EditSrc", true, "",
      longPath, longPath);
}

void WindowRulesTest::lengthLimits() {
  QFETCH(QString, settings);
  QFETCH(QString, box);
  QFETCH(bool, replace);
  QFETCH(QString, typed);
  QFETCH(QString, pasted);
  QFETCH(QString, text);
  WindowUnderTest window(SettingsOf(settings));
  auto* edit = qobject_cast<QLineEdit*>(Named(window, box));
  QVERIFY(edit);
  // The click gives the box the focus but may leave the cursor anywhere, so Ctrl+A or End then
  // sets a known starting point.
  Click(edit);
  QCOMPARE(FocusName(), box);
  if (replace)
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  else
    QTest::keyClick(edit, Qt::Key_End);
  QTest::keyClicks(edit, typed);
  // Typing comes before pasting, so a row with both tests how much room the typed text left.
  if (!pasted.isNull()) {
    QApplication::clipboard()->setText(pasted);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
  }
  QCOMPARE(edit->text(), text);
  // What the box holds is what the close writes.
  QVERIFY(window.Close());
  // The line breaks on both sides force a whole-line match: "EditID=ABCDEFGH" must not be found
  // inside "EditID=ABCDEFGHIJKL". They also mean that the entry cannot be the first line of the
  // file.
  const std::string line = "\r\n" + (box + "=" + text).toStdString() + "\r\n";
  QVERIFY(quorvel::test::ReadFile(window.SettingsPath()).find(line) != std::string::npos);
}

void WindowRulesTest::inputMethod_data() {
  QTest::addColumn<QString>("box");
  QTest::addColumn<bool>("enabled");

  QTest::newRow("ID: off") << "EditID" << false;
  QTest::newRow("total: off") << "EditTotal" << false;
  QTest::newRow("source: on") << "EditSrc" << true;
  QTest::newRow("destination: on") << "EditDst" << true;
  QTest::newRow("extension: on") << "EditExt" << true;
  QTest::newRow("program: on") << "EditEditor" << true;
}

void WindowRulesTest::inputMethod() {
  QFETCH(QString, box);
  QFETCH(bool, enabled);
  // LogType=1 is needed because EditID and EditTotal are disabled for the other types and could
  // not take the focus.
  WindowUnderTest window(SettingsOf("LogType=1\r\n"));
  QWidget* edit = Named(window, box);
  QVERIFY(edit);
  Click(edit);
  QCOMPARE(FocusName(), box);
  QCOMPARE(edit->testAttribute(Qt::WA_InputMethodEnabled), enabled);
  // The question the system's input method asks of the focus before it takes its keys.
  QInputMethodQueryEvent query(Qt::ImEnabled);
  QApplication::sendEvent(QGuiApplication::focusObject(), &query);
  // An unanswered query also reads as false, so the rows that expect true are the ones showing
  // that the box really answers.
  QCOMPARE(query.value(Qt::ImEnabled).toBool(), enabled);
}

void WindowRulesTest::tooltips_data() {
  QTest::addColumn<QString>("box");
  QTest::addColumn<QString>("tip");

  QTest::newRow("source") << "EditSrc" << kDropTip;
  QTest::newRow("destination") << "EditDst" << kDropTip;
  QTest::newRow("extension: none") << "EditExt" << "";
}

void WindowRulesTest::tooltips() {
  QFETCH(QString, box);
  QFETCH(QString, tip);
  WindowUnderTest window;
  QWidget* edit = Named(window, box);
  QVERIFY(edit);
  QCOMPARE(edit->toolTip(), tip);
  // The mouse resting on the box asks for its tip.
  const QPoint at = edit->rect().center();
  // The event is sent directly, so the test need not wait for the hover delay. It carries the
  // position both within the box and on the screen.
  QHelpEvent help(QEvent::ToolTip, at, edit->mapToGlobal(at));
  QApplication::sendEvent(edit, &help);
  // When no tip is visible an empty string is compared, which is what the extension row expects.
  QCOMPARE(QToolTip::isVisible() ? QToolTip::text() : QString(), tip);
  // Tooltips are shared by the whole application, so each row ends by asking for its own to be
  // hidden.
  QToolTip::hideText();
}

void WindowRulesTest::captions_data() {
  QTest::addColumn<QString>("control");
  QTest::addColumn<QString>("caption");

  QTest::newRow("window") << "FormMain" << "Quorvel";
  QTest::newRow("LabelSrc") << "LabelSrc" << "変換元(&S)";
  QTest::newRow("LabelDst") << "LabelDst" << "変換先(&D)";
  QTest::newRow("LabelLog") << "LabelLog" << "ログ(&L)";
  QTest::newRow("LabelExt") << "LabelExt" << "変換先の拡張子(&U)";
  QTest::newRow("LabelEditor") << "LabelEditor" << "プログラム(&P)";
  QTest::newRow("ButtonSrc") << "ButtonSrc" << "選択(&A)";
  QTest::newRow("ButtonDst") << "ButtonDst" << "選択(&B)";
  QTest::newRow("RadioGroupType") << "RadioGroupType" << "変換タイプ(&Y)";
  QTest::newRow("mail item") << "RadioGroupTypeItem0" << "電子メール形式(&E)";
  QTest::newRow("nifty item") << "RadioGroupTypeItem1" << "niftyフォーラム会議室形式(&F)";
  QTest::newRow("security item") << "RadioGroupTypeItem2" << "セキュリティ情報の除去(&R)";
  QTest::newRow("ButtonExecute") << "ButtonExecute" << "変換(&X)";
  QTest::newRow("ButtonClose") << "ButtonClose" << "閉じる(&C)";
  QTest::newRow("CheckBoxOpen") << "CheckBoxOpen" << "変換後にファイルをオープンする(&O)";
  QTest::newRow("GroupBoxNif") << "GroupBoxNif" << "nifty形式の設定(&N)";
  QTest::newRow("LabelID") << "LabelID" << "共通ＩＤ(&I)";
  QTest::newRow("LabelTotal") << "LabelTotal" << "発言総数(&T)";
  QTest::newRow("CheckBoxAdjustTitle") << "CheckBoxAdjustTitle"
                                       << "発言者名と題名の長さを制限する(&I)";
  // This caption depends on the type; the default settings are expected to start on mail, which
  // gives kAdd.
  QTest::newRow("CheckBoxAddress") << "CheckBoxAddress" << "発言者のアドレスを付加する(&M)";
  QTest::newRow("ButtonEditor") << "ButtonEditor" << "選択(&H)";
}

void WindowRulesTest::captions() {
  QFETCH(QString, control);
  QFETCH(QString, caption);
  WindowUnderTest window;
  // FormMain is the window itself and not a control inside it, so it is taken from Form() instead
  // of being looked up by name.
  QWidget* widget = control == "FormMain" ? &window.Form() : Named(window, control);
  QVERIFY(widget);
  QCOMPARE(CaptionOf(widget), caption);
}

QTEST_MAIN(WindowRulesTest)
#include "window_rules_test.moc"
