// The window at start for stored settings, and the settings file it writes on close.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QGroupBox>
#include <QLineEdit>
#include <QStatusBar>
#include <QTest>
#include <sys/file.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "app/file_selection.h"
#include "app/message_boxes.h"
#include "app/radio_group.h"
#include "window/window_fixture.h"

using quorvel::test::ReadFile;
using quorvel::test::WindowUnderTest;
using quorvel::test::WriteFile;

namespace {

// The address box has one caption for security and another for every other type; the ampersand
// marks the shortcut letter.
const QString kAdd = QStringLiteral("発言者のアドレスを付加する(&M)");
const QString kKeep = QStringLiteral("発言者のアドレスは除去しない(&M)");
// The two status texts of the security type. Which one shows depends on the address box: checked,
// the addresses are kept; unchecked, they are removed as well.
const QString kRemoveKeeping = QStringLiteral("生ログのまま、パスワード、ＩＰアドレスを除去します");
const QString kRemoveAll = QStringLiteral(
    "生ログのまま、パスワード、ＩＰアドレス、発言者のアドレス（URL, E-Mail）を除去します");

// The file a first close writes, with the boxes as they start.
const std::string kFirstStartFile =
    "[Common]\r\nEditSrc=\r\nEditDst=\r\nEditExt=txt\r\nEditID=NIF00123\r\nEditTotal=\r\n"
    "Program=\r\nLogType=0\r\nOpenOutput=1\r\nAddURL=1\r\nAdjustTitle=0\r\n\r\n";

// The caller ends each line with CR LF itself, so a row can also pass lines with odd endings or
// blanks.
std::string Common(const std::string& lines) { return "[Common]\r\n" + lines; }

// A window on a settings file that cannot be read: the error boxes of the start and of the
// first close are answered.
class UnreadableSettingsWindow {
 public:
  // Closing a window must not end the application, since more rows and slots follow in the same
  // process.
  UnreadableSettingsWindow() {
    boxes.Answer("OK");
    boxes.Answer("OK");
    QApplication::setQuitOnLastWindowClosed(false);
  }
  // Kept apart from the constructor so that a test can first set up what the start is to meet. The
  // form reads its settings as it starts and may show a box at once, which is why the answers are
  // queued before this.
  quorvel::app::TFormMain& Open(const std::string& path) {
    form_ = std::make_unique<quorvel::app::TFormMain>(
        quorvel::app::FormServices{path, &dialog, &opener});
    form_->show();
    return *form_;
  }

  // These three stand before the form on purpose: members are destroyed in reverse order, so the
  // form goes first and never outlives the dialog and the opener it was given by address.
  quorvel::test::BoxAnswerer boxes;
  quorvel::test::AnsweringFileDialog dialog;
  quorvel::test::RecordingOpener opener;

 private:
  std::unique_ptr<quorvel::app::TFormMain> form_;
};

}  // namespace

class WindowSettingsTest : public QObject {
  Q_OBJECT

 private slots:
  void startState_data();
  void startState();
  void fileTextOut_data();
  void fileTextOut();
  void firstStartFocusAndBoxes();
  void valuesReadWhole();
  void longTextsShownWholeFromStart_data();
  void longTextsShownWholeFromStart();
  void unreadableFileAtStartAndClose();
  void unwritableFileKeepsWindowOpen();
  void valueWithLineBreakCannotAddLines();
  void codePageKeyIsReadNotWritten();
  void outputEncodingKept_data();
  void outputEncodingKept();
  void shiftJisFileOfAnOlderVersion();
  void settingsThatAreNoRegularFile_data();
  void settingsThatAreNoRegularFile();
};

