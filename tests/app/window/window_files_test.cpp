// Choosing files with the shared open dialog, and files dropped on the two path boxes: what
// each button gives the dialog and does with its answer, what a drop puts where, and which
// parts of the window refuse drops.
#include <QApplication>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QCompleter>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/path_text.h"
#include "cli/cli_run.h"
#include "platform/code_page.h"
#include "window/window_fixture.h"

using quorvel::test::TempDir;
using quorvel::test::WindowUnderTest;
using quorvel::test::WriteFile;

namespace {

using Opening = quorvel::test::AnsweringFileDialog::Opening;

// Only the section header is added here, so the caller must end each of its own lines with CRLF.
// Because toStdString writes UTF-8, a setting that needs raw Shift-JIS bytes cannot go through
// this helper; shiftJisNamedLogConverted builds its text by hand for that reason.
std::string Common(const QString& lines) { return "[Common]\r\n" + lines.toStdString(); }

// Settings that fill the path boxes, the extension box and the program box.
std::string Boxes(const QString& src, const QString& dst, const QString& ext,
                  const QString& editor = QString()) {
  // Boxes("/x/a.log", "", "txt") gives the lines EditSrc=/x/a.log, EditDst=, EditExt=txt and
  // Program=. An empty argument still writes its key, with nothing after the equals sign. Values
  // go in unescaped, so none may hold a line break.
  return Common("EditSrc=" + src + "\r\nEditDst=" + dst + "\r\nEditExt=" + ext +
                "\r\nProgram=" + editor + "\r\n");
}

// All three are offered together, so the box under test has to pick one itself. Tests that need a
// narrower offer pass their own set to DragOnto.
const Qt::DropActions kFileManagerActions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

// The caller owns the result and must keep it alive while the events are delivered, since drag
// events hold only a pointer to their data.
std::unique_ptr<QMimeData> Files(const QStringList& paths) {
  auto data = std::make_unique<QMimeData>();
  QList<QUrl> urls;
  // fromLocalFile takes the text as a plain path, so # and % belong to the name. A name such as "a
  // #1 100%.dat" therefore has to come out of the drop unchanged.
  for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
  data->setUrls(urls);
  return data;
}

// A path of well over 255 bytes, which must arrive whole.
QString LongPath() {
  // The length adds up to 5 bytes for /logs, 4 times 71 for the folders and 35 for the last name,
  // 324 bytes in UTF-8. Each folder name is 70 characters, so only the whole path is long, not a
  // single name in it.
  QString path = QStringLiteral("/logs");
  for (int i = 0; i < 4; ++i) path += '/' + QString(70, QChar('a' + i));
  path += QStringLiteral("/長い名前の掲示板ログ.dat");
  return path;
}

// What a drag over a widget came to, delivered as the window system delivers it: enter, move,
// then the drop.
struct DragOutcome {
  // The defaults describe a refusal. enterAction and dropAction mean something only when the
  // matching event was accepted, because a Qt drop event starts out with a proposed action even if
  // nobody takes it.
  bool enterAccepted = false;
  Qt::DropAction enterAction = Qt::IgnoreAction;
  bool moveAccepted = false;
  bool dropAccepted = false;
  Qt::DropAction dropAction = Qt::IgnoreAction;
};

// Sends all three events even when the enter was refused, so a refusal test also proves that a
// drop arriving anyway has no effect. Qt's drag events start out ignored, so one that no widget
// handles reads back as not accepted. The data must outlive the call; the outcome holds only plain
// values.
DragOutcome DragOnto(QWidget* target, const QMimeData& data, std::optional<QPoint> at = {},
                     Qt::DropActions actions = kFileManagerActions,
                     Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  // Without a point the centre of the widget is used, in the widget's own coordinates.
  const QPoint point = at.value_or(target->rect().center());
  DragOutcome outcome;
  QDragEnterEvent enter(point, actions, &data, Qt::LeftButton, modifiers);
  QApplication::sendEvent(target, &enter);
  outcome.enterAccepted = enter.isAccepted();
  outcome.enterAction = enter.dropAction();
  QDragMoveEvent move(point, actions, &data, Qt::LeftButton, modifiers);
  QApplication::sendEvent(target, &move);
  outcome.moveAccepted = move.isAccepted();
  // The drop is a fresh event and inherits nothing from the enter, so the box has to choose its
  // action again. The action read back afterwards is what a drag source would be told.
  QDropEvent drop(QPointF(point), actions, &data, Qt::LeftButton, modifiers);
  QApplication::sendEvent(target, &drop);
  outcome.dropAccepted = drop.isAccepted();
  outcome.dropAction = drop.dropAction();
  return outcome;
}

// Everything a drop or a choice could change: the boxes, the log, the status line and the
// dialog's kept values.
QStringList Snapshot(quorvel::app::TFormMain& form) {
  // The order is fixed and the tests rely on it: entry 0 is EditSrc, entry 1 is EditDst, and the
  // last two are InitialDir and FileName. Tests build their expected list by overwriting those
  // positions, so a new entry belongs between EditTotal and InitialDir.
  QStringList state;
  for (QLineEdit* box : {form.EditSrc, form.EditDst, form.EditExt, form.EditEditor, form.EditID,
                         form.EditTotal})
    state << box->objectName() + '=' + box->text();
  state << "Memo1=" + form.Memo1->toPlainText() << "Status=" + form.StatusText()
        << "InitialDir=" + form.OpenDialog1.InitialDir
        << "FileName=" + form.OpenDialog1.FileName;
  return state;
}

// Replaces a box's text from the keyboard, as the user does.
void Type(QLineEdit* box, const QString& text) {
  // The click gives the box the focus. Select-all and Backspace empty it before typing, so an
  // empty text leaves the box empty. Going through key events makes the box report user edits,
  // which a plain setText would not do.
  QTest::mouseClick(box, Qt::LeftButton);
  QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(box, Qt::Key_Backspace);
  QTest::keyClicks(box, text);
}

// Searches the whole widget tree by object name and type. The result is null for a wrong name or a
// widget that is not a push button, and the callers use it unchecked, so test rows must spell
// names exactly.
QPushButton* ButtonNamed(quorvel::app::TFormMain& form, const QString& name) {
  return form.findChild<QPushButton*>(name);
}

// Works like ButtonNamed, for line edits. Data rows hold names instead of pointers because the
// window does not exist yet when the rows are made.
QLineEdit* BoxNamed(quorvel::app::TFormMain& form, const QString& name) {
  return form.findChild<QLineEdit*>(name);
}

// A path's bytes as a file manager puts them into a drag: a file URL, the bytes that are not
// plain ASCII percent-encoded.
std::unique_ptr<QMimeData> FileManagerDrag(const std::string& path) {
  auto data = std::make_unique<QMimeData>();
  // The slash is excluded from the encoding so that the path keeps its structure. Other bytes
  // outside letters, digits and a few marks become %XX, so a byte 0x89 is sent as %89.
  // QUrl::fromLocalFile could not do this, since it starts from a QString and not from raw bytes.
  const QByteArray encoded =
      QByteArray(path.data(), static_cast<qsizetype>(path.size())).toPercentEncoding("/");
  data->setData(QStringLiteral("text/uri-list"), "file://" + encoded + "\r\n");
  return data;
}

// What a person sees in a box: the marks around a name that is not UTF-8 are not drawn.
QString Seen(const QString& text) {
  // Only U+2068 and U+2069 are removed, and everything else stays as it is. A box text and the
  // output of ReadableText can then be compared directly.
  QString shown = text;
  shown.remove(QChar(0x2068)).remove(QChar(0x2069));
  return shown;
}

// Two different byte names can look alike when shown, so tests compare these bytes as well as the
// visible text.
std::string Bytes(const QLineEdit* box) { return quorvel::app::PathBytes(box->text()); }

// Whether a box shows its text from the first character: the cursor at the start, and the start
// drawn at the box's left.
bool ShownFromStart(QLineEdit* box) {
  (void)box->grab();  // a box works out what part of its text it shows as it is drawn
  // Both conditions are needed: the cursor may be at 0 while the visible part is still scrolled.
  // The second one asks which character lies 4 pixels from the left edge at half height; in a
  // scrolled box that is a later one. An empty box passes.
  return box->cursorPosition() == 0 &&
         box->cursorPositionAt(QPoint(4, box->height() / 2)) == 0;
}

}  // namespace

