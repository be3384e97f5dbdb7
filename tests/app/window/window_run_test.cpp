// Conversion runs started from the window: the boxes it shows, the log box, the status line,
// the focus after a failed check, and the files written, for every type.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QDir>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "app/message_boxes.h"
#include "app/radio_group.h"
#include "app/window_host.h"
#include "convert/conversion_run.h"
#include "platform/collation.h"
#include "platform/regional.h"
#include "cli/cli_run.h"
#include "window/window_fixture.h"

using quorvel::test::Joined;
using quorvel::test::LogText;
using quorvel::test::ReadFile;
using quorvel::test::Sjis;
using quorvel::test::WindowUnderTest;
using quorvel::test::WriteFile;

namespace {

// A post as the board writes it.
std::string Post(std::string_view number, std::string_view parent, std::string_view subject,
                 std::string_view email, std::string_view name, std::string_view body,
                 std::string_view time) {
  // Sixteen fields in all. The security test relies on that count: a separator inside one of these
  // arguments yields a seventeenth field, and a line break inside one splits the post into two
  // lines with too few.
  return Joined({number, parent, "", subject, email, "www.example.jp/", name, "#000000", body, time,
                 "secret", "192.0.2.1", "", "", "", ""});
}

// Posts 1, 1 again and 3: one duplicated and one missing number; a line that is no post.
std::string NumberingLog() {
  // The posts stand in the file as 1, 3, 1, so the duplicate and the gap show only once they are
  // compared in number order. The two posts numbered 1 share their parent too and first differ in
  // the subject, which is what decides their order in the output.
  return Sjis("掲示板ログ\r\n") +
         Post("1", "0", Sjis("はじめまして"), "taro@example.jp", Sjis("山田太郎"),
              Sjis("こんにちは。<br>よろしく。"), "1000000000") + "\r\n" +
         Post("3", "1", Sjis("Re: はじめまして"), "", Sjis("佐藤花子"),
              Sjis("ようこそ &amp; どうぞ"), "1000003600") + "\r\n" +
         Post("1", "0", "Again", "", "Taro", "Twice", "1000007200") + "\r\n";
}

// What the conversion engine writes for these options: the window must hand it the same.
std::string ReferenceOutput(quorvel::TConvertOptions options, const std::string& destination) {
  struct QuietHost : quorvel::RunHost {
    bool Confirm(std::string_view) override { return true; }
    void ShowError(std::string_view, quorvel::FocusTarget) override {}
    void ClearLog() override {}
    void AddLogEntry(std::string_view) override {}
    void SetStatus(std::string_view) override {}
    void ReportFailure(std::string_view) override {}
  } host;
  quorvel::test::RecordingOpener opener;
  options.DstFile = destination;
  options.OpenOutput = false;
  options.Separators = quorvel::CurrentSeparators();
  options.CollationLocale = quorvel::UserCollationLocale();
  options.TimeZoneBias = quorvel::TimeZoneBias();
  quorvel::ConvertRun(options, host, opener);
  return ReadFile(destination);
}

// Starts a run as a person does: the convert button clicked, the confirmation answered.
void ClickConvert(WindowUnderTest& window, const QString& answer = QStringLiteral("OK")) {
  // The answer has to be queued first: the click itself opens the confirmation and comes back only
  // when the run is over, so tests read the results straight after this call. A test that expects
  // a second box queues its answer before calling; both answers are then "OK", so it does not
  // matter which one meets which box.
  window.boxes.Answer(answer);
  QTest::mouseClick(window->ButtonExecute, Qt::LeftButton);
}

// Clears each box first, because typed keys add to the text already there. The paths go in as key
// events, so the boxes' own handling of typing takes part, which setText would pass by.
void TypePaths(WindowUnderTest& window, const std::string& source, const std::string& dest) {
  window->EditSrc->clear();
  QTest::keyClicks(window->EditSrc, QString::fromStdString(source));
  window->EditDst->clear();
  QTest::keyClicks(window->EditDst, QString::fromStdString(dest));
}

// What the end of a run adds to the log. Split at line feeds after a message line it gives an
// empty line, the end line and two empty strings, which is how the tests that compare lists spell
// it.
const QString kEnd = QStringLiteral("\n変換終了\n\n");

}  // namespace

class WindowRunTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { quorvel::test::UseJapanTime(); }
  void confirmationBox();
  void cancelTouchesNothing();
  void numberingMessagesInTheLogBox();
  void everyTypeWritesWhatTheEngineWrites_data();
  void everyTypeWritesWhatTheEngineWrites();
  void outputEncodingWritesWhatTheConverterWrites_data();
  void outputEncodingWritesWhatTheConverterWrites();
  void thousandsOfMessages();
  void securityNamesLinesThatMayKeepASecret();
  void emptySource();
  void pathChecks_data();
  void pathChecks();
  void unreadableSource();
  void destinationInMissingFolder();
  void badPostTime();
  void openingTheResult_data();
  void openingTheResult();
  void whatCouldNotBeOpenedIsLogged_data();
  void whatCouldNotBeOpenedIsLogged();
  void textTheLogCannotHold();
  void noInputAndNoCloseDuringRun();
  void statusLineShowsTheLatestLineIndex();
};