void WindowSettingsTest::startState_data() {
  QTest::addColumn<QString>("file");  // "-" for no settings file
  QTest::addColumn<int>("type");
  QTest::addColumn<bool>("nifEnabled");
  QTest::addColumn<QString>("addressCaption");
  QTest::addColumn<QString>("status");
  QTest::addColumn<bool>("open");
  QTest::addColumn<bool>("address");
  QTest::addColumn<bool>("adjust");

  // Takes the values in the order of the columns and turns the file text into a QString, so that
  // the rows below stay short.
  auto row = [](const char* name, std::string file, int type, bool nif, QString caption,
                QString status, bool open, bool address, bool adjust) {
    QTest::newRow(name) << QString::fromStdString(file) << type << nif << caption << status
                        << open << address << adjust;
  };
  // With no file the window shows the form's own values; in the rows below, these also stand in
  // for every key that is missing or cannot be read.
  row("no file", "-", 0, false, kAdd, "", true, true, false);
  row("security, address on", Common("LogType=2\r\nAddURL=1\r\n"), 2, false, kKeep,
      kRemoveKeeping, true, true, false);
  row("security, address off", Common("LogType=2\r\nAddURL=0\r\n"), 2, false, kKeep, kRemoveAll,
      true, false, false);
  row("nifty", Common("LogType=1\r\n"), 1, true, kAdd, "", true, true, false);
  // The rows fit a remainder by three that keeps its sign: 4 gives 1, -3 gives 0 and -2 stays -2,
  // and a negative result selects nothing.
  row("LogType 4 is nifty", Common("LogType=4\r\n"), 1, true, kAdd, "", true, true, false);
  row("LogType -1 selects nothing", Common("LogType=-1\r\nAddURL=0\r\n"), -1, false, kAdd, "",
      true, false, false);
  row("LogType -2 selects nothing", Common("LogType=-2\r\n"), -1, false, kAdd, "", true, true,
      false);
  row("LogType -3 is mail", Common("LogType=-3\r\n"), 0, false, kAdd, "", true, true, false);
  // Hexadecimal is read as a number.
  row("LogType 0x2 is security", Common("LogType=0x2\r\n"), 2, false, kKeep, kRemoveKeeping,
      true, true, false);
  // Text that is no number gives the default, type 0, not an empty selection.
  row("LogType abc is mail", Common("LogType=abc\r\n"), 0, false, kAdd, "", true, true, false);
  // A blank after the digits spoils the number, while the blank before them in the row below does
  // not.
  row("LogType '1 ' is no number", Common("LogType=1 \r\n"), 0, false, kAdd, "", true, true,
      false);
  row("LogType ' 1' is nifty", Common("LogType= 1\r\n"), 1, true, kAdd, "", true, true, false);
  // Switches are read as numbers as well, so the word "false" is not understood and the default
  // stays, which is on.
  row("OpenOutput false is the default", Common("OpenOutput=false\r\n"), 0, false, kAdd, "", true,
      true, false);
  row("OpenOutput 0", Common("OpenOutput=0\r\n"), 0, false, kAdd, "", false, true, false);
  row("OpenOutput empty is the default", Common("OpenOutput=\r\n"), 0, false, kAdd, "", true, true,
      false);
  // The default of this switch is off, so "yes" leaves it off.
  row("AdjustTitle yes is the default", Common("AdjustTitle=yes\r\n"), 0, false, kAdd, "", true,
      true, false);
  // Any number other than 0 turns a switch on, a negative one included.
  row("AdjustTitle -1 is on", Common("AdjustTitle=-1\r\n"), 0, false, kAdd, "", true, true, true);
  // The names of the section and of its keys match whatever their case.
  row("header in lower case", "[common]\r\nlogtype=2\r\naddurl=0\r\n", 2, false, kKeep,
      kRemoveAll, true, false, false);
  // The header has to end with its bracket. Without a header the LogType line belongs to no
  // section and is not found.
  row("blank after ] is no header", "[Common] \r\nLogType=2\r\n", 0, false, kAdd, "", true, true,
      false);
  // The blank becomes part of the name, and "LogType " is another key.
  row("blank before = is no key", Common("LogType =2\r\n"), 0, false, kAdd, "", true, true, false);
}