// Each test has a _data function that fills its rows, and Qt Test runs the test once per row. A
// test builds a fresh WindowUnderTest from settings text, so rows share no boxes or dialog state.
// Drops go through DragOnto. For a button, the dialog's answer is set before the click, because
// the click carries the choice through to the end. Most tests then compare a Snapshot taken before
// with one taken after, so an unwanted change in another box fails too.
class WindowFilesTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls this once before the first row of data, so what it sets up holds for every test
  // in the class.
  void initTestCase();

  void dropOnPathBox_data();
  void dropOnPathBox();
  void dropRefusedWithoutLocalFile_data();
  void dropRefusedWithoutLocalFile();
  void dropNeverMovesTheFile_data();
  void dropNeverMovesTheFile();
  void onlyPathBoxesAcceptDrops();
  void dropOnOtherControlChangesNothing_data();
  void dropOnOtherControlChangesNothing();
  void pathFromCommandLine_data();
  void pathFromCommandLine();
  void commandLinePathKeepsItsBytes_data();
  void commandLinePathKeepsItsBytes();
  void shiftJisNamedLogConverted_data();
  void shiftJisNamedLogConverted();

  void derivedDestination_data();
  void derivedDestination();
  void choosingSourceAndTypedDestination_data();
  void choosingSourceAndTypedDestination();
  void initialFolderFromEarlierSource_data();
  void initialFolderFromEarlierSource();
  void destinationButtonChangesOnlyDestination_data();
  void destinationButtonChangesOnlyDestination();
  void cancelledDialogChangesNoBox_data();
  void cancelledDialogChangesNoBox();
  void editorButtonFillsDisabledBox();
  void missingFileNameAccepted_data();
  void missingFileNameAccepted();

  void systemDialog_data();
  void systemDialog();
  void dialogPathBackToBytes_data();
  void dialogPathBackToBytes();

 private:
  // Kept as a member so the folder outlives all the tests. The QSettings paths set in initTestCase
  // point into it for the whole run.
  std::unique_ptr<TempDir> settingsHome_;
};