// The path boxes are still empty here, yet only the confirmation is seen: the paths are checked
// after it is accepted, and cancelling never gets that far.
void WindowRunTest::confirmationBox() {
  WindowUnderTest window;
  ClickConvert(window, QStringLiteral("キャンセル"));
  QCOMPARE(window.boxes.Seen().size(), std::size_t{1});
  const quorvel::test::SeenBox& box = window.boxes.Seen()[0];
  QCOMPARE(box.title, QStringLiteral("確認"));
  QCOMPARE(box.text, QStringLiteral("変換を開始しますか？"));
  QCOMPARE(box.icon, QMessageBox::Question);
  QCOMPARE(box.buttons, (QStringList{"OK", "キャンセル"}));
  QCOMPARE(box.defaultButton, QStringLiteral("OK"));
  QCOMPARE(box.escapeButton, QStringLiteral("キャンセル"));
}

void WindowRunTest::cancelTouchesNothing() {
  WindowUnderTest window;
  WriteFile(window.File("a.log"), NumberingLog());
  TypePaths(window, window.File("a.log"), window.File("a.txt"));
  window->Memo1->setPlainText(QStringLiteral("the previous run's log"));
  QTest::mouseClick(window->CheckBoxAddress, Qt::LeftButton);  // no status change with mail
  // Set after the click on the check box, so that whatever the click does to the status line
  // cannot be taken for the run's doing.
  window->StatusBar1->showMessage(QStringLiteral("before"));

  // The two ways of declining, the button and the Escape key. Both go through the same window, so
  // the second pass also shows that the first left it ready for another try.
  for (const QString& answer : {QStringLiteral("キャンセル"), QStringLiteral("<Escape>")}) {
    ClickConvert(window, answer);
    QCOMPARE(LogText(window.Form()), QStringLiteral("the previous run's log"));
    QCOMPARE(window->StatusText(), QStringLiteral("before"));
    QVERIFY(!QFile::exists(QString::fromStdString(window.File("a.txt"))));
  }
  QCOMPARE(window.boxes.Unexpected(), 0);
}

void WindowRunTest::numberingMessagesInTheLogBox() {
  WindowUnderTest window;
  const std::string source = window.File("board.log");
  const std::string dest = window.File("board.txt");
  WriteFile(source, NumberingLog());
  TypePaths(window, source, dest);
  // Opening is on in a window that starts without a settings file, so this one click turns it off.
  QTest::mouseClick(window->CheckBoxOpen, Qt::LeftButton);  // nothing opened
  ClickConvert(window);

  QCOMPARE(window.boxes.Seen().size(), std::size_t{1});
  // In number order the posts are 1, 1, 3: equal neighbours give the first message, the step from
  // 1 to 3 the second. Both paths go into one arg call, which fills the two places in a single
  // pass, so a percent sign in the first path cannot be taken for a place of the second.
  QCOMPARE(LogText(window.Form()),
           QStringLiteral("変換元: %1\n変換先: %2\n\n"
                          "  発言番号 00001 が重複しています\n"
                          "  発言番号 00001 と 00003 の間が欠落しています\n")
                   .arg(QString::fromStdString(source), QString::fromStdString(dest)) +
               kEnd);
  // A run that ends well leaves the status line empty.
  QCOMPARE(window->StatusText(), QString());
  QVERIFY(window.opener.calls.empty());
  // Equal numbers keep the order of their whole lines.
  QVERIFY(ReadFile(dest).starts_with("From: Taro\r\nSubject: Again\r\n"));
  // The other post numbered 1 is written as well: a duplicate is reported, not dropped.
  QVERIFY(ReadFile(dest).find(Sjis("From: 山田太郎\r\nSubject: はじめまして\r\n")) != std::string::npos);
}

void WindowRunTest::everyTypeWritesWhatTheEngineWrites_data() {
  // Lines for the [Common] section of the settings file. The other columns say the same choice
  // again in the engine's terms, so a row has to be changed in both halves.
  QTest::addColumn<QString>("settings");
  QTest::addColumn<int>("type");  // -1: no type
  QTest::addColumn<bool>("addURL");
  QTest::addColumn<bool>("adjustTitle");
  QTest::addColumn<QString>("forumID");
  QTest::addColumn<QString>("total");

  // Where the settings name no forum ID the column holds NIF00123, the text the box starts with,
  // because the window hands that over as it stands.
  QTest::newRow("mail with addresses") << "LogType=0\r\nAddURL=1\r\n" << 0 << true << false
                                       << "NIF00123" << "";
  QTest::newRow("mail without") << "LogType=0\r\nAddURL=0\r\n" << 0 << false << false
                                << "NIF00123" << "";
  // The ID has eight characters, as many as its box lets a user type.
  QTest::newRow("meeting room, ID, total, limits")
      << "LogType=1\r\nAddURL=1\r\nAdjustTitle=1\r\nEditID=NIFTEST9\r\nEditTotal=150\r\n" << 1
      << true << true << "NIFTEST9" << "150";
  QTest::newRow("meeting room, own numbers")
      << "LogType=1\r\nAddURL=0\r\nEditTotal=\r\n" << 1 << false << false << "NIF00123" << "";
  QTest::newRow("security, addresses kept") << "LogType=2\r\nAddURL=1\r\n" << 2 << true << false
                                            << "NIF00123" << "";
  QTest::newRow("security, addresses removed") << "LogType=2\r\nAddURL=0\r\n" << 2 << false
                                               << false << "NIF00123" << "";
  // No radio button is selected, and the run is expected to go through all the same.
  QTest::newRow("no type: the sorted log") << "LogType=-1\r\n" << -1 << false << false
                                           << "NIF00123" << "";
}