void WindowSettingsTest::startState() {
  QFETCH(QString, file);
  QFETCH(int, type);
  QFETCH(bool, nifEnabled);
  QFETCH(QString, addressCaption);
  QFETCH(QString, status);
  QFETCH(bool, open);
  QFETCH(bool, address);
  QFETCH(bool, adjust);

  // No value means that there is no file at all, which is not the same as a file without text.
  std::optional<std::string> text;
  if (file != "-") text = file.toStdString();
  WindowUnderTest window(text);
  QCOMPARE(window->RadioGroupType->ItemIndex(), type);
  QCOMPARE(window->GroupBoxNif->isEnabled(), nifEnabled);
  // The ID box is disabled through its group, so the two must agree.
  QCOMPARE(window->EditID->isEnabled(), nifEnabled);
  QCOMPARE(window->CheckBoxAddress->text(), addressCaption);
  QCOMPARE(window->StatusText(), status);
  QCOMPARE(window->CheckBoxOpen->isChecked(), open);
  // The program box follows the open switch, while the button beside it stays usable in every row.
  QCOMPARE(window->EditEditor->isEnabled(), open);
  QVERIFY(window->ButtonEditor->isEnabled());
  QCOMPARE(window->CheckBoxAddress->isChecked(), address);
  QCOMPARE(window->CheckBoxAdjustTitle->isChecked(), adjust);
  // A value that cannot be read is passed over in silence; no row shows a box.
  QCOMPARE(window.boxes.Seen().size(), std::size_t{0});
}

void WindowSettingsTest::fileTextOut_data() {
  // The file as the window finds it. Nothing is touched before the close, so the other column
  // follows from the stored text and the form's defaults alone.
  QTest::addColumn<QString>("before");  // "-" for no file
  QTest::addColumn<QString>("after");

  auto row = [](const char* name, const std::string& before, const std::string& after) {
    QTest::newRow(name) << QString::fromStdString(before) << QString::fromStdString(after);
  };
  row("no file", "-", kFirstStartFile);
  // The key takes the program's own spelling but the header keeps the file's. Keys that are
  // missing come after the ones already there, in the order of a first start's file.
  row("key in lower case replaced in its place",
      "[common]\r\neditsrc=a.log\r\nOther=1\r\n",
      "[common]\r\nEditSrc=a.log\r\nOther=1\r\nEditDst=\r\nEditExt=txt\r\nEditID=NIF00123\r\n"
      "EditTotal=\r\nProgram=\r\nLogType=0\r\nOpenOutput=1\r\nAddURL=1\r\nAdjustTitle=0\r\n\r\n");
  // "EditExt " is not the program's key, so its line is kept like a stranger's and the real
  // EditExt is added with its default.
  row("blank before = stays, own line added at the end",
      "[Common]\r\nEditExt =log\r\n",
      "[Common]\r\nEditExt =log\r\nEditSrc=\r\nEditDst=\r\nEditExt=txt\r\nEditID=NIF00123\r\n"
      "EditTotal=\r\nProgram=\r\nLogType=0\r\nOpenOutput=1\r\nAddURL=1\r\nAdjustTitle=0\r\n\r\n");
  // With the blank after its bracket the first line is no header, so it and EditSrc=x stand before
  // any section and are dropped. [Other] is then the first section, and a complete [Common]
  // follows it.
  row("no header: a new section after all others",
      "[Common] \r\nEditSrc=x\r\n[Other]\r\nk=v\r\n",
      "[Other]\r\nk=v\r\n\r\n" + kFirstStartFile);
  // Each section is written with one empty line after it, whatever the gaps were before. A line
  // without an equals sign inside a section is kept, a comment is not.
  row("other sections and keys survive; comments, empty lines and lines before the first header "
      "do not",
      "stray\r\n; note\r\n[Before]\r\n\r\na=1\r\n;c\r\n[Common]\r\nX=1\r\nEditExt=dat\r\n"
      "noequals\r\n[After]\r\nb=2\r\n",
      "[Before]\r\na=1\r\n\r\n[Common]\r\nX=1\r\nEditExt=dat\r\nnoequals\r\nEditSrc=\r\n"
      "EditDst=\r\nEditID=NIF00123\r\nEditTotal=\r\nProgram=\r\nLogType=0\r\nOpenOutput=1\r\n"
      "AddURL=1\r\nAdjustTitle=0\r\n\r\n[After]\r\nb=2\r\n\r\n");
  // An empty value is still a value; the default txt is used only where the key is missing.
  row("empty extension stays empty", "[Common]\r\nEditExt=\r\n",
      "[Common]\r\nEditExt=\r\nEditSrc=\r\nEditDst=\r\nEditID=NIF00123\r\nEditTotal=\r\n"
      "Program=\r\nLogType=0\r\nOpenOutput=1\r\nAddURL=1\r\nAdjustTitle=0\r\n\r\n");
  // The stored -4 selects nothing, and what is written back is the selection, not the number that
  // was read.
  row("no item selected writes -1", "[Common]\r\nLogType=-4\r\n",
      "[Common]\r\nLogType=-1\r\nEditSrc=\r\nEditDst=\r\nEditExt=txt\r\nEditID=NIF00123\r\n"
      "EditTotal=\r\nProgram=\r\nOpenOutput=1\r\nAddURL=1\r\nAdjustTitle=0\r\n\r\n");
  row("lone CR and LF line breaks, written with CR LF", "[Common]\rEditSrc=a\nEditDst=b\r\n",
      "[Common]\r\nEditSrc=a\r\nEditDst=b\r\nEditExt=txt\r\nEditID=NIF00123\r\nEditTotal=\r\n"
      "Program=\r\nLogType=0\r\nOpenOutput=1\r\nAddURL=1\r\nAdjustTitle=0\r\n\r\n");
  // Missing keys go into the first section, and the second is written back with its own spelling
  // and its own EditSrc.
  row("duplicated sections: the first is used, all are written",
      "[Common]\r\nEditSrc=1\r\n[common]\r\nEditSrc=2\r\n",
      "[Common]\r\nEditSrc=1\r\nEditDst=\r\nEditExt=txt\r\nEditID=NIF00123\r\nEditTotal=\r\n"
      "Program=\r\nLogType=0\r\nOpenOutput=1\r\nAddURL=1\r\nAdjustTitle=0\r\n\r\n"
      "[common]\r\nEditSrc=2\r\n\r\n");
  row("Japanese text kept as UTF-8", Common("EditSrc=/ログ/掲示板.log\r\n"),
      Common("EditSrc=/ログ/掲示板.log\r\nEditDst=\r\nEditExt=txt\r\nEditID=NIF00123\r\n"
             "EditTotal=\r\nProgram=\r\nLogType=0\r\nOpenOutput=1\r\nAddURL=1\r\n"
             "AdjustTitle=0\r\n\r\n"));
}