void WindowFilesTest::initTestCase() {
  quorvel::test::UseJapanTime();
  // Qt's file dialog reads and keeps its history in the user's settings: here, in a temporary
  // folder instead.
  settingsHome_ = std::make_unique<TempDir>();
  // Both formats are redirected for both scopes, four combinations in all. This has to happen
  // before a QSettings object is made, since setPath does not affect objects that already exist.
  const QString home = QString::fromStdString(settingsHome_->Path().string());
  for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
    for (QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
      QSettings::setPath(format, scope, home);
}

// --- Drops ---------------------------------------------------------------------------------

void WindowFilesTest::dropOnPathBox_data() {
  // The settings are a byte string because they are the content of a settings file. The src and
  // dst columns give both boxes after the drop, whichever box was the target.
  QTest::addColumn<std::string>("settings");
  QTest::addColumn<QString>("target");
  QTest::addColumn<QStringList>("dropped");
  QTest::addColumn<QString>("src");
  QTest::addColumn<QString>("dst");

  // Guards the long row: if LongPath were shortened, that row would still pass without testing
  // what its name says.
  QVERIFY(LongPath().toUtf8().size() > 300);
  const QString kept = QStringLiteral("/kept/old.txt");
  // The stored destination differs from anything derived from the source, so the row can tell
  // "/logs/board.txt" from a destination left alone. The second file must not appear anywhere.
  QTest::newRow("two files on EditSrc: first taken, destination derived")
      << Boxes("/x/a.log", kept, "txt") << "EditSrc"
      << QStringList{"/logs/board.dat", "/logs/other.dat"} << "/logs/board.dat"
      << "/logs/board.txt";
  QTest::newRow("EditSrc with EditExt empty: EditSrc only")
      << Boxes("/x/a.log", kept, "") << "EditSrc" << QStringList{"/logs/board.dat"}
      << "/logs/board.dat" << kept;
  // The filled extension box must not touch a path dropped on the destination: "/out/new.dat"
  // stays as it is and is not turned into "/out/new.txt".
  QTest::newRow("EditDst while EditExt holds txt: EditDst only")
      << Boxes("/x/a.log", kept, "txt") << "EditDst"
      << QStringList{"/out/new.dat", "/out/second.dat"} << "/x/a.log" << "/out/new.dat";
  QTest::newRow("EditDst while EditExt is empty")
      << Boxes("/x/a.log", kept, "") << "EditDst" << QStringList{"/out/new.dat"} << "/x/a.log"
      << "/out/new.dat";
  // chopped(3) removes "dat" and leaves the dot, so adding "txt" gives the same folders and name
  // with the new extension.
  QTest::newRow("path over 300 bytes taken whole")
      << Boxes("", "", "txt") << "EditSrc" << QStringList{LongPath()} << LongPath()
      << LongPath().chopped(3) + "txt";
  QTest::newRow("Japanese names")
      << Boxes("", "", "txt") << "EditSrc" << QStringList{"/ログ/掲示板.表"} << "/ログ/掲示板.表"
      << "/ログ/掲示板.txt";
  QTest::newRow("blanks, # and % kept as in the name")
      << Boxes("", "", "txt") << "EditSrc" << QStringList{"/my logs/a #1 100%.dat"}
      << "/my logs/a #1 100%.dat" << "/my logs/a #1 100%.txt";
  // Nothing checks whether the path is a folder. Its last part has no dot, so the extension is
  // appended: "/var/logs" becomes "/var/logs.txt".
  QTest::newRow("folder taken like a file")
      << Boxes("", "", "txt") << "EditSrc" << QStringList{"/var/logs"} << "/var/logs"
      << "/var/logs.txt";
  QTest::newRow("empty boxes stay empty beside the target")
      << Boxes("", "", "txt") << "EditDst" << QStringList{"/out/new.dat"} << ""
      << "/out/new.dat";
}

// Drops onto the named box of a window with stored settings, then compares the complete state with
// the one before.
void WindowFilesTest::dropOnPathBox() {
  QFETCH(std::string, settings);
  QFETCH(QString, target);
  QFETCH(QStringList, dropped);
  QFETCH(QString, src);
  QFETCH(QString, dst);

  WindowUnderTest window(settings);
  const QStringList before = Snapshot(window.Form());
  // Read before the drop, because it serves both as the expected extension and as the condition
  // for checking the derived destination below.
  const QString ext = window->EditExt->text();
  auto data = Files(dropped);
  const DragOutcome outcome = DragOnto(BoxNamed(window.Form(), target), *data);

  QVERIFY(outcome.enterAccepted);
  QVERIFY(outcome.moveAccepted);
  QVERIFY(outcome.dropAccepted);
  QCOMPARE(window->EditSrc->text(), src);
  QCOMPARE(window->EditDst->text(), dst);
  // Nothing else moves.
  QCOMPARE(window->EditExt->text(), ext);
  // Starting from the earlier snapshot and replacing only the two path entries means the log, the
  // status line and the dialog's values are checked without being listed.
  QStringList after = Snapshot(window.Form());
  QStringList expected = before;
  expected[0] = "EditSrc=" + src;
  expected[1] = "EditDst=" + dst;
  QCOMPARE(after, expected);
  // A path the box is given shows from its first character, however long.
  QVERIFY(ShownFromStart(BoxNamed(window.Form(), target)));
  // A derived destination is set by the program too, so it must also show its beginning. With an
  // empty extension the box keeps its stored text, and for a drop on EditDst the line above has
  // already checked it.
  if (target == "EditSrc" && !ext.isEmpty()) QVERIFY(ShownFromStart(window->EditDst));
  QVERIFY(window.boxes.Seen().empty());
}

// The drags are held in shared pointers because QMimeData cannot be copied, while a test row
// stores its values by copy and is read after this function has returned.
void WindowFilesTest::dropRefusedWithoutLocalFile_data() {
  QTest::addColumn<QString>("target");
  QTest::addColumn<std::shared_ptr<QMimeData>>("data");

  // This is a valid path but only as text. A box that fell back to Qt's own text dropping would
  // insert it, so the row shows that such dropping is off.
  auto text = std::make_shared<QMimeData>();
  text->setText(QStringLiteral("/logs/board.dat"));
  auto web = std::make_shared<QMimeData>();
  web->setUrls({QUrl(QStringLiteral("https://example.jp/board.dat"))});
  // The first address alone decides. The local file behind it must not be searched out and taken.
  auto webFirst = std::make_shared<QMimeData>();
  webFirst->setUrls({QUrl(QStringLiteral("https://example.jp/board.dat")),
                     QUrl::fromLocalFile(QStringLiteral("/logs/board.dat"))});
  // Unlike the text drag, this one was given a list of addresses, but an empty one. Code that
  // reads the first address without checking the size would fail here.
  auto none = std::make_shared<QMimeData>();
  none->setUrls({});

  for (const char* box : {"EditSrc", "EditDst"}) {
    const QString name = QString::fromLatin1(box);
    QTest::addRow("%s: dragged text", box) << name << text;
    QTest::addRow("%s: web address", box) << name << web;
    QTest::addRow("%s: web address first, then a file", box) << name << webFirst;
    QTest::addRow("%s: empty list of addresses", box) << name << none;
  }
}

// Both boxes start filled, so a refused drop that cleared or replaced a text would show in the
// snapshot.
void WindowFilesTest::dropRefusedWithoutLocalFile() {
  QFETCH(QString, target);
  QFETCH(std::shared_ptr<QMimeData>, data);

  WindowUnderTest window(Boxes("/x/a.log", "/x/a.txt", "txt"));
  const QStringList before = Snapshot(window.Form());
  const DragOutcome outcome = DragOnto(BoxNamed(window.Form(), target), *data);

  QVERIFY(!outcome.enterAccepted);
  QVERIFY(!outcome.dropAccepted);
  QCOMPARE(Snapshot(window.Form()), before);
}

// Actions and modifiers travel as plain ints and are cast back to the Qt flag types in the test.
// The action column counts only where taken is true.
void WindowFilesTest::dropNeverMovesTheFile_data() {
  QTest::addColumn<int>("actions");
  QTest::addColumn<int>("modifiers");
  QTest::addColumn<bool>("taken");
  QTest::addColumn<int>("action");

  QTest::newRow("plain drag: copy") << int(kFileManagerActions) << int(Qt::NoModifier) << true
                                    << int(Qt::CopyAction);
  // With everything offered, Shift makes Qt propose a move. The box has to answer with copy
  // instead of accepting the proposal.
  QTest::newRow("Shift asks to move: copied instead")
      << int(kFileManagerActions) << int(Qt::ShiftModifier) << true << int(Qt::CopyAction);
  // A link leaves the file where it is just as a copy does, so this request can be granted as
  // asked.
  QTest::newRow("Ctrl+Shift asks to link: linked")
      << int(kFileManagerActions) << int(Qt::ControlModifier | Qt::ShiftModifier) << true
      << int(Qt::LinkAction);
  // Copy is missing from the offer, so the box falls back to link, the one remaining action that
  // leaves the file in place.
  QTest::newRow("move or link offered: linked")
      << int(Qt::MoveAction | Qt::LinkAction) << int(Qt::NoModifier) << true
      << int(Qt::LinkAction);
  // No harmless action is left to answer with, so the whole drag is turned down and the box stays
  // empty.
  QTest::newRow("only move offered: refused")
      << int(Qt::MoveAction) << int(Qt::NoModifier) << false << int(Qt::IgnoreAction);
}

void WindowFilesTest::dropNeverMovesTheFile() {
  QFETCH(int, actions);
  QFETCH(int, modifiers);
  QFETCH(bool, taken);
  QFETCH(int, action);

  // A real file is used here, unlike in most drop tests, so that its existence can be checked at
  // the end.
  TempDir dir;
  const QString file = QString::fromStdString(dir.File("board.dat"));
  WriteFile(file.toStdString(), "log");
  WindowUnderTest window(Boxes("", "", "txt"));
  auto data = Files({file});
  const DragOutcome outcome =
      DragOnto(window->EditSrc, *data, {}, Qt::DropActions(actions),
               Qt::KeyboardModifiers(modifiers));

  // The box only takes the path: telling the file manager the file was moved would let it
  // remove the file.
  QCOMPARE(outcome.enterAccepted, taken);
  QCOMPARE(outcome.dropAccepted, taken);
  // For a refused drag the actions are not compared, since the events may still carry the action
  // Qt proposed.
  if (taken) {
    QCOMPARE(int(outcome.enterAction), action);
    QCOMPARE(int(outcome.dropAction), action);
  }
  QCOMPARE(window->EditSrc->text(), taken ? file : QString());
  // The simulated source never removes anything itself, so this shows that the window did not move
  // or delete the file.
  QVERIFY(QFileInfo::exists(file));
}

// Qt's line edits accept drops by default, so the window has to switch this off for its other
// boxes. A control added later fails this test until its drops are off as well.
void WindowFilesTest::onlyPathBoxesAcceptDrops() {
  WindowUnderTest window;
  QVERIFY(window->EditSrc->acceptDrops());
  QVERIFY(window->EditDst->acceptDrops());
  QVERIFY(!window->acceptDrops());
  // Every other widget, inner parts such as the log box's viewport included: the system
  // delivers no drag to them.
  const QList<QWidget*> all = window->findChildren<QWidget*>();
  // Guards against an empty search: with no widgets found, the loop below would pass without
  // checking anything.
  QVERIFY(all.size() > 20);
  for (QWidget* widget : all) {
    if (widget == window->EditSrc || widget == window->EditDst) continue;
    // The class name is part of the message because inner parts of Qt widgets often have no useful
    // object name.
    QVERIFY2(!widget->acceptDrops(), qPrintable(widget->objectName() + ' ' +
                                                widget->metaObject()->className()));
  }
}

void WindowFilesTest::dropOnOtherControlChangesNothing_data() {
  QTest::addColumn<QString>("control");  // object name; "FormMain" for the background
  QTest::addColumn<QPoint>("at");        // in the control; (-1, -1) for its centre

  // A data column cannot be left out for single rows, so a point outside every control stands for
  // "use the centre".
  const QPoint centre(-1, -1);
  for (const char* name : {"EditExt", "EditEditor", "EditID", "EditTotal", "ButtonSrc",
                           "ButtonDst", "ButtonEditor", "CheckBoxOpen", "RadioGroupType",
                           "GroupBoxNif", "StatusBar1", "LabelSrc"})
    QTest::newRow(name) << QString::fromLatin1(name) << centre;
  QTest::newRow("Memo1") << "Memo1" << centre;
  QTest::newRow("Memo1's viewport") << "Memo1.viewport" << centre;
  // The point must lie on bare background. The test checks that no child covers it, so a layout
  // change shows up as a failure and not as a drop on some control.
  QTest::newRow("window background") << "FormMain" << QPoint(640, 300);
}

void WindowFilesTest::dropOnOtherControlChangesNothing() {
  QFETCH(QString, control);
  QFETCH(QPoint, at);

  WindowUnderTest window(Boxes("/x/a.log", "/x/a.txt", "txt", "/usr/bin/viewer"));
  // The log box's viewport is reached through Memo1 and the form itself is not its own child, so
  // those two rows need their own branch; the others are found by object name.
  QWidget* target = nullptr;
  if (control == "FormMain")
    target = &window.Form();
  else if (control == "Memo1.viewport")
    target = window->Memo1->viewport();
  else
    target = window->findChild<QWidget*>(control);
  // A mistyped or renamed control in the rows gives null here and stops the row before the pointer
  // is used.
  QVERIFY(target);
  if (control == "FormMain") QVERIFY(!window->childAt(at));
  QVERIFY(!target->acceptDrops());

  const QStringList before = Snapshot(window.Form());
  auto data = Files({"/logs/board.dat"});
  // Turns the (-1, -1) mark back into "no point", which DragOnto reads as the centre.
  const DragOutcome outcome =
      DragOnto(target, *data, at == QPoint(-1, -1) ? std::nullopt : std::optional(at));
  QVERIFY(!outcome.enterAccepted);
  QVERIFY(!outcome.dropAccepted);
  QCOMPARE(Snapshot(window.Form()), before);

  // The boxes still take a drop afterwards: the refused drag left nothing behind.
  QVERIFY(DragOnto(window->EditDst, *data).dropAccepted);
  QCOMPARE(window->EditDst->text(), QStringLiteral("/logs/board.dat"));
}

// The stored settings hold /stored/a.log and /stored/b.txt in each row, so dst tells whether the
// stored destination was replaced or kept.
void WindowFilesTest::pathFromCommandLine_data() {
  QTest::addColumn<QString>("ext");
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("dst");

  QTest::newRow("with an extension: destination derived")
      << "txt" << "/logs/board.dat" << "/logs/board.txt";
  // The source changes to /logs/board.dat while the destination still belongs to the earlier one.
  // Without an extension there is nothing to derive a new name from.
  QTest::newRow("EditExt empty: the stored destination stays")
      << "" << "/logs/board.dat" << "/stored/b.txt";
  QTest::newRow("path over 300 bytes taken whole")
      << "log" << LongPath() << LongPath().chopped(3) + "log";
}

void WindowFilesTest::pathFromCommandLine() {
  QFETCH(QString, ext);
  QFETCH(QString, path);
  QFETCH(QString, dst);

  // As at start: the settings are read, the path is taken, then the window shows.
  WindowUnderTest window(Boxes("/stored/a.log", "/stored/b.txt", ext), false);
  // This is called before the window is shown, when the boxes have not been drawn yet. The checks
  // for the visible start below cover that case, which a drop on an open window does not.
  window->TakeDroppedPath(window->EditSrc, path);
  window->show();
  // The boxes get their final size when the window appears, so the test waits for that before
  // asking what part of the text they show.
  QVERIFY(QTest::qWaitForWindowExposed(&window.Form()));

  QCOMPARE(window->EditSrc->text(), path);
  QCOMPARE(window->EditDst->text(), dst);
  QCOMPARE(window->EditExt->text(), ext);
  QVERIFY(ShownFromStart(window->EditSrc));
  QVERIFY(ShownFromStart(window->EditDst));
  // A path given this way opens no dialog and leaves no folder or file name behind for a later
  // one.
  QVERIFY(window.dialog.openings.empty());
  QVERIFY(window->OpenDialog1.InitialDir.isEmpty());
  QVERIFY(window->OpenDialog1.FileName.isEmpty());
}


void WindowFilesTest::commandLinePathKeepsItsBytes_data() {
  // Byte strings are used because a Shift-JIS name is not valid UTF-8 and would lose its bytes in
  // an ordinary conversion to QString.
  QTest::addColumn<std::string>("argument");
  QTest::addColumn<std::string>("path");  // "" for the argument itself

  const std::string name = quorvel::test::Sjis("過去ログ.dat");
  // With a null buffer getcwd allocates one of the right size, which the caller has to free. A
  // failure gives null, turned into an empty string on the next line.
  char* here = ::getcwd(nullptr, 0);
  const std::string cwd = here ? here : "";
  std::free(here);
  QTest::newRow("absolute, a Shift-JIS name") << "/logs/" + name << std::string();
  QTest::newRow("absolute, a Shift-JIS folder")
      << "/" + quorvel::test::Sjis("旧ログ") + "/a.log" << std::string();
  // The expected path is built from the folder current at this moment, so the tests must not
  // change the working directory between the rows and the run.
  QTest::newRow("relative: in the current folder") << "old/" + name << cwd + "/old/" + name;
  // The single dot is dropped and "x/.." cancels out, leaving the name directly under /logs with
  // its Shift-JIS bytes untouched.
  QTest::newRow("dots cleaned away") << "/logs/./x/../" + name << "/logs/" + name;
  QTest::newRow("UTF-8 as it is") << std::string("/ログ/掲示板.log") << std::string();
}

void WindowFilesTest::commandLinePathKeepsItsBytes() {
  QFETCH(std::string, argument);
  QFETCH(std::string, path);
  // The empty column means the path must arrive exactly as given, which keeps the rows short.
  if (path.empty()) path = argument;

  WindowUnderTest window(Boxes("", "", "txt"), false);
  window->TakeDroppedPath(window->EditSrc, quorvel::app::CommandLinePath(argument.c_str()));
  window->show();
  QCOMPARE(Bytes(window->EditSrc), path);
  // The text must be what ReadableText makes of the bytes, apart from the invisible marks. The
  // byte comparison above alone would not notice an unreadable display.
  QCOMPARE(Seen(window->EditSrc->text()),
           QString::fromStdString(quorvel::app::ReadableText(path)));
  QVERIFY(!window->EditSrc->text().contains(QChar::ReplacementCharacter));
  // Cutting at the last dot works on the raw bytes because 0x2E does not occur inside a two-byte
  // Shift-JIS character. "/logs/x.dat" becomes "/logs/x" plus ".txt", so the derived path keeps
  // the bytes of its folder and name.
  QCOMPARE(Bytes(window->EditDst), path.substr(0, path.rfind('.')) + ".txt");
}

// How the path of a log with a Shift-JIS name reaches the window.
Q_DECLARE_METATYPE(std::vector<std::string>)

enum class Arrival { Drop, Dialog, CommandLine, StoredText, StoredBytes };
// Test columns hold their values in a QVariant, which needs the type declared before its first
// use. The macro has to stand outside any namespace, and so the enum does too.
Q_DECLARE_METATYPE(Arrival)

void WindowFilesTest::shiftJisNamedLogConverted_data() {
  // Each way in is combined with a plain or a Shift-JIS folder name; only the drop runs with both.
  QTest::addColumn<Arrival>("arrival");
  QTest::addColumn<bool>("shiftJisFolder");

  QTest::newRow("dropped from the file manager") << Arrival::Drop << false;
  QTest::newRow("dropped, the folder's name in Shift-JIS too") << Arrival::Drop << true;
  QTest::newRow("chosen in the dialog") << Arrival::Dialog << false;
  QTest::newRow("given on the command line") << Arrival::CommandLine << true;
  QTest::newRow("stored by the program in the settings") << Arrival::StoredText << true;
  QTest::newRow("stored as bytes in the settings") << Arrival::StoredBytes << false;
}

// Follows one log from its arrival to the converted file and on to the next start. However the
// path came in, the boxes must hold the same bytes, the result must equal that of the command-line
// converter, and the stored settings must bring the same path back.
void WindowFilesTest::shiftJisNamedLogConverted() {
  QFETCH(Arrival, arrival);
  QFETCH(bool, shiftJisFolder);
  using quorvel::test::Sjis;

  TempDir logs;
  const std::string folder =
      logs.Path().string() + "/" + (shiftJisFolder ? Sjis("掲示板") : std::string("board"));
  QVERIFY(QDir().mkpath(QString::fromStdString(logs.Path().string() + "/board")));
  // The folder is made with mkdir because its name is raw bytes. QDir takes a QString and would
  // create a folder with a differently encoded name.
  if (shiftJisFolder) QCOMPARE(::mkdir(folder.c_str(), 0700), 0);
  // Both names are spelled out in bytes. For the drop, dialog and command-line rows the
  // destination is what the window has to derive from the source with the extension txt.
  const std::string source = folder + "/" + Sjis("過去ログ.dat");
  const std::string destination = folder + "/" + Sjis("過去ログ.txt");
  WriteFile(source, Sjis("1<>0<><>はじめまして<>taro@example.jp<><>山田<><>よろしく<>1000000000"
                         "<>pw<>192.0.2.1<><><><><>\r\n"
                         "3<>1<><>Re: はじめまして<><><>佐藤<><>どうぞ<>1000003600"
                         "<>pw<>192.0.2.2<><><><><>\r\n"));
  // Makes sure the path really is the hard case. If it were valid UTF-8, every later comparison
  // could pass without any special handling.
  QVERIFY(!quorvel::IsValidUtf8(source));

  // The address switch on, as at a first start: quorvel-convert --add-url.
  std::string settings = "[Common]\r\nOpenOutput=0\r\nAddURL=1\r\nEditExt=txt\r\n";
  // The stored rows give both paths, since no choice or drop happens that would derive the
  // destination. This row stores the boxes' own UTF-8 text form; the next one stores the raw path
  // bytes.
  if (arrival == Arrival::StoredText)
    settings += "EditSrc=" + quorvel::app::PathTextOf(source) + "\r\nEditDst=" +
                quorvel::app::PathTextOf(destination) + "\r\n";
  if (arrival == Arrival::StoredBytes)
    settings += "EditSrc=" + source + "\r\nEditDst=" + destination + "\r\n";
  // The settings text must be complete by now, because the stored paths reach the boxes as the
  // window is made.
  auto window = std::make_unique<WindowUnderTest>(settings);
  switch (arrival) {
    case Arrival::Drop: {
      // The drag carries percent-encoded bytes. Files would not do, as it starts from text.
      auto data = FileManagerDrag(source);
      QVERIFY(DragOnto(window->Form().EditSrc, *data).dropAccepted);
      break;
    }
    case Arrival::Dialog:
      // The scripted dialog returns the text form of the path, so this row tests what the button
      // does with it. The way from Qt's own reading to bytes is covered by dialogPathBackToBytes.
      window->dialog.Answer(quorvel::app::PathText(source));
      QTest::mouseClick(window->Form().ButtonSrc, Qt::LeftButton);
      break;
    case Arrival::CommandLine:
      window->Form().TakeDroppedPath(window->Form().EditSrc,
                                     quorvel::app::CommandLinePath(source.c_str()));
      break;
    // Nothing is left to do: the paths came in with the settings.
    case Arrival::StoredText:
    case Arrival::StoredBytes:
      break;
  }
  quorvel::app::TFormMain& form = window->Form();

  // The boxes show the names read as cp932, and hold their bytes.
  const QString shownSource = QString::fromStdString(quorvel::app::ReadableText(source));
  const QString shownDestination = QString::fromStdString(quorvel::app::ReadableText(destination));
  // Checks ReadableText itself against a known name. Without this, a wrong reading would appear on
  // both sides of the comparisons below and go unnoticed.
  QVERIFY(shownSource.endsWith(QStringLiteral("/過去ログ.dat")));
  QCOMPARE(Seen(form.EditSrc->text()), shownSource);
  QCOMPARE(Seen(form.EditDst->text()), shownDestination);
  QCOMPARE(Bytes(form.EditSrc), source);
  QCOMPARE(Bytes(form.EditDst), destination);

  // Converted by the window as by quorvel-convert.
  window->boxes.Answer(QStringLiteral("OK"));
  // The answer is set before the click because the message box comes up while the click is still
  // being handled.
  QTest::mouseClick(form.ButtonExecute, Qt::LeftButton);
  QCOMPARE(window->boxes.Seen().size(), std::size_t{1});
  QCOMPARE(window->boxes.Unexpected(), 0);
  // The switch --add-url matches AddURL=1 in the settings, and the output goes to a separate name,
  // so neither result overwrites the other.
  const quorvel::test::CliResult batch =
      quorvel::test::RunConvert(logs, {"--add-url", source, logs.File("batch.txt")});
  QCOMPARE(batch.status, 0);
  QVERIFY(std::filesystem::exists(destination));
  QCOMPARE(quorvel::test::ReadFile(destination), quorvel::test::ReadFile(logs.File("batch.txt")));
  // Two empty files would also be equal, so this shows that messages were really written.
  QVERIFY(quorvel::test::ReadFile(destination).find("From: ") != std::string::npos);
  const QString log = quorvel::test::LogText(form);
  // The log must begin with the source and then the destination, both in readable form.
  QVERIFY2(log.startsWith(QStringLiteral("変換元: ") + shownSource + "\n変換先: " +
                          shownDestination + "\n"),
           qPrintable(log));
  QVERIFY(!log.contains(QChar::ReplacementCharacter));

  // Kept in the settings as UTF-8, and the same bytes at the next start.
  QVERIFY(window->Close());
  // Read after the window has closed, so the file holds what the window left behind.
  const std::string stored = quorvel::test::ReadFile(window->SettingsPath());
  // This matters most for the row whose settings came in as raw bytes: the closing window must
  // have rewritten them as valid UTF-8.
  QVERIFY(quorvel::IsValidUtf8(stored));
  // Feeding the stored text to a second window plays the next start. Any loss in writing or
  // reading the paths would change the bytes compared here.
  WindowUnderTest again(stored);
  QCOMPARE(Bytes(again->EditSrc), source);
  QCOMPARE(Bytes(again->EditDst), destination);
  QCOMPARE(Seen(again->EditSrc->text()), shownSource);
}

// --- The choose buttons --------------------------------------------------------------------

void WindowFilesTest::derivedDestination_data() {
  // What follows the last dot of the file name is replaced by ext, and the dot itself stays.
  // Without a dot in the name, a dot and ext are appended. Dots in folder names do not count.
  QTest::addColumn<QString>("ext");
  QTest::addColumn<QString>("source");
  QTest::addColumn<QString>("dst");

  QTest::newRow("board.dat") << "txt" << "/logs/board.dat" << "/logs/board.txt";
  QTest::newRow("no extension: appended") << "txt" << "/logs/board" << "/logs/board.txt";
  // The last dot of the whole path lies in the folder. Cutting there would give "/logs.txt", so
  // the search has to stop at the last slash.
  QTest::newRow("dot in a folder name only") << "txt" << "/logs.old/board"
                                             << "/logs.old/board.txt";
  QTest::newRow("last dot counts") << "txt" << "/logs/a.b.c" << "/logs/a.b.txt";
  // The extension is used exactly as typed: "/logs/a." plus ".tx" gives two dots. The row pins
  // this down so that the dialog, the drop and the function agree.
  QTest::newRow("extension typed with a dot") << ".tx" << "/logs/a.log" << "/logs/a..tx";
  QTest::newRow("name ending in a dot") << "txt" << "/logs/board." << "/logs/board.txt";
  QTest::newRow("other extension") << "log" << "/logs/a.txt" << "/logs/a.log";
  QTest::newRow("file in the root") << "txt" << "/a.log" << "/a.txt";
  QTest::newRow("Japanese extension replaced") << "txt" << "/ログ/掲示板.表" << "/ログ/掲示板.txt";
  QTest::newRow("Japanese folder with a dot") << "txt" << "/ログ.旧/掲示板" << "/ログ.旧/掲示板.txt";
  // The only dot is the first character of the name, so nothing is left before it: "/logs/" plus
  // "." plus "txt".
  QTest::newRow("name starting with a dot: all of it is the extension")
      << "txt" << "/logs/.board" << "/logs/.txt";
  QTest::newRow("name starting with a dot and an extension")
      << "txt" << "/logs/.board.dat" << "/logs/.board.txt";
}

// Runs each row three ways, through the function itself, through the dialog and through a drop, so
// the three cannot drift apart.
void WindowFilesTest::derivedDestination() {
  QFETCH(QString, ext);
  QFETCH(QString, source);
  QFETCH(QString, dst);

  QCOMPARE(quorvel::app::DerivedDestination(source, ext), dst);

  // Chosen in the dialog, with the extension typed into its box.
  WindowUnderTest window(Boxes("", "", "txt"));
  // The settings hold txt, so for the other extensions the result is right only if the box's
  // current text is used and not the stored value.
  Type(window->EditExt, ext);
  QCOMPARE(window->EditExt->text(), ext);
  window.dialog.Answer(source);
  QTest::mouseClick(window->ButtonSrc, Qt::LeftButton);
  QCOMPARE(window->EditSrc->text(), source);
  QCOMPARE(window->EditDst->text(), dst);

  // Dropped: the same name.
  window->EditDst->clear();
  auto data = Files({source});
  // The destination was emptied first; otherwise the text left by the dialog's choice would
  // satisfy the check even if the drop derived nothing.
  QVERIFY(DragOnto(window->EditSrc, *data).dropAccepted);
  QCOMPARE(window->EditSrc->text(), source);
  QCOMPARE(window->EditDst->text(), dst);
}

void WindowFilesTest::choosingSourceAndTypedDestination_data() {
  QTest::addColumn<QString>("ext");
  QTest::addColumn<QString>("dst");

  // A typed destination has no protection: with an extension set, each new source overwrites it.
  QTest::newRow("EditExt txt: the typed destination is replaced") << "txt" << "/in/new.txt";
  QTest::newRow("EditExt empty: the typed destination stays") << "" << "/typed/out.dat";
}

void WindowFilesTest::choosingSourceAndTypedDestination() {
  QFETCH(QString, ext);
  QFETCH(QString, dst);

  WindowUnderTest window(Boxes("", "", ext));
  // Typed before the source is chosen, since the question is what the later choice does to it.
  Type(window->EditDst, QStringLiteral("/typed/out.dat"));
  window.dialog.Answer(QStringLiteral("/in/new.log"));
  QTest::mouseClick(window->ButtonSrc, Qt::LeftButton);

  QCOMPARE(window->EditSrc->text(), QStringLiteral("/in/new.log"));
  QCOMPARE(window->EditDst->text(), dst);
  QCOMPARE(window->EditExt->text(), ext);
  QCOMPARE(window->OpenDialog1.FileName, QStringLiteral("/in/new.log"));
}

void WindowFilesTest::initialFolderFromEarlierSource_data() {
  QTest::addColumn<QString>("src");          // EditSrc before the choice
  QTest::addColumn<bool>("destinationFirst");  // ButtonDst chooses /d/new.txt from /d/out.txt first
  QTest::addColumn<QString>("folder");       // given to ButtonSrc's and ButtonEditor's openings

  // The folder comes from the text in EditSrc before the choice, not from the file chosen
  // afterwards.
  QTest::newRow("folder of the earlier source") << "/x/a.log" << false << "/x";
  QTest::newRow("earlier source over the folder last set") << "/x/a.log" << true << "/x";
  // The part before the slash is empty here, so the root has to be given as "/" and not as an
  // empty folder.
  QTest::newRow("file in the root: /") << "/a.log" << false << "/";
  QTest::newRow("dot in the folder name") << "/logs.old/board" << false << "/logs.old";
  QTest::newRow("Japanese folder") << "/ログ/掲示板/a.log" << false << "/ログ/掲示板";
  // A name without a slash has an empty folder, and that still replaces /d. Only an empty EditSrc
  // leaves the last folder alone, as the next row shows.
  QTest::newRow("bare name: no folder, replacing the one last set") << "a.log" << true << "";
  QTest::newRow("EditSrc empty: the folder last set") << "" << true << "/d";
  QTest::newRow("EditSrc empty, nothing set: none") << "" << false << "";
}

// All three buttons share one dialog, so each opening depends on those before it. For "/x/a.log"
// with the destination first, the openings are /d with no name, /x with /d/new.txt, /x with
// /y/chosen.log, and /y with /usr/bin/viewer.
void WindowFilesTest::initialFolderFromEarlierSource() {
  QFETCH(QString, src);
  QFETCH(bool, destinationFirst);
  QFETCH(QString, folder);

  WindowUnderTest window(Boxes(src, "/d/out.txt", "txt"));
  std::vector<Opening> expected;
  if (destinationFirst) {
    window.dialog.Answer(QStringLiteral("/d/new.txt"));
    QTest::mouseClick(window->ButtonDst, Qt::LeftButton);
    // The folder comes from the stored destination /d/out.txt. No file name is offered, because
    // nothing has been chosen yet.
    expected.push_back({"/d", ""});
  }
  // The name offered is the last answer given to any button, even when it lies in a different
  // folder from the one opened.
  const QString offered = destinationFirst ? QStringLiteral("/d/new.txt") : QString();

  window.dialog.Answer(QStringLiteral("/y/chosen.log"));
  QTest::mouseClick(window->ButtonSrc, Qt::LeftButton);
  QCOMPARE(window->EditSrc->text(), QStringLiteral("/y/chosen.log"));
  QCOMPARE(window->OpenDialog1.InitialDir, folder);
  expected.push_back({folder, offered});

  // The editor's button keeps the dialog as the source's choice left it.
  window.dialog.Answer(QStringLiteral("/usr/bin/viewer"));
  QTest::mouseClick(window->ButtonEditor, Qt::LeftButton);
  // ButtonEditor sets no folder of its own, so this opening repeats the earlier folder and offers
  // the source just chosen.
  expected.push_back({folder, "/y/chosen.log"});
  QCOMPARE(window->EditEditor->text(), QStringLiteral("/usr/bin/viewer"));
  QCOMPARE(window->OpenDialog1.InitialDir, folder);

  // The source's next opening starts from the source just chosen.
  window.dialog.Answer(std::nullopt);
  // The dialog is cancelled this time, but the opening is still recorded, and only what it was
  // given matters here.
  QTest::mouseClick(window->ButtonSrc, Qt::LeftButton);
  expected.push_back({"/y", "/usr/bin/viewer"});

  // The sizes are compared first, so the loop cannot read past the end of the recorded openings.
  QCOMPARE(window.dialog.openings.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    QCOMPARE(window.dialog.openings[i].initialDir, expected[i].initialDir);
    QCOMPARE(window.dialog.openings[i].fileName, expected[i].fileName);
  }
}

void WindowFilesTest::destinationButtonChangesOnlyDestination_data() {
  QTest::addColumn<QString>("dst");     // EditDst before
  QTest::addColumn<QString>("folder");  // the opening's initial folder

  QTest::newRow("folder of the destination") << "/out/old.txt" << "/out";
  QTest::newRow("destination in the root") << "/old.txt" << "/";
  // An empty destination names no folder, so the /x left by the cancelled source choice is used
  // again.
  QTest::newRow("EditDst empty: the folder last set") << "" << "/x";
}

void WindowFilesTest::destinationButtonChangesOnlyDestination() {
  QFETCH(QString, dst);
  QFETCH(QString, folder);

  WindowUnderTest window(Boxes("/x/a.log", dst, "txt", "/usr/bin/viewer"));
  // A source choice sets the folder to /x first; cancelled, it changes no box.
  window.dialog.Answer(std::nullopt);
  QTest::mouseClick(window->ButtonSrc, Qt::LeftButton);
  QCOMPARE(window->OpenDialog1.InitialDir, QStringLiteral("/x"));

  // Taken after the cancelled source choice, so the folder /x is already part of the starting
  // state and only the second button's changes remain to be listed.
  QStringList expected = Snapshot(window.Form());
  window.dialog.Answer(QStringLiteral("/new/b.dat"));
  QTest::mouseClick(window->ButtonDst, Qt::LeftButton);

  QCOMPARE(window.dialog.openings.size(), std::size_t{2});
  QCOMPARE(window.dialog.openings[1].initialDir, folder);
  // Still empty, because a cancelled choice leaves no name behind to offer.
  QCOMPARE(window.dialog.openings[1].fileName, QString());
  expected[1] = "EditDst=/new/b.dat";
  // Counted from the end of the snapshot: the folder is next to last and the file name last.
  expected[expected.size() - 2] = "InitialDir=" + folder;
  expected[expected.size() - 1] = "FileName=/new/b.dat";
  QCOMPARE(Snapshot(window.Form()), expected);
}

void WindowFilesTest::cancelledDialogChangesNoBox_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<QString>("folder");  // the initial folder afterwards

  QTest::newRow("ButtonSrc: the folder it set stays") << "ButtonSrc" << "/src";
  QTest::newRow("ButtonDst: the folder it set stays") << "ButtonDst" << "/dst";
  // The other two buttons set the folder before the dialog opens, so it stays after a cancel. This
  // one has no folder to set, and it is still empty.
  QTest::newRow("ButtonEditor: no folder set") << "ButtonEditor" << "";
}