void WindowRunTest::everyTypeWritesWhatTheEngineWrites() {
  QFETCH(QString, settings);
  QFETCH(int, type);
  QFETCH(bool, addURL);
  QFETCH(bool, adjustTitle);
  QFETCH(QString, forumID);
  QFETCH(QString, total);

  WindowUnderTest window("[Common]\r\nOpenOutput=0\r\n" + settings.toStdString());
  const std::string source = window.File("board.log");
  // The small log brings the duplicate and the gap, the sample file the longer input; joined, they
  // make one source for every row.
  WriteFile(source, NumberingLog() + ReadFile(QUORVEL_SAMPLES "/board.log"));
  TypePaths(window, source, window.File("out.txt"));
  ClickConvert(window);
  // One box is the confirmation alone; a second would be an error, and the output compared below
  // would mean little.
  QCOMPARE(window.boxes.Seen().size(), std::size_t{1});
  QVERIFY(LogText(window.Form()).endsWith(kEnd));

  quorvel::TConvertOptions options;
  options.SrcFile = source;
  // With -1 the field keeps the value TConvertOptions gives it, which stands for no type. The
  // other numbers are the enum's values as well as the positions of the radio buttons.
  if (type >= 0) options.ConvertType = static_cast<quorvel::TConvertType>(type);
  options.AddURL = addURL;
  options.AdjustTitle = adjustTitle;
  options.ForumID = forumID.toStdString();
  options.Total = total.toStdString();
  const std::string expected = ReferenceOutput(options, window.File("reference.txt"));
  // Two empty files would compare equal, so an engine run that failed without a word has to be
  // caught here.
  QVERIFY(!expected.empty());
  QCOMPARE(ReadFile(window.File("out.txt")), expected);
}

void WindowRunTest::outputEncodingWritesWhatTheConverterWrites_data() {
  QTest::addColumn<QString>("settings");
  QTest::addColumn<int>("item");          // of the code-page box; 0: the log's own
  QTest::addColumn<QStringList>("batch");  // quorvel-convert's options for the same run

  const QStringList mail = {"-a"};
  QTest::newRow("mail, the log's own") << "LogType=0\r\n" << 0 << mail;
  QTest::newRow("mail, UTF-8") << "LogType=0\r\n" << 1 << (mail + QStringList{"--output-encoding", "utf-8"});
  QTest::newRow("mail, EUC-JP") << "LogType=0\r\n" << 2 << (mail + QStringList{"--output-encoding", "euc-jp"});
  QTest::newRow("mail, Shift-JIS named") << "LogType=0\r\n" << 3 << (mail + QStringList{"--output-encoding", "cp932"});
  QTest::newRow("meeting room with limits, UTF-8")
      << "LogType=1\r\nAdjustTitle=1\r\nEditTotal=150\r\n" << 1
      << QStringList{"-t", "nifty", "-a", "--adjust-title", "--total", "150", "--output-encoding", "utf-8"};
  QTest::newRow("meeting room, EUC-JP") << "LogType=1\r\nAddURL=0\r\n" << 2
                                        << QStringList{"-t", "nifty", "--output-encoding", "euc-jp"};
  QTest::newRow("security, UTF-8") << "LogType=2\r\nAddURL=0\r\n" << 1
                                   << QStringList{"-t", "security", "--output-encoding", "utf-8"};
  QTest::newRow("no type: the sorted log in EUC-JP") << "LogType=-1\r\n" << 2
                                                     << QStringList{"-t", "sorted", "--output-encoding", "euc-jp"};
}