void WindowSettingsTest::fileTextOut() {
  QFETCH(QString, before);
  QFETCH(QString, after);
  std::optional<std::string> text;
  if (before != "-") text = before.toStdString();
  WindowUnderTest window(text);
  QVERIFY(window.Close());
  QCOMPARE(QString::fromStdString(ReadFile(window.SettingsPath())), after);
}

void WindowSettingsTest::firstStartFocusAndBoxes() {
  WindowUnderTest window;
  QCOMPARE(window->EditExt->text(), QStringLiteral("txt"));
  QCOMPARE(window->EditID->text(), QStringLiteral("NIF00123"));
  QVERIFY(window->EditSrc->text().isEmpty());
  QVERIFY(window->EditDst->text().isEmpty());
  QVERIFY(window->EditTotal->text().isEmpty());
  QVERIFY(window->EditEditor->text().isEmpty());
  // The cursor waits in the source box, so the user can type a path without a click.
  QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(window->EditSrc));
  // Starting alone writes nothing; the file appears with the first close.
  QVERIFY(!QFile::exists(QString::fromStdString(window.SettingsPath())));

  // The boxes' texts as the user left them are what the close writes.
  QTest::keyClicks(window->EditSrc, "/logs/a.log");
  QVERIFY(window.Close());
  QVERIFY(ReadFile(window.SettingsPath()).starts_with("[Common]\r\nEditSrc=/logs/a.log\r\n"));
}

void WindowSettingsTest::valuesReadWhole() {
  // Only the first equals sign parts the key from the value, so the one inside the path belongs to
  // the path. The doubled backslashes are the C++ spelling of single ones.
  WindowUnderTest window(Common("Program=C:\\a=b\\edit.exe\r\nEditExt=html\r\nEditID=ABCDEFGHIJ\r\n"
                                "EditTotal= 12\r\n"));
  QCOMPARE(window->EditEditor->text(), QStringLiteral("C:\\a=b\\edit.exe"));
  // Texts longer than the boxes' limits are kept as stored; the limits hold for typing.
  QCOMPARE(window->EditExt->text(), QStringLiteral("html"));
  QCOMPARE(window->EditID->text(), QStringLiteral("ABCDEFGHIJ"));
  // Blanks before a text value are kept; for a number they are only skipped.
  QCOMPARE(window->EditTotal->text(), QStringLiteral(" 12"));
}