void WindowFilesTest::cancelledDialogChangesNoBox() {
  QFETCH(QString, button);
  QFETCH(QString, folder);

  WindowUnderTest window(Boxes("/src/a.log", "/dst/b.txt", "txt", "/usr/bin/viewer"));
  // An earlier choice leaves a file name to offer.
  window.dialog.Answer(QStringLiteral("/usr/bin/pager"));
  // The editor's button is used for the first choice because it sets no folder. Whatever folder
  // appears afterwards comes from the button under test.
  QTest::mouseClick(window->ButtonEditor, Qt::LeftButton);
  QCOMPARE(window->EditEditor->text(), QStringLiteral("/usr/bin/pager"));

  QStringList expected = Snapshot(window.Form());
  window.dialog.Answer(std::nullopt);
  QTest::mouseClick(ButtonNamed(window.Form(), button), Qt::LeftButton);

  QCOMPARE(window.dialog.openings.size(), std::size_t{2});
  QCOMPARE(window.dialog.openings[1].initialDir, folder);
  QCOMPARE(window.dialog.openings[1].fileName, QStringLiteral("/usr/bin/pager"));
  // The folder is the one entry allowed to change. The name offered stays /usr/bin/pager, since a
  // cancel does not replace it.
  expected[expected.size() - 2] = "InitialDir=" + folder;
  QCOMPARE(Snapshot(window.Form()), expected);
}