void WindowRunTest::outputEncodingWritesWhatTheConverterWrites() {
  QFETCH(QString, settings);
  QFETCH(int, item);
  QFETCH(QStringList, batch);

  WindowUnderTest window("[Common]\r\nOpenOutput=0\r\n" + settings.toStdString());
  const std::string source = window.File("board.log");
  // Beside the sample's Japanese: NEC's and IBM's characters, half-width katakana, and a byte
  // that Shift-JIS does not read, which becomes "?" or U+FFFD.
  WriteFile(source, NumberingLog() + ReadFile(QUORVEL_SAMPLES "/board.log") +
                        Post("9", "0", Sjis("①ｶﾀｶﾅ"), "", Sjis("丸数字"),
                             Sjis("②と㈱と") + "\xFA\x40\x80", "1000009000") +
                        "\r\n");
  TypePaths(window, source, window.File("out.txt"));
  quorvel::test::ChooseOutputEncoding(window, item);
  ClickConvert(window);
  QCOMPARE(window.boxes.Seen().size(), std::size_t{1});

  std::vector<std::string> args;
  for (const QString& arg : batch) args.push_back(arg.toStdString());
  args.push_back(source);
  args.push_back(window.File("batch.txt"));
  const quorvel::test::CliResult converted = quorvel::test::RunConvert(window.Dir(), args);
  QCOMPARE(converted.status, 0);
  const std::string written = ReadFile(window.File("out.txt"));
  QVERIFY(!written.empty());
  QCOMPARE(written, ReadFile(window.File("batch.txt")));
  if (item == 1) QVERIFY(written.find("丸数字") != std::string::npos);

  // The characters it could not write are counted in the log box as quorvel-convert counts them.
  auto replacedLine = [](const QStringList& lines) {
    for (const QString& line : lines)
      if (line.startsWith(QStringLiteral("  変換できない文字"))) return line;
    return QString();
  };
  const QString replaced = replacedLine(LogText(window.Form()).split(u'\n'));
  QCOMPARE(replaced, replacedLine(QString::fromStdString(converted.out).split(u'\n')));
  QCOMPARE(replaced.isEmpty(), item == 0 || item == 3);
  QVERIFY(LogText(window.Form()).endsWith(kEnd));
}

void WindowRunTest::thousandsOfMessages() {
  // Every other number missing: a message for each gap, each on a line of its own.
  WindowUnderTest window("[Common]\r\nOpenOutput=0\r\n");
  std::string log;
  // The whole expected log, one element for each line; the empty string is the blank line after
  // the two paths.
  QStringList expected = {QStringLiteral("変換元: ") + QString::fromStdString(window.File("gaps.log")),
                          QStringLiteral("変換先: ") + QString::fromStdString(window.File("gaps.txt")),
                          QString()};
  // The numbers 1, 3, 5 up to 6001 make 3001 posts and 3000 gaps.
  for (int number = 1; number <= 6001; number += 2) {
    log += Post(std::to_string(number), "0", "S", "", "N", "B", "1000000000") + "\r\n";
    // The first post has nothing before it and so no gap. For number 3 the message names 00001 and
    // 00003, the posts on either side and not the missing 00002, each padded to five digits.
    if (number > 1)
      expected << QStringLiteral("  発言番号 %1 と %2 の間が欠落しています")
                      .arg(number - 2, 5, 10, QChar(u'0'))
                      .arg(number, 5, 10, QChar(u'0'));
  }
  expected << QString() << QStringLiteral("変換終了") << QString() << QString();
  WriteFile(window.File("gaps.log"), log);
  TypePaths(window, window.File("gaps.log"), window.File("gaps.txt"));
  ClickConvert(window);
  // Compared as lists, so that two messages run together on one line change the number of
  // elements, and a failure names the first line that differs instead of printing the whole log
  // twice.
  QCOMPARE(LogText(window.Form()).split(u'\n'), expected);
}

void WindowRunTest::securityNamesLinesThatMayKeepASecret() {
  // A post cut in two by a CR, a post with an extra field, a NUL, and 21 lines that are no post:
  // the log box names what quorvel-convert's log names, the first 20, then how many more.
  WindowUnderTest window("[Common]\r\nOpenOutput=0\r\nLogType=2\r\nAddURL=0\r\n");
  std::string log = Post("1", "0", "S", "", "N", "part1\rpart2", "1000000000") + "\r\n" +
                    Post("2", "0", "S", "", "a<>b", "B", "1000000000") + "\r\n" +
                    Post("3", "0", "S", "", "N", std::string("B\0B", 3), "1000000000") + "\r\n";
  for (int k = 0; k < 21; ++k) log += "title<>" + std::to_string(k) + "\r\n";
  WriteFile(window.File("board.log"), log);
  TypePaths(window, window.File("board.log"), window.File("clean.log"));
  ClickConvert(window);

  QStringList expected = {QStringLiteral("変換元: ") + QString::fromStdString(window.File("board.log")),
                          QStringLiteral("変換先: ") + QString::fromStdString(window.File("clean.log")),
                          QString(),
                          QStringLiteral("  4 行目に NUL 文字がありますが、その後ろも変換しています"),
                          QStringLiteral("  1 行目は発言ではないため、パスワードとＩＰアドレスを除去していません"),
                          QStringLiteral("  2 行目は発言ではないため、パスワードとＩＰアドレスを除去していません"),
                          QStringLiteral("  3 行目は項目が 16 個より多いため、パスワードとＩＰアドレスが残っているおそれがあります")};
  for (int line = 5; line <= 21; ++line)
    expected << QStringLiteral("  %1 行目は発言ではないため、パスワードとＩＰアドレスを除去していません").arg(line);
  expected << QStringLiteral("  ほかに 4 行、パスワードとＩＰアドレスが残っているおそれのある行があります")
           << QString() << QStringLiteral("変換終了") << QString() << QString();
  QCOMPARE(LogText(window.Form()).split(u'\n'), expected);
  QCOMPARE(window.boxes.Unexpected(), 0);
}