void WindowSettingsTest::longTextsShownWholeFromStart_data() {
  QTest::addColumn<QString>("key");
  QTest::addColumn<QString>("box");
  QTest::addColumn<QString>("value");

  // One long path for three rows, far wider than any box.
  const QString path = "/home/user/" + QString(99989, u'a') + ".log";  // 100,000 characters
  // Key and box have separate columns because they differ for the program, whose key is Program
  // and whose box is EditEditor.
  QTest::newRow("extension: 8 in a box of 3") << "EditExt" << "EditExt" << "markdown";
  QTest::newRow("ID: 12 in a box of 8") << "EditID" << "EditID" << "ABCDEFGHIJKL";
  QTest::newRow("total: 12 in a box of 5") << "EditTotal" << "EditTotal" << "123456789012";
  QTest::newRow("source: 100,000") << "EditSrc" << "EditSrc" << path;
  QTest::newRow("destination: 100,000") << "EditDst" << "EditDst" << path;
  QTest::newRow("program: 100,000") << "Program" << "EditEditor" << path;
  QTest::newRow("ID: 100,000") << "EditID" << "EditID" << QString(100000, u'N');
  QTest::newRow("a Japanese path wider than the box")
      << "EditSrc" << "EditSrc"
      << "/ログ/掲示板の過去ログ/二〇〇一年から二〇〇五年までの雑談掲示板/会議室の記録と発言の一覧.log";
}

void WindowSettingsTest::longTextsShownWholeFromStart() {
  QFETCH(QString, key);
  QFETCH(QString, box);
  QFETCH(QString, value);
  WindowUnderTest window(Common((key + "=" + value + "\r\n").toStdString()));
  // Found by its object name; an unknown name gives null, which the next line catches before it is
  // used.
  auto* edit = window->findChild<QLineEdit*>(box);
  QVERIFY(edit);
  QCOMPARE(edit->text(), value);
  // Shown from its first character: the cursor at the start, and drawn at the box's left.
  QCOMPARE(edit->cursorPosition(), 0);
  (void)edit->grab();  // a box works out what part of its text it shows as it is drawn
  // If the text fitted, its first character would be at the left wherever the cursor stood, and
  // the check after this would prove nothing.
  QVERIFY2(edit->fontMetrics().horizontalAdvance(value) > edit->width(), "the text fits the box");
  // The point lies just inside the left edge at half height, and the character under it must be
  // the first one.
  QCOMPARE(edit->cursorPositionAt(QPoint(4, edit->height() / 2)), 0);
  // Saved as it was read.
  QVERIFY(window.Close());
  // The line breaks on both sides make it match a whole line, so neither a longer key nor a value
  // cut short can pass.
  const std::string line = "\r\n" + (key + "=" + value).toStdString() + "\r\n";
  QVERIFY(ReadFile(window.SettingsPath()).find(line) != std::string::npos);
}