void WindowFilesTest::editorButtonFillsDisabledBox() {
  WindowUnderTest window(Common("OpenOutput=0\r\nProgram=/usr/bin/old\r\n"));
  QVERIFY(!window->CheckBoxOpen->isChecked());
  QVERIFY(!window->EditEditor->isEnabled());
  // The button works while its box is disabled, so a program can be chosen before its use is
  // switched on.
  QVERIFY(window->ButtonEditor->isEnabled());

  window.dialog.Answer(QStringLiteral("/usr/local/bin/viewer"));
  QTest::mouseClick(window->ButtonEditor, Qt::LeftButton);
  QCOMPARE(window.dialog.openings.size(), std::size_t{1});
  QCOMPARE(window->EditEditor->text(), QStringLiteral("/usr/local/bin/viewer"));
  // Filling the box must not enable it; that depends on the check box, which the choice leaves
  // alone.
  QVERIFY(!window->EditEditor->isEnabled());
  QVERIFY(window->EditSrc->text().isEmpty());
  QVERIFY(window->EditDst->text().isEmpty());
}

void WindowFilesTest::missingFileNameAccepted_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<QString>("box");

  QTest::newRow("ButtonSrc") << "ButtonSrc" << "EditSrc";
  QTest::newRow("ButtonDst") << "ButtonDst" << "EditDst";
  QTest::newRow("ButtonEditor") << "ButtonEditor" << "EditEditor";
}