void WindowRunTest::emptySource() {
  WindowUnderTest window("[Common]\r\nOpenOutput=0\r\n");
  WriteFile(window.File("empty.log"), "");
  // Text from before, so that the last check tells a file that was emptied from one that was never
  // written.
  WriteFile(window.File("empty.txt"), "old text");
  TypePaths(window, window.File("empty.log"), window.File("empty.txt"));
  ClickConvert(window);
  // Without posts there is no message, and the end text follows the blank line after the paths
  // directly.
  QCOMPARE(LogText(window.Form()),
           QStringLiteral("変換元: %1\n変換先: %2\n\n")
                   .arg(QString::fromStdString(window.File("empty.log")),
                        QString::fromStdString(window.File("empty.txt"))) +
               kEnd);
  QCOMPARE(ReadFile(window.File("empty.txt")), std::string());
}

void WindowRunTest::pathChecks_data() {
  QTest::addColumn<QString>("source");  // names in the test's folder; "" leaves the box empty
  QTest::addColumn<QString>("dest");
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("focus");

  const QString noName = QStringLiteral("変換元ファイル名または変換先ファイル名が指定されていません");
  const QString same = QStringLiteral("変換元ファイル名と変換先ファイル名が同じです");
  const QString missing = QStringLiteral("変換元ファイルが存在しません");
  // The expected focus is where the cursor ends up. The test starts from the destination box, so
  // EditDst here means that the focus was left alone.
  QTest::newRow("empty source: focus stays") << "" << "b.txt" << noName << "EditDst";
  QTest::newRow("empty destination: focus stays") << "a.log" << "" << noName << "EditDst";
  QTest::newRow("same text") << "a.log" << "a.log" << same << "EditDst";
  // Only the text differs, so comparing the two strings would not be enough. The path leads
  // through the folder "sub", which the test has to create for it to name the file.
  QTest::newRow("same file by another name") << "a.log" << "sub/../a.log" << same << "EditDst";
  // The name exists but is a folder, which counts as no source file.
  QTest::newRow("folder as source") << "sub" << "b.txt" << missing << "EditSrc";
  QTest::newRow("missing source") << "none.log" << "b.txt" << missing << "EditSrc";
}

void WindowRunTest::pathChecks() {
  QFETCH(QString, source);
  QFETCH(QString, dest);
  QFETCH(QString, message);
  QFETCH(QString, focus);

  WindowUnderTest window;
  WriteFile(window.File("a.log"), NumberingLog());
  QVERIFY(QDir().mkpath(QString::fromStdString(window.File("sub"))));
  // An empty name must stay empty; joined to the folder it would give the folder's own path, and
  // the rows for an empty box would check something else.
  auto inDir = [&](const QString& name) {
    return name.isEmpty() ? QString() : QString::fromStdString(window.File(name.toStdString()));
  };
  window->EditSrc->setText(inDir(source));
  window->EditDst->setText(inDir(dest));
  // Marks in the log box and the status line: a check that fails must clear neither, since the run
  // has not begun yet.
  window->Memo1->setPlainText(QStringLiteral("kept"));
  window->StatusBar1->showMessage(QStringLiteral("kept"));

  // Started with Enter in the destination box, so that a focus left alone stays there.
  window->EditDst->setFocus();
  // One answer for the confirmation and one for the error box that follows it.
  window.boxes.Answer("OK");
  window.boxes.Answer("OK");
  // Return starts the run from within the box. The confirmation is box 0 and the error box 1, as
  // the paths are looked at only after the user has agreed.
  QTest::keyClick(window->EditDst, Qt::Key_Return);

  QCOMPARE(window.boxes.Seen().size(), std::size_t{2});
  const quorvel::test::SeenBox& box = window.boxes.Seen()[1];
  QCOMPARE(box.title, QStringLiteral("エラー"));
  QCOMPARE(box.icon, QMessageBox::Critical);
  QCOMPARE(box.text, message);
  QCOMPARE(box.buttons, QStringList{"OK"});
  // Once the box closes the focus comes back through the event loop, so the test waits for it
  // before asking which widget has it.
  QTRY_VERIFY(window->focusWidget());
  QCOMPARE(window->focusWidget()->objectName(), focus);
  QCOMPARE(LogText(window.Form()), QStringLiteral("kept"));
  QCOMPARE(window->StatusText(), QStringLiteral("kept"));
  QVERIFY(!QFile::exists(inDir("b.txt")));
  // The source must be whole afterwards, above all in the rows where the destination names the
  // same file and a run would have written over it.
  QCOMPARE(ReadFile(window.File("a.log")), NumberingLog());
}