void WindowSettingsTest::unreadableFileAtStartAndClose() {
  quorvel::test::TempDir dir;
  const std::string path = dir.File("quorvel.ini");
  WriteFile(path, Common("LogType=2\r\n"));
  // Another program holds the file open for writing.
  int holder = ::open(path.c_str(), O_RDWR);
  QVERIFY(holder >= 0);
  QCOMPARE(::flock(holder, LOCK_EX | LOCK_NB), 0);

  UnreadableSettingsWindow window;
  quorvel::test::BoxAnswerer& boxes = window.boxes;
  // Post times need the time zone's bias even when the settings cannot be read.
  quorvel::app::TFormMain& form = window.Open(path);
  QCOMPARE(form.RunTimeZoneBias(), -540);
  QCOMPARE(boxes.Seen().size(), std::size_t{1});
  const QString expected = QStringLiteral("ファイル %1 は開けません.").arg(QString::fromStdString(path));
  QCOMPARE(boxes.Seen()[0].text, expected);
  QCOMPARE(boxes.Seen()[0].title, quorvel::app::ApplicationTitle());
  QCOMPARE(boxes.Seen()[0].icon, QMessageBox::Critical);
  QCOMPARE(boxes.Seen()[0].buttons, QStringList{"OK"});
  // The form values, not the stored type.
  QCOMPARE(form.RadioGroupType->ItemIndex(), 0);

  // Closing meets the same error; the window stays open.
  QVERIFY(!form.close());
  QVERIFY(form.isVisible());
  QCOMPARE(boxes.Seen().size(), std::size_t{2});
  QCOMPARE(boxes.Seen()[1].text, expected);
  QCOMPARE(ReadFile(path), Common("LogType=2\r\n"));

  // Once the other program lets go, the next close writes.
  ::close(holder);
  QVERIFY(form.close());
  QVERIFY(ReadFile(path).starts_with("[Common]\r\nLogType=0\r\n"));
  QCOMPARE(boxes.Unexpected(), 0);
}

void WindowSettingsTest::unwritableFileKeepsWindowOpen() {
  // Starts before the folder exists, so the start meets no error and the one box seen later is the
  // close's.
  WindowUnderTest window;
  // A folder where the file should be cannot be read as settings nor written.
  QVERIFY(QDir().mkpath(QString::fromStdString(window.SettingsPath())));
  window.boxes.Answer("OK");
  QVERIFY(!window.Close());
  QVERIFY(window->isVisible());
  QCOMPARE(window.boxes.Seen().size(), std::size_t{1});
  // The message is about creating the file, not about opening it as in the tests where the start
  // fails.
  QCOMPARE(window.boxes.Seen()[0].text,
           QStringLiteral("ファイル %1 を作成できません.")
               .arg(QString::fromStdString(window.SettingsPath())));
  QCOMPARE(window.boxes.Unexpected(), 0);
}

void WindowSettingsTest::valueWithLineBreakCannotAddLines() {
  WindowUnderTest window;
  // A path pasted with a line break in it.
  window->EditSrc->setText(QStringLiteral("/logs/a.log\nLogType=2"));
  QVERIFY(window.Close());
  const std::string written = ReadFile(window.SettingsPath());
  // The value ends at the line break: the path is kept, the rest is dropped, and the next line is
  // the next key.
  QVERIFY(written.starts_with("[Common]\r\nEditSrc=/logs/a.log\r\nEditDst=\r\n"));
  // The type is still written, but as LogType=0, so the pasted text has set nothing.
  QVERIFY(written.find("LogType=2") == std::string::npos);
}

void WindowSettingsTest::codePageKeyIsReadNotWritten() {
  // There is no widget for this key; the window is asked for its code page instead.
  WindowUnderTest window(Common("CodePage=euc-jp\r\n"));
  QCOMPARE(window->LogCodePage().Id(), quorvel::CodePageId::EucJp);
  QVERIFY(window.Close());
  // Kept where it was, as any other key of the section.
  QVERIFY(ReadFile(window.SettingsPath()).starts_with("[Common]\r\nCodePage=euc-jp\r\nEditSrc="));
}

void WindowSettingsTest::outputEncodingKept_data() {
  QTest::addColumn<QString>("stored");   // the key's line, "" for none
  QTest::addColumn<int>("shown");        // the item at start; 0 is the log's own
  QTest::addColumn<int>("chosen");       // the item the user picks
  QTest::addColumn<QString>("written");  // the key's line after the close, "" for none

  QTest::newRow("none: the log's own, and the ten keys alone") << "" << 0 << 0 << "";
  QTest::newRow("none; UTF-8 chosen") << "" << 0 << 1 << "OutputEncoding=utf-8";
  QTest::newRow("utf-8 read; EUC-JP chosen") << "OutputEncoding=utf-8" << 1 << 2
                                              << "OutputEncoding=euc-jp";
  QTest::newRow("euc-jp read; Shift-JIS chosen") << "OutputEncoding=euc-jp" << 2 << 3
                                                  << "OutputEncoding=cp932";
  QTest::newRow("cp932 read; the log's own chosen: the key goes") << "OutputEncoding=cp932" << 3
                                                                   << 0 << "";
  QTest::newRow("another spelling, in lower case: written by its name in its place")
      << "outputencoding=Shift_JIS" << 3 << 3 << "OutputEncoding=cp932";
  QTest::newRow("unknown: the log's own") << "OutputEncoding=latin1" << 0 << 0 << "";
}