void WindowFilesTest::missingFileNameAccepted() {
  QFETCH(QString, button);
  QFETCH(QString, box);

  WindowUnderTest window(Boxes("", "", "txt"));
  // Neither the file nor its folder exists.
  const QString missing = QString::fromStdString(window.File("missing/new.log"));
  window.dialog.Answer(missing);
  QTest::mouseClick(ButtonNamed(window.Form(), button), Qt::LeftButton);

  QCOMPARE(BoxNamed(window.Form(), box)->text(), missing);
  QVERIFY(ShownFromStart(BoxNamed(window.Form(), box)));
  QCOMPARE(window->OpenDialog1.FileName, missing);
  // Only a chosen source derives anything. "new.log" becomes "new.txt" in the same missing folder,
  // so the derivation does not need the file either.
  if (box == "EditSrc") QCOMPARE(window->EditDst->text(), missing.chopped(3) + "txt");
  if (box == "EditSrc") QVERIFY(ShownFromStart(window->EditDst));
  // Only taken, not looked at: nothing is made and no box is shown.
  QVERIFY(!QFileInfo::exists(QFileInfo(missing).path()));
  QVERIFY(window.boxes.Seen().empty());
}

// --- The system's dialog -------------------------------------------------------------------

void WindowFilesTest::systemDialog_data() {
  QTest::addColumn<QString>("typed");   // empty: cancelled
  QTest::addColumn<QString>("chosen");  // relative to the folder; empty: nothing

  QTest::newRow("cancelled") << "" << "";
  QTest::newRow("name of a new file") << "new board.log" << "new board.log";
  QTest::newRow("new file in a new folder") << "newfolder/out.txt" << "newfolder/out.txt";
  QTest::newRow("existing file") << "exists.log" << "exists.log";
  // Qt reads the name with U+FFFD for its bytes (its list leaves it out, so it is typed so);
  // the choice is the file of that name.
  const std::string shiftJis = quorvel::test::Sjis("過去ログ.dat");
  // decodeName puts U+FFFD in place of the bytes it cannot read, and that is what gets typed. The
  // expected choice carries the real bytes, so the program has to find the file behind the damaged
  // name.
  QTest::newRow("a Shift-JIS name as Qt lists it")
      << QFile::decodeName(QByteArray::fromStdString(shiftJis))
      << quorvel::app::PathText(shiftJis);
}