void WindowRunTest::unreadableSource() {
  WindowUnderTest window;
  const std::string source = window.File("held.log");
  WriteFile(source, NumberingLog());
  WriteFile(window.File("held.txt"), "old");
  int holder = ::open(source.c_str(), O_RDWR);
  QVERIFY(holder >= 0);
  QCOMPARE(::flock(holder, LOCK_EX | LOCK_NB), 0);
  TypePaths(window, source, window.File("held.txt"));
  window.boxes.Answer("OK");
  ClickConvert(window);
  ::close(holder);

  // The cleanup ran first: nothing saved or opened, the end line; then the report.
  QCOMPARE(ReadFile(window.File("held.txt")), std::string("old"));
  QVERIFY(window.opener.calls.empty());
  QVERIFY(LogText(window.Form()).endsWith(QStringLiteral("\n\n") + kEnd));
  QCOMPARE(window->StatusText(), QString());
  QCOMPARE(window.boxes.Seen().size(), std::size_t{2});
  const quorvel::test::SeenBox& report = window.boxes.Seen()[1];
  QCOMPARE(report.text,
           QStringLiteral("ファイル %1 は開けません.").arg(QString::fromStdString(source)));
  QCOMPARE(report.title, quorvel::app::ApplicationTitle());
  QCOMPARE(report.icon, QMessageBox::Critical);
  QCOMPARE(report.buttons, QStringList{"OK"});
  QCOMPARE(ReadFile(source), NumberingLog());
}

void WindowRunTest::destinationInMissingFolder() {
  WindowUnderTest window;
  WriteFile(window.File("a.log"), NumberingLog());
  // Nothing creates the folder "missing", so the source can be read and only the save fails.
  const std::string dest = window.File("missing/a.txt");
  TypePaths(window, window.File("a.log"), dest);
  window.boxes.Answer("OK");
  ClickConvert(window);

  QCOMPARE(window.boxes.Seen().size(), std::size_t{2});
  QCOMPARE(window.boxes.Seen()[1].text,
           QStringLiteral("ファイル %1 を作成できません.").arg(QString::fromStdString(dest)));
  // The cleanup stopped at the save: no end line, nothing opened, the status line as the pass
  // left it.
  QVERIFY(!LogText(window.Form()).contains(QStringLiteral("変換終了")));
  QVERIFY(window.opener.calls.empty());
  // A run that reaches its end empties the status line, so text left here shows that it did not
  // get that far.
  QVERIFY(!window->StatusText().isEmpty());
}

void WindowRunTest::badPostTime() {
  WindowUnderTest window;  // the result is opened after a run that succeeds
  QVERIFY(window->CheckBoxOpen->isChecked());
  WriteFile(window.File("a.log"),
            Post("1", "0", "One", "", "Taro", "Hi", "1000000000") + "\r\n" +
                Post("2", "0", "Two", "", "Taro", "Hi", "soon") + "\r\n");
  WriteFile(window.File("a.txt"), "an earlier result\r\n");
  TypePaths(window, window.File("a.log"), window.File("a.txt"));
  window.boxes.Answer("OK");
  ClickConvert(window);
  QCOMPARE(window.boxes.Seen().size(), std::size_t{2});
  QCOMPARE(window.boxes.Seen()[1].text, QStringLiteral("'soon' は整数ではありません."));
  QVERIFY(LogText(window.Form()).endsWith(kEnd));
  // Neither the first post's block nor the failing one's raw line with its password: the
  // earlier result as it was, not opened, and nothing beside it.
  QCOMPARE(ReadFile(window.File("a.txt")), std::string("an earlier result\r\n"));
  QVERIFY(window.opener.calls.empty());
  std::vector<std::string> beside = quorvel::test::FolderEntries(window.Dir().Path());
  std::erase(beside, std::filesystem::path(window.SettingsPath()).filename().string());
  QCOMPARE(beside, (std::vector<std::string>{"a.log", "a.txt"}));
}

void WindowRunTest::openingTheResult_data() {
  QTest::addColumn<bool>("open");
  QTest::addColumn<QString>("program");  // "PROGRAM" is a file that exists
  QTest::addColumn<QString>("expected");

  // The expected text is the call as the recording opener notes it: the way of opening, then the
  // program if there is one, then the file. The words in capitals are replaced by real paths in
  // the test.
  QTest::newRow("program that exists") << true << "PROGRAM" << "program:PROGRAM DEST";
  QTest::newRow("no program: the associated one") << true << "" << "associated:DEST";
  QTest::newRow("program that does not exist") << true << "/no/such/editor" << "associated:DEST";
  // A folder exists too, so this row shows that being there is not enough to count as a program.
  QTest::newRow("program is a folder") << true << "FOLDER" << "associated:DEST";
  // An empty expectation stands for no call at all, even with a usable program in the box.
  QTest::newRow("not asked") << false << "PROGRAM" << "";
}