void WindowSettingsTest::outputEncodingKept() {
  QFETCH(QString, stored);
  QFETCH(int, shown);
  QFETCH(int, chosen);
  QFETCH(QString, written);

  const std::string before = stored.isEmpty() ? "" : stored.toStdString() + "\r\n";
  WindowUnderTest window(Common("EditSrc=a.log\r\n" + before));
  QCOMPARE(window->ComboBoxEncoding->currentIndex(), shown);
  quorvel::test::ChooseOutputEncoding(window, chosen);
  QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(window->ComboBoxEncoding));
  QCOMPARE(window->ComboBoxEncoding->currentIndex(), chosen);
  QVERIFY(window.Close());

  // The ten keys as they always are, and the choice after them or where its line stood.
  const std::string file = ReadFile(window.SettingsPath());
  const std::string tenKeys =
      "EditSrc=a.log\r\nEditDst=\r\nEditExt=txt\r\nEditID=NIF00123\r\nEditTotal=\r\n"
      "Program=\r\nLogType=0\r\nOpenOutput=1\r\nAddURL=1\r\nAdjustTitle=0\r\n";
  if (written.isEmpty()) {
    QCOMPARE(file, Common(tenKeys + "\r\n"));
  } else if (stored.isEmpty()) {
    QCOMPARE(file, Common(tenKeys + written.toStdString() + "\r\n\r\n"));
  } else {
    QCOMPARE(file, Common("EditSrc=a.log\r\n" + written.toStdString() + "\r\n" +
                          tenKeys.substr(std::string("EditSrc=a.log\r\n").size()) + "\r\n"));
  }
  // Read back at the next start.
  WindowUnderTest again(file);
  QCOMPARE(again->ComboBoxEncoding->currentIndex(), chosen);
}

void WindowSettingsTest::shiftJisFileOfAnOlderVersion() {
  using quorvel::test::Sjis;
  // The whole file is Shift-JIS, with the other key and the other section. The extension is a
  // character whose second byte in Shift-JIS is 5C, the backslash, so reading it byte by byte
  // could go wrong.
  const std::string oldFile =
      Sjis("[Common]\r\nEditSrc=/logs/過去ログ.dat\r\nEditExt=表\r\nEditID=ＮＩＦ\r\n"
           "Program=/usr/bin/ビューア\r\n他のキー=そのまま\r\nLogType=1\r\n"
           "[別のツール]\r\n名前=表示\r\n");
  // The UTF-8 bytes of U+2068 and U+2069, the marks put round a name whose bytes are Shift-JIS and
  // not UTF-8.
  const std::string open = "\xE2\x81\xA8", close = "\xE2\x81\xA9";
  // The program's values in UTF-8, paths with their names that are not UTF-8 marked; the other
  // key and section byte for byte.
  const std::string written =
      "[Common]\r\nEditSrc=/logs/" + open + "過去ログ.dat" + close +
      "\r\nEditExt=表\r\nEditID=ＮＩＦ\r\nProgram=/usr/bin/" + open + "ビューア" + close +
      "\r\n" + Sjis("他のキー=そのまま") +
      "\r\nLogType=1\r\nEditDst=\r\nEditTotal=\r\nOpenOutput=1\r\nAddURL=1\r\nAdjustTitle=0\r\n"
      "\r\n" + Sjis("[別のツール]\r\n名前=表示") + "\r\n\r\n";

  // The second pass starts from what the first one wrote and must write the same again; otherwise
  // the marks or the encoding would change with every start and close.
  for (const std::string& file : {oldFile, written}) {
    WindowUnderTest window(file);
    // The marks are taken out before the comparison, so that it is about the name alone.
    QCOMPARE(window->EditSrc->text().remove(QChar(0x2068)).remove(QChar(0x2069)),
             QStringLiteral("/logs/過去ログ.dat"));
    // A path is the file system's bytes: the old version's Shift-JIS name names the file.
    QCOMPARE(quorvel::app::PathBytes(window->EditSrc->text()), Sjis("/logs/過去ログ.dat"));
    QCOMPARE(quorvel::app::PathBytes(window->EditEditor->text()), Sjis("/usr/bin/ビューア"));
    QCOMPARE(window->EditExt->text(), QStringLiteral("表"));
    QCOMPARE(window->EditID->text(), QStringLiteral("ＮＩＦ"));
    QCOMPARE(window->RadioGroupType->ItemIndex(), 1);
    QVERIFY(window.Close());
    QCOMPARE(ReadFile(window.SettingsPath()), written);
  }
}