void WindowFilesTest::systemDialog() {
  QFETCH(QString, typed);
  QFETCH(QString, chosen);

  WindowUnderTest window;
  // Links in the temporary path are resolved first, so that the folder given to the dialog and the
  // folder compared later are written the same way.
  const QString folder = QDir(QString::fromStdString(window.Dir().Path().string())).canonicalPath();
  WriteFile((folder + "/exists.log").toStdString(), "log");
  WriteFile((folder + "/offered.log").toStdString(), "log");
  WriteFile(folder.toStdString() + "/" + quorvel::test::Sjis("過去ログ.dat"), "log");

  // The file and accept modes start with values opposite to those expected, and the flags start
  // false, so a field that was not filled in fails its check.
  struct Seen {
    bool shown = false;
    QWidget* parent = nullptr;
    QFileDialog::FileMode fileMode = QFileDialog::Directory;
    QFileDialog::AcceptMode acceptMode = QFileDialog::AcceptSave;
    bool ownDialog = false;
    bool sizeGrip = false;
    bool modal = false;
    QString title;
    QString directory;
    QStringList selected;
    QStringList filters;
  } seen;
  // Trouble inside the timer's function is noted here and checked after the dialog has closed. A
  // failing check in there would only leave that function, with the dialog still open and the test
  // waiting.
  QString unexpected;

  // Choose does not return until its dialog closes, so the test cannot act after calling it. The
  // timer runs inside the dialog's own event loop, and has to be started before the call.
  QTimer poll;
  poll.setInterval(5);
  connect(&poll, &QTimer::timeout, this, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    // Once the dialog has been handled, later ticks do nothing, so it is answered only once.
    if (!modal || !modal->isVisible() || seen.shown) return;
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (!dialog) {
      unexpected = modal->metaObject()->className();
      modal->close();
      return;
    }
    // Set before any typing, because events handled during the typing could let the timer fire
    // again.
    seen.shown = true;
    seen.parent = dialog->parentWidget();
    seen.fileMode = dialog->fileMode();
    seen.acceptMode = dialog->acceptMode();
    seen.ownDialog = dialog->testOption(QFileDialog::DontUseNativeDialog);
    seen.sizeGrip = dialog->isSizeGripEnabled();
    seen.modal = dialog->isModal();
    seen.title = dialog->windowTitle();
    seen.directory = dialog->directory().absolutePath();
    seen.selected = dialog->selectedFiles();
    seen.filters = dialog->nameFilters();
    if (typed.isEmpty()) {
      dialog->reject();
      return;
    }
    // This is the object name of the name box inside Qt's own file dialog. A native dialog has no
    // such widget.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!name) {
      unexpected = QStringLiteral("no file name box");
      dialog->reject();
      return;
    }
    // Typing replaces the offered file's selection only where the focus is.
    QApplication::setActiveWindow(dialog);
    name->setFocus();
    if (!name->hasFocus()) {
      unexpected = QStringLiteral("file name box without the focus");
      dialog->reject();
      return;
    }
    QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
    // Key events that carry their character, also one beyond Latin-1 (U+FFFD).
    for (QChar c : typed)
      QTest::sendKeyEvent(QTest::Click, name, Qt::Key_unknown, QString(c), Qt::NoModifier);
    // A completion list for a name that exists would take the Return.
    if (name->completer() && name->completer()->popup()) name->completer()->popup()->hide();
    // Return accepts the dialog, which normally hides it at once; the check that follows depends
    // on that.
    QTest::keyClick(name, Qt::Key_Return);
    // Still open (an unexpected question, a completion list): give up on it.
    if (dialog->isVisible()) {
      unexpected = QStringLiteral("still open after Return");
      dialog->reject();
    }
  });
  poll.start();

  quorvel::app::SystemFileDialog system;
  // The offered file must come up selected, which seen.selected confirms. The typed name then has
  // to replace it completely.
  const std::optional<QString> result =
      system.Choose(&window.Form(), folder, folder + "/offered.log");
  poll.stop();

  QCOMPARE(unexpected, QString());
  QVERIFY(seen.shown);
  QCOMPARE(seen.parent, &window.Form());
  QCOMPARE(seen.fileMode, QFileDialog::AnyFile);
  QCOMPARE(seen.acceptMode, QFileDialog::AcceptOpen);
  // Qt's own dialog is required here, also because the test reaches into its widgets.
  QVERIFY(seen.ownDialog);
  QVERIFY(seen.sizeGrip);
  QVERIFY(seen.modal);
  QCOMPARE(seen.directory, folder);
  QCOMPARE(seen.selected, QStringList{folder + "/offered.log"});
  // No filter (every file listed) and the dialog's default title.
  QVERIFY(seen.filters.isEmpty() || seen.filters == QStringList{QFileDialog::tr("All Files (*)")});
  // The expected title is taken from an untouched dialog in the same mode, so no wording or
  // language is fixed in the test.
  QFileDialog plain;
  plain.setAcceptMode(QFileDialog::AcceptOpen);
  QCOMPARE(seen.title, plain.windowTitle());

  if (chosen.isEmpty())
    QCOMPARE(result, std::nullopt);
  else
    QCOMPARE(result.value_or("<none>"), folder + "/" + chosen);
  // Choosing makes nothing, and the window's own Return and Escape did not answer.
  QVERIFY(!QFileInfo::exists(folder + "/newfolder"));
  QVERIFY(!QFileInfo::exists(folder + "/new board.log"));
  QVERIFY(window.boxes.Seen().empty());
  QVERIFY(window->isVisible());
}