void WindowRunTest::openingTheResult() {
  QFETCH(bool, open);
  QFETCH(QString, program);
  QFETCH(QString, expected);

  WindowUnderTest window;
  const QString editor = QString::fromStdString(window.File("editor"));
  WriteFile(editor.toStdString(), "#!/bin/sh\n");
  const QString dest = QString::fromStdString(window.File("a.txt"));
  // Changes the fetched copies in place. A row without these words passes through unchanged, as
  // the empty program and the one that does not exist must.
  program.replace("PROGRAM", editor).replace("FOLDER", QString::fromStdString(window.Dir().Path()));
  expected.replace("PROGRAM", editor).replace("DEST", dest);

  WriteFile(window.File("a.log"), NumberingLog());
  TypePaths(window, window.File("a.log"), dest.toStdString());
  // Opening starts switched on. Switching it off disables the program box, but setText below still
  // fills it, so the last row has a program and must not use it.
  if (!open) QTest::mouseClick(window->CheckBoxOpen, Qt::LeftButton);
  window->EditEditor->setText(program);
  ClickConvert(window);

  // Comparing whole lists also catches a file that is opened twice.
  std::vector<std::string> calls;
  if (!expected.isEmpty()) calls.push_back(expected.toStdString());
  QCOMPARE(window.opener.calls, calls);
  QVERIFY(LogText(window.Form()).endsWith(kEnd));
  QCOMPARE(window->StatusText(), QString());
}

void WindowRunTest::whatCouldNotBeOpenedIsLogged_data() {
  QTest::addColumn<QString>("program");  // a name in the test's folder, or an absolute path
  QTest::addColumn<int>("desktopError");  // what the desktop's opener answers
  QTest::addColumn<QString>("opened");    // the opener's call; PROGRAM and DEST filled in
  QTest::addColumn<QString>("line");      // the log line before the end; %1: the system's reason
  QTest::addColumn<int>("reason");

  const QString instead =
      QStringLiteral("  プログラム PROGRAM は使えないため、デスクトップの関連付けでオープンします（%1）");
  const QString notStarted = QStringLiteral("  プログラム PROGRAM を起動できません（%1）");
  QTest::newRow("missing program: the desktop's instead")
      << "/no/such/editor" << 0 << "associated:DEST" << instead << ENOENT;
  QTest::newRow("folder: the desktop's instead") << "tools" << 0 << "associated:DEST" << instead
                                                  << EISDIR;
  QTest::newRow("file that may not be run") << "notes.txt" << 0 << "program:PROGRAM DEST"
                                            << notStarted << EACCES;
  QTest::newRow("script whose interpreter is missing")
      << "old-editor" << 0 << "program:PROGRAM DEST" << notStarted << ENOENT;
  QTest::newRow("no program, and the desktop's opener is missing")
      << "" << ENOENT << "associated:DEST"
      << QStringLiteral("  xdg-open を起動できないため、オープンできません（%1）") << ENOENT;
  QTest::newRow("no program: nothing to say") << "" << 0 << "associated:DEST" << "" << 0;
}

void WindowRunTest::whatCouldNotBeOpenedIsLogged() {
  QFETCH(QString, program);
  QFETCH(int, desktopError);
  QFETCH(QString, opened);
  QFETCH(QString, line);
  QFETCH(int, reason);

  WindowUnderTest window;
  WriteFile(window.File("notes.txt"), "#!/bin/sh\n");
  QCOMPARE(::chmod(window.File("notes.txt").c_str(), 0644), 0);
  WriteFile(window.File("old-editor"), "#!/no/such/interpreter\n");
  QCOMPARE(::chmod(window.File("old-editor").c_str(), 0755), 0);
  QVERIFY(QDir().mkpath(QString::fromStdString(window.File("tools"))));
  // The programs named are really started, and none of them can be; the desktop's is not.
  window.opener.startPrograms = true;
  window.opener.associatedError = desktopError;

  const QString source = QString::fromStdString(window.File("a.log"));
  const QString dest = QString::fromStdString(window.File("a.txt"));
  if (!program.isEmpty() && !program.startsWith(u'/'))
    program = QString::fromStdString(window.File(program.toStdString()));
  WriteFile(source.toStdString(), Post("1", "0", "S", "", "N", "B", "1000000000") + "\r\n");
  TypePaths(window, source.toStdString(), dest.toStdString());
  window->EditEditor->setText(program);
  ClickConvert(window);

  opened.replace("PROGRAM", program).replace("DEST", dest);
  QCOMPARE(window.opener.calls, std::vector<std::string>{opened.toStdString()});
  QString expected = QStringLiteral("変換元: %1\n変換先: %2\n\n").arg(source, dest);
  if (!line.isEmpty())
    expected += line.arg(QString::fromLocal8Bit(std::strerror(reason))).replace("PROGRAM", program) +
                "\n";
  QCOMPARE(LogText(window.Form()), expected + kEnd);
  // Nothing else of the run changes: the result is written, the status line cleared, no box.
  QVERIFY(ReadFile(dest.toStdString()).starts_with("From: N\r\n"));
  QCOMPARE(window->StatusText(), QString());
  QCOMPARE(window.boxes.Seen().size(), std::size_t{1});
}