void WindowSettingsTest::settingsThatAreNoRegularFile_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("message");  // %1: the settings path
  const QString cannotOpen = QStringLiteral("ファイル %1 は開けません.");
  // Opening a pipe for reading normally waits until someone opens it for writing, and here nobody
  // does.
  QTest::newRow("a named pipe: the start does not wait") << "pipe" << cannotOpen;
  // /dev/zero never ends, so reading to the end of the file would not come back.
  QTest::newRow("a link to /dev/zero: not read for good") << "zero" << cannotOpen;
  QTest::newRow("over 16 MB") << "large"
                              << QStringLiteral("設定ファイル %1 は 16 MB を超えているため読めません.");
}

void WindowSettingsTest::settingsThatAreNoRegularFile() {
  QFETCH(QString, kind);
  QFETCH(QString, message);

  quorvel::test::TempDir dir;
  const std::string path = dir.File("quorvel.ini");
  if (kind == "pipe") QCOMPARE(::mkfifo(path.c_str(), 0600), 0);
  if (kind == "zero") QCOMPARE(::symlink("/dev/zero", path.c_str()), 0);
  if (kind == "large") {
    WriteFile(path, Common("LogType=2\r\n"));
    // One byte over the limit: 16 << 20 is 16,777,216, and the file gets 16,777,217. Growing it
    // this way fills it with zeros, without writing 16 MB from the test.
    QCOMPARE(::truncate(path.c_str(), (16 << 20) + 1), 0);
  }

  UnreadableSettingsWindow window;
  quorvel::test::BoxAnswerer& boxes = window.boxes;
  quorvel::app::TFormMain& form = window.Open(path);
  const QString expected = message.arg(QString::fromStdString(path));
  QCOMPARE(boxes.Seen().size(), std::size_t{1});
  QCOMPARE(boxes.Seen()[0].text, expected);
  QCOMPARE(boxes.Seen()[0].icon, QMessageBox::Critical);
  // The form values.
  QCOMPARE(form.RadioGroupType->ItemIndex(), 0);
  // The large file does begin with a good section, so the default values also show that it is
  // refused whole and not read up to the limit.
  QCOMPARE(form.EditExt->text(), QStringLiteral("txt"));

  // Closing reads it again and meets the same error; the window stays open, the thing in the
  // file's place untouched.
  QVERIFY(!form.close());
  QVERIFY(form.isVisible());
  QCOMPARE(boxes.Seen().size(), std::size_t{2});
  QCOMPARE(boxes.Seen()[1].text, expected);
  // lstat and not stat: for a link it describes the link itself and not /dev/zero behind it.
  struct stat info {};
  QCOMPARE(::lstat(path.c_str(), &info), 0);
  if (kind == "pipe") QVERIFY(S_ISFIFO(info.st_mode));
  if (kind == "zero") QVERIFY(S_ISLNK(info.st_mode));
  if (kind == "large") QCOMPARE(info.st_size, off_t{(16 << 20) + 1});
  QCOMPARE(boxes.Unexpected(), 0);

  // Put right, the next close writes the settings.
  QCOMPARE(::unlink(path.c_str()), 0);
  // With the path free again the close finds no old file and writes a first one from the form's
  // values.
  QVERIFY(form.close());
  QVERIFY(ReadFile(path).starts_with("[Common]\r\nEditSrc="));
}

QTEST_MAIN(WindowSettingsTest)
#include "window_settings_test.moc"