void WindowFilesTest::dialogPathBackToBytes_data() {
  using quorvel::test::Sjis;
  // The three columns are the files that exist, what Qt's dialog would be given, and the bytes
  // that must result. The answer depends on the files, so the same chosen name can lead to
  // different bytes.
  QTest::addColumn<std::vector<std::string>>("files");  // made under the folder
  QTest::addColumn<std::string>("chosen");              // its bytes, as Qt's dialog reads them
  QTest::addColumn<std::string>("bytes");               // what the choice comes to

  const std::string name = Sjis("過去ログ.dat");
  const std::string folder = Sjis("掲示板");
  QTest::newRow("a Shift-JIS name") << std::vector<std::string>{name} << name << name;
  QTest::newRow("a Shift-JIS folder and name")
      << std::vector<std::string>{folder + "/" + name} << folder + "/" + name
      << folder + "/" + name;
  // A UTF-8 name that reads the same is present too, but Qt's damaged reading matches only the
  // Shift-JIS file.
  QTest::newRow("beside UTF-8 names")
      << std::vector<std::string>{"a.log", "過去ログ.dat", name} << name << name;
  // Qt reads both as two U+FFFD and ".dat": which one was meant cannot be told.
  QTest::newRow("two names Qt reads alike: neither")
      << std::vector<std::string>{"\x89\xDF.dat", "\x8B\x8E.dat"} << std::string("\x89\xDF.dat")
      << std::string("\xEF\xBF\xBD\xEF\xBF\xBD.dat");
  // No file exists to match against, so the lost byte cannot be recovered, and U+FFFD stays in the
  // name as its three UTF-8 bytes.
  QTest::newRow("a new name: as Qt gives it") << std::vector<std::string>{}
                                              << std::string("new\x89.dat")
                                              << std::string("new\xEF\xBF\xBD.dat");
  // Qt's list leaves the Shift-JIS names out; typed as the boxes show them, they are found.
  QTest::newRow("a Shift-JIS name typed as it reads")
      << std::vector<std::string>{name} << std::string("過去ログ.dat") << name;
  // The second byte of some Shift-JIS characters is 0x5C, the code of a backslash. Treating it as
  // a separator or an escape would break both names, and the folder has to be matched before the
  // file in it.
  QTest::newRow("a Shift-JIS folder and name typed as they read, a 0x5C byte in each")
      << std::vector<std::string>{Sjis("表示ソ") + "/" + Sjis("ソース.log")}
      << std::string("表示ソ/ソース.log") << Sjis("表示ソ") + "/" + Sjis("ソース.log");
  // A file with exactly the typed bytes comes first. The Shift-JIS reading is tried only when
  // there is none.
  QTest::newRow("typed: the UTF-8 name where both exist")
      << std::vector<std::string>{"過去ログ.dat", name} << std::string("過去ログ.dat")
      << std::string("過去ログ.dat");
  // The existing file differs in its extension, so it is no match, and the new name is not
  // converted to the encoding of its neighbour.
  QTest::newRow("typed: a new name stays UTF-8")
      << std::vector<std::string>{name} << std::string("過去ログ.txt")
      << std::string("過去ログ.txt");
}

// The files are created first because BytesOfDialogPath has to look at what is on the disk to tell
// which bytes were meant.
void WindowFilesTest::dialogPathBackToBytes() {
  QFETCH(std::vector<std::string>, files);
  QFETCH(std::string, chosen);
  QFETCH(std::string, bytes);

  TempDir dir;
  const std::string root = dir.Path().string();
  for (const std::string& file : files) {
    const std::string path = root + "/" + file;
    const std::size_t slash = path.rfind('/');
    ::mkdir(path.substr(0, slash).c_str(), 0700);
    // The parent folder was made just before; for a file directly under the root it exists already
    // and that mkdir fails without harm. Only one level is created, so a row may use one subfolder
    // at most.
    WriteFile(path, "log");
  }
  // Plays the part of Qt's dialog, which passes names on as decoded text. Bytes that are not UTF-8
  // are already lost at this point.
  const QString asQtReadsIt = QFile::decodeName(QByteArray::fromStdString(root + "/" + chosen));
  QCOMPARE(quorvel::app::BytesOfDialogPath(asQtReadsIt), root + "/" + bytes);
}

// Provides main with a QApplication, which the widgets need. The generated moc code is included
// after it because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(WindowFilesTest)
#include "window_files_test.moc"