void WindowRunTest::textTheLogCannotHold() {
  // Shift-JIS has no "€": the forum ID cannot be written into a meeting-room log.
  WindowUnderTest window("[Common]\r\nLogType=1\r\nEditID=NIF€1\r\n");
  WriteFile(window.File("a.log"), NumberingLog());
  TypePaths(window, window.File("a.log"), window.File("a.txt"));
  window.boxes.Answer("OK");
  ClickConvert(window);
  QCOMPARE(window.boxes.Seen().size(), std::size_t{2});
  QCOMPARE(window.boxes.Seen()[1].title, QStringLiteral("エラー"));
  QCOMPARE(window.boxes.Seen()[1].text,
           QStringLiteral("共通ＩＤにログの文字コードで書けない文字があります"));
  // The focus goes to the box whose text has to be changed.
  QCOMPARE(window->focusWidget(), static_cast<QWidget*>(window->EditID));
  // The ID is checked before the destination is created, so a refused run leaves no file behind.
  QVERIFY(!QFile::exists(QString::fromStdString(window.File("a.txt"))));

  // Other types do not write the forum ID, so it does not stop them.
  QTest::mouseClick(window->RadioGroupType->Item(0), Qt::LeftButton);
  // Only the confirmation has an answer queued this time, as no error is expected.
  ClickConvert(window);
  QVERIFY(QFile::exists(QString::fromStdString(window.File("a.txt"))));
}

void WindowRunTest::noInputAndNoCloseDuringRun() {
  WindowUnderTest window;
  WriteFile(window.File("a.log"), NumberingLog());
  TypePaths(window, window.File("a.log"), window.File("a.txt"));
  // Both start with the value that fails the test, so the checks also fail if the opener is never
  // called and the function below never runs.
  bool settingsWrittenDuringRun = true;
  bool closedDuringRun = true;
  // Inside the run's cleanup: the user types, clicks and asks the window to close.
  window.opener.during = [&] {
    QTest::keyClicks(window->EditDst, "typed");
    QTest::mouseClick(window->CheckBoxAddress, Qt::LeftButton);
    window->close();
    closedDuringRun = !window->isVisible();
    // The settings are written when the window closes, so a file here would mean that the close
    // had gone through in the middle of the run.
    settingsWrittenDuringRun = QFile::exists(QString::fromStdString(window.SettingsPath()));
  };
  const bool addressBefore = window->CheckBoxAddress->isChecked();
  ClickConvert(window);

  QVERIFY(!closedDuringRun);
  QVERIFY(!settingsWrittenDuringRun);
  // The keys sent during the run were dropped, not held back until its end; the same goes for the
  // click on the check box.
  QCOMPARE(window->EditDst->text(), QString::fromStdString(window.File("a.txt")));
  QCOMPARE(window->CheckBoxAddress->isChecked(), addressBefore);
  QVERIFY(LogText(window.Form()).endsWith(kEnd));
  // The close asked for meanwhile is carried out once the run has ended.
  QVERIFY(!window->isVisible());
  // The postponed close is a full one and writes the settings as any other does.
  QVERIFY(ReadFile(window.SettingsPath()).starts_with("[Common]\r\n"));
}

void WindowRunTest::statusLineShowsTheLatestLineIndex() {
  // The widgets below are children of this window and are deleted with it. The host, which is
  // given pointers to them, is declared later and so is destroyed first.
  QWidget window;
  auto* log = new QPlainTextEdit(&window);
  auto* status = new QStatusBar(&window);
  auto* source = new QLineEdit(&window);
  auto* destination = new QLineEdit(&window);
  window.show();
  quorvel::app::WindowHost host(&window, log, status, source, destination);

  // Outside a run each status shows at once, whether a text or a line index.
  host.SetLineIndex(41);
  QCOMPARE(status->currentMessage(), QStringLiteral("41"));
  host.SetStatus("ソートしています...");
  QCOMPARE(status->currentMessage(), QStringLiteral("ソートしています..."));
  host.SetLineIndex(0);
  QCOMPARE(status->currentMessage(), QStringLiteral("0"));

  // In a run the indexes show a few times a second; the run's end shows the last one, or the
  // text that came after it.
  host.ClearLog();
  // Counts down from 199999 to 0. The test stands before the decrement because an unsigned index
  // is never below zero, so a loop on i >= 0 would not end. Far too many to show each one, and the
  // last is 0, which only the end of the run is sure to show.
  for (std::size_t i = 200000; i-- > 0;) host.SetLineIndex(i);
  host.EndRun();
  QCOMPARE(status->currentMessage(), QStringLiteral("0"));
  host.ClearLog();
  // Larger than 32 bits can hold, and expected as plain digits without separators.
  host.SetLineIndex(123456789012);
  host.EndRun();
  QCOMPARE(status->currentMessage(), QStringLiteral("123456789012"));
  host.ClearLog();
  host.SetLineIndex(7);
  // A text that looks like an index, then an empty one. The 7 may still be waiting to be shown,
  // and the end of the run must not bring it back over a later text.
  host.SetStatus("12");
  host.SetStatus("");
  host.EndRun();
  QCOMPARE(status->currentMessage(), QString());
}

// Supplies main with the QApplication that widgets need. The include below it is required because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(WindowRunTest)
#include "window_run_test.moc"
