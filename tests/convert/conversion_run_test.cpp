#include "convert/conversion_run.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "archive/site_writer.h"
#include "convert/recording_host.h"
#include "security_log.h"
#include "test_support.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::RecordingHost;
using test::RecordingOpener;
using test::Sjis;
using test::TempDir;
using test::WriteFile;
using Events = std::vector<std::string>;

// The line break before the text belongs to the entry itself. Event lists carry the "log:" prefix,
// while the entries returned by Only("log:") are compared without it.
const std::string kEndEntry = "log:\r\n変換終了\r\n";
const std::string kSorting = "status:ソートしています...";
const std::string kStatusCleared = "status:";

using test::Joined;

// A post line as the board writes it; only the fields the writers read vary.
std::string Post(std::string_view number, std::string_view parent, std::string_view subject,
                 std::string_view body, std::string_view time) {
  // Builds 16 fields. Counted from zero, the subject is field 3, the body field 8, the time field
  // 9 and the password field 10. No line end is added, so callers append "\n" or "\r\n" to suit
  // their case.
  return Joined({number, parent, "x", subject, "", "", "Taro", "y", body, time, "pw", "192.0.2.1",
                 "", "", "", ""});
}

// Every path under `root` with what it is: a folder, a link and its target, or a file's bytes.
std::map<std::string, std::string> TreeOf(const fs::path& root) {
  std::map<std::string, std::string> tree;
  // The iterator does not descend into linked folders, so a link shows up as one entry. The map
  // sorts by relative path, which makes two snapshots comparable whatever order the file system
  // lists entries in.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    std::string name = fs::relative(entry.path(), root).string();
    // Links must be tested first, because is_directory() follows a link and would describe its
    // target instead.
    if (entry.is_symlink())
      tree[name] = "link:" + fs::read_symlink(entry.path()).string();
    else if (entry.is_directory())
      tree[name] = "folder";
    else
      tree[name] = "file:" + ReadFile(entry.path().string());
  }
  return tree;
}

// Holds an exclusive lock on a file, as a program writing it would.
class LockedFile {
 public:
  // flock() locks belong to the open file description, so this lock also conflicts with a second
  // open() of the same file inside this process. That is how a test can block a run it makes
  // itself. LOCK_NB turns an unexpected conflict into a failed expectation instead of a hang.
  explicit LockedFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY)) {
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
  }
  // Closing the only descriptor releases the lock. The check covers a failed open, which leaves -1
  // because EXPECT_GE does not stop the constructor.
  ~LockedFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would share the descriptor, and the first destructor to run would close it and drop the
  // lock for both.
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

 private:
  int fd_;
};

class ConversionRunTest : public ::testing::Test {
 protected:
  TConvertOptions Options(std::optional<TConvertType> type) const {
    TConvertOptions options;
    options.SrcFile = src_;
    options.DstFile = dst_;
    options.ConvertType = type;
    options.ForumID = "NIF00123";
    options.TimeZoneBias = test::kJapanBias;
    return options;
  }

  // Presses the convert button; the snapshot shows in the events when it is taken.
  RunOutcome Run(const TConvertOptions& options) {
    // The options are handed over through a callback, not as a value. Recording inside it lets a
    // test see that the snapshot comes after the confirmation, and that it is not taken at all
    // when the user cancels.
    return ExecuteConversion(
        host_,
        [&] {
          host_.Record("snapshot");
          return options;
        },
        opener_);
  }

  // The events of a run up to the start of its pass.
  Events RunStart() const {
    // Holds only for a run that passes the path checks, since a rejected one ends after "snapshot"
    // and never clears the log. The extra line break after the destination is part of that log
    // entry.
    return {"confirm", "snapshot", "clear", "log:変換元: " + src_, "log:変換先: " + dst_ + "\r\n"};
  }

  // Joins the fixed and the varying parts of an expected sequence. An empty part adds nothing,
  // which is how tests express an optional step.
  static Events Concat(std::initializer_list<Events> parts) {
    Events all;
    for (const Events& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  }

  // The declaration order matters: src_ and dst_ are initialised from dir_, and opener_ from
  // host_. The folder is also destroyed last of these, after everything that refers to paths in
  // it.
  TempDir dir_;
  std::string src_ = dir_.File("board.log");
  std::string dst_ = dir_.File("board.txt");
  RecordingHost host_;
  RecordingOpener opener_{host_};

};

TEST_F(ConversionRunTest, CancelTouchesNothing) {
  WriteFile(src_, Post("1", "0", "Hello", "Hi", "1000000000") + "\n");
  WriteFile(dst_, "previous result\r\n");
  auto before = TreeOf(dir_.Path());
  // With the answer set to no, "confirm" must be the only event. Opening is switched on below to
  // show that cancelling skips that too.
  host_.SetConfirmAnswer(false);

  TConvertOptions options = Options(TConvertType::ctMail);
  options.OpenOutput = true;
  EXPECT_EQ(Run(options), RunOutcome::Cancelled);

  EXPECT_EQ(host_.Events(), Events{"confirm"});
  EXPECT_EQ(TreeOf(dir_.Path()), before);
}

// A snapshot that refused the run (and said why) ends it before the path checks.
TEST_F(ConversionRunTest, RefusedSnapshotTouchesNothing) {
  WriteFile(src_, Post("1", "0", "Hello", "Hi", "1000000000") + "\n");
  WriteFile(dst_, "previous result\r\n");
  auto before = TreeOf(dir_.Path());

  const auto refused = [&]() -> std::optional<TConvertOptions> {
    host_.Record("snapshot");
    return std::nullopt;
  };
  EXPECT_EQ(ExecuteConversion(host_, refused, opener_), RunOutcome::Rejected);

  EXPECT_EQ(host_.Events(), (Events{"confirm", "snapshot"}));
  EXPECT_EQ(TreeOf(dir_.Path()), before);
}

// ---- Path checks --------------------------------------------------------------------------

const std::string kNoName = "変換元ファイル名または変換先ファイル名が指定されていません";
const std::string kSameName = "変換元ファイル名と変換先ファイル名が同じです";
const std::string kNoSource = "変換元ファイルが存在しません";

// One row is one pair of paths with the message box and the focus expected for it. The message is
// a pointer to one of the constants above, so rows that expect the same text share it.
struct PathCase {
  const char* name;
  const char* src;  // under the temporary folder; "" stays empty
  const char* dst;
  const std::string* message;
  FocusTarget focus;
};

// The folder holds board.log, a hard link hard.log and a symbolic link soft.log to it, and
// an empty folder "folder".
const PathCase kPathCases[] = {
    {"SourceEmpty", "", "out.txt", &kNoName, FocusTarget::Unchanged},
    {"DestinationEmpty", "board.log", "", &kNoName, FocusTarget::Unchanged},
    {"BothEmpty", "", "", &kNoName, FocusTarget::Unchanged},
    {"SameText", "board.log", "board.log", &kSameName, FocusTarget::Destination},
    // The texts are compared before the source is looked for.
    {"SameTextOfMissingFile", "gone.log", "gone.log", &kSameName, FocusTarget::Destination},
    {"HardLinkAsDestination", "board.log", "hard.log", &kSameName, FocusTarget::Destination},
    {"SymlinkAsDestination", "board.log", "soft.log", &kSameName, FocusTarget::Destination},
    {"SymlinkAsSource", "soft.log", "board.log", &kSameName, FocusTarget::Destination},
    {"DotDotPath", "board.log", "folder/../board.log", &kSameName, FocusTarget::Destination},
    {"SourceIsFolder", "folder", "out.txt", &kNoSource, FocusTarget::Source},
    {"SourceMissing", "gone.log", "out.txt", &kNoSource, FocusTarget::Source},
    // The destination is not looked at before saving.
    {"SourceMissingDestinationFolderMissing", "gone.log", "nowhere/out.txt", &kNoSource,
     FocusTarget::Source},
};

// GoogleTest finds this overload by argument lookup and prints the row's name in failure output
// instead of dumping the bytes of the struct.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class RunPathCheck : public ConversionRunTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(RunPathCheck, FirstFailedCheckShowsItsBoxAndEndsTheRun) {
  const PathCase& c = GetParam();
  WriteFile(src_, Post("1", "0", "Hello", "Hi", "1000000000") + "\r\n");
  // Both links lead to board.log under another name, so comparing path texts cannot detect them.
  // These rows pass only if the run compares the files themselves.
  fs::create_hard_link(src_, dir_.File("hard.log"));
  fs::create_symlink(src_, dir_.File("soft.log"));
  fs::create_directory(dir_.File("folder"));
  auto before = TreeOf(dir_.Path());

  TConvertOptions options = Options(TConvertType::ctMail);
  // Empty names are passed on as empty and not joined to the folder, which would turn them into a
  // path.
  options.SrcFile = *c.src ? dir_.File(c.src) : "";
  options.DstFile = *c.dst ? dir_.File(c.dst) : "";
  options.OpenOutput = true;
  EXPECT_EQ(Run(options), RunOutcome::Rejected);

  std::string error = "error:" + *c.message + ":" + std::string(test::FocusName(c.focus));
  // There is no "clear" and no path entry: the checks run after the snapshot but before the log is
  // touched. The unchanged tree shows that the existing files, including a destination that is the
  // source, were not opened for writing.
  EXPECT_EQ(host_.Events(), (Events{"confirm", "snapshot", error}));
  EXPECT_EQ(TreeOf(dir_.Path()), before);
}

INSTANTIATE_TEST_SUITE_P(Paths, RunPathCheck, ::testing::ValuesIn(kPathCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ---- Successful runs ----------------------------------------------------------------------

TEST_F(ConversionRunTest, SecurityRunLogsPathsAndEndLine) {
  // Two posts surround a line that is not a post. The input ends its lines with "\n" and the
  // output with "\r\n", so the line ends are rewritten even for the line that passes through
  // unchanged.
  WriteFile(src_,
            Joined({"1", "0", "r", "Hello", "taro@example.jp", "example.jp/~taro", "Taro", "t",
                    "Hi<br>all", "1000000000", "secret", "192.0.2.1", "a", "b", "c", "d"}) +
                "\n" + "not a post\n" +
                Joined({"2", "1", "r", Sjis("件名"), "", "", Sjis("花子"), "t", "Re", "1000003600",
                        "pass", "198.51.100.7", "", "", "", ""}) +
                "\n");

  EXPECT_EQ(Run(Options(TConvertType::ctRemoveSecurity)), RunOutcome::Converted);

  // The status counts the lines still to come: three lines give 2, 1, 0. This conversion has no
  // ordering pass, so no sorting text follows.
  EXPECT_EQ(host_.Events(),
            Concat({RunStart(), {"status:2", "status:1", "status:0", kStatusCleared, kEndEntry}}));
  // Counted from zero, fields 4, 5, 10 and 11 come out empty, while the separators and fields 12
  // to 15 stay. The post numbers are not padded to five digits here, unlike in the sorted log.
  EXPECT_EQ(ReadFile(dst_),
            "1<>0<>r<>Hello<><><>Taro<>t<>Hi<br>all<>1000000000<><><>a<>b<>c<>d<>\r\n"
            "not a post\r\n" +
                Joined({"2", "1", "r", Sjis("件名"), "", "", Sjis("花子"), "t", "Re", "1000003600",
                        "", "", "", "", "", ""}) +
                "\r\n");
}

struct EmptySourceCase {
  const char* name;
  std::optional<TConvertType> type;
  bool sorts;  // the ordering pass shows its sorting text even for no line
};

const EmptySourceCase kEmptySourceCases[] = {
    {"Mail", TConvertType::ctMail, true},
    {"Nifty", TConvertType::ctNifty, true},
    {"RemoveSecurity", TConvertType::ctRemoveSecurity, false},
    {"NoType", std::nullopt, true},
};

void PrintTo(const EmptySourceCase& c, std::ostream* os) { *os << c.name; }

class RunEmptySource : public ConversionRunTest,
                       public ::testing::WithParamInterface<EmptySourceCase> {};

TEST_P(RunEmptySource, GivesEmptyDestination) {
  WriteFile(src_, "");
  WriteFile(dst_, "previous result\r\n");

  EXPECT_EQ(Run(Options(GetParam().type)), RunOutcome::Converted);

  // An empty source produces no counting status at all, so the sorting text is the only thing that
  // can appear between the start and the end of the run.
  Events pass = GetParam().sorts ? Events{kSorting} : Events{};
  EXPECT_EQ(host_.Events(), Concat({RunStart(), pass, {kStatusCleared, kEndEntry}}));
  EXPECT_EQ(ReadFile(dst_), "");
}

INSTANTIATE_TEST_SUITE_P(Types, RunEmptySource, ::testing::ValuesIn(kEmptySourceCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(ConversionRunTest, NoTypeWritesNormalisedSortedLog) {
  // Five lines go in and three posts come out: "garbage" and the blank line are dropped. Post 5
  // has " 3" as its parent, which is accepted despite the leading space and written as 00003.
  WriteFile(src_, "garbage\n" + Post("5", " 3", "Five", "5", "1000000000") + "\n" + "\n" +
                      // 20 fields: the last four are dropped.
                      Post("2", "1", "Two", "2", "1000000000") + "e16<>e17<>e18<>e19\n" +
                      // 16 fields and no final separator: it is added.
                      "1<>0<>x<>One<><><>Taro<>y<>1<>1000000000<>pw<>ip<>a<>b<>c<>d\n");

  EXPECT_EQ(Run(Options(std::nullopt)), RunOutcome::Converted);

  EXPECT_EQ(ReadFile(dst_),
            "00001<>00000<>x<>One<><><>Taro<>y<>1<>1000000000<>pw<>ip<>a<>b<>c<>d<>\r\n" +
                Post("00002", "00001", "Two", "2", "1000000000") + "\r\n" +
                Post("00005", "00003", "Five", "5", "1000000000") + "\r\n");
  // The first countdown covers the five source lines, the second count the three sorted posts. The
  // gap is logged after "status:2" because it is noticed on reaching post 00005 straight after
  // 00002; 00001 to 00002 is no gap.
  EXPECT_EQ(host_.Events(), Concat({RunStart(),
                                    {"status:4", "status:3", "status:2", "status:1", "status:0",
                                     kSorting, "status:0", "status:1", "status:2",
                                     "log:  発言番号 00002 と 00005 の間が欠落しています",
                                     kStatusCleared, kEndEntry}}));
}

// A stray NUL byte and a byte order mark are what a damaged or re-saved log holds.
struct DamagedLogCase {
  const char* name;
  std::optional<TConvertType> type;
  CodePageId codePage;
  bool byteOrderMark;        // the log begins with the UTF-8 mark
  std::string firstPost;     // found in the destination: post 1 was converted
  std::string lastPost;      // found in the destination: what follows the NUL was read
  bool keepsByteOrderMark;   // the destination begins with the mark
  // Rows that leave this out expect the raw byte. In the mbox row the body "b", NUL, "2" becomes
  // "b=002": "=00" is the encoded byte and the final 2 is ordinary text.
  std::string nulWritten = std::string(1, '\0');  // what the NUL byte becomes in the destination
};

const DamagedLogCase kDamagedLogCases[] = {
    {"MailNul", TConvertType::ctMail, CodePageId::Cp932, false, "Message-ID: <00001>",
     "Message-ID: <00003>", false},
    {"NiftyNul", TConvertType::ctNifty, CodePageId::Cp932, false, "00001/00001",
     "00003/00003", false},
    // Quoted-printable: 8bit forbids the byte.
    {"MboxNul", TConvertType::ctMbox, CodePageId::Cp932, false, "X-Post-Number: 00001",
     "X-Post-Number: 00003", false, "b=002"},
    {"SecurityNul", TConvertType::ctRemoveSecurity, CodePageId::Cp932, false,
     "1<>0<>x<>One<><><>Taro<>y<>b1<>1000000000<><><>", "3<>2<>x<>Three<><><>", false},
    {"SortedNul", std::nullopt, CodePageId::Cp932, false, "00001<>00000<>x<>One<>",
     "00003<>00002<>x<>Three<>", false},
    {"MailBom", TConvertType::ctMail, CodePageId::Utf8, true, "Message-ID: <00001>",
     "Message-ID: <00003>", false},
    {"NiftyBom", TConvertType::ctNifty, CodePageId::Utf8, true, "00001/00001", "00003/00003",
     false},
    {"MboxBom", TConvertType::ctMbox, CodePageId::Utf8, true, "X-Post-Number: 00001",
     "X-Post-Number: 00003", false},
    {"SecurityBom", TConvertType::ctRemoveSecurity, CodePageId::Utf8, true,
     "1<>0<>x<>One<><><>Taro<>y<>b1<>1000000000<><><>", "3<>2<>x<>Three<><><>", true},
    {"SortedBom", std::nullopt, CodePageId::Utf8, true, "00001<>00000<>x<>One<>",
     "00003<>00002<>x<>Three<>", false},
};

void PrintTo(const DamagedLogCase& c, std::ostream* os) { *os << c.name; }

class RunDamagedLog : public ConversionRunTest,
                      public ::testing::WithParamInterface<DamagedLogCase> {};

TEST_P(RunDamagedLog, ReadsEveryPostAndNamesTheFirstNul) {
  const DamagedLogCase& c = GetParam();
  const std::string nul(1, '\0');
  // Each row tests one kind of damage, so a log without the mark is one with the NUL.
  const bool withNul = !c.byteOrderMark;
  // Post 2's body holds the NUL in the first case: everything behind it is read all the same.
  WriteFile(src_, (c.byteOrderMark ? "\xEF\xBB\xBF" : "") +
                      Post("1", "0", "One", "b1", "1000000000") + "\r\n" +
                      Post("2", "1", "Two", withNul ? "b" + nul + "2" : "b2", "1000003600") +
                      "\r\n" + Post("3", "2", "Three", "b3", "1000007200") + "\r\n");
  TConvertOptions options = Options(c.type);
  options.CodePage = c.codePage;

  EXPECT_EQ(Run(options), RunOutcome::Converted);

  const std::string saved = ReadFile(dst_);
  EXPECT_NE(saved.find(c.firstPost), std::string::npos) << saved;
  EXPECT_NE(saved.find(c.lastPost), std::string::npos) << saved;
  // Only the security conversion is expected to keep the mark, and there it must still recognise
  // the first post behind it. In the other conversions a mark left on the first line would spoil
  // the number of post 1.
  EXPECT_EQ(saved.starts_with("\xEF\xBB\xBF"), c.keepsByteOrderMark);
  // The byte order mark is nowhere else either.
  EXPECT_EQ(saved.find("\xEF\xBB\xBF", 1), std::string::npos);
  // The NUL byte stays in the text: in the body of post 2.
  EXPECT_EQ(saved.find(c.nulWritten) != std::string::npos, withNul);
  const Events log = host_.Only("log:");
  // Entries 0 and 1 are the source and destination paths, so index 2 is the first one the pass can
  // add. The assertion stops the test before log[2] could read past the end.
  ASSERT_GE(log.size(), 3u);
  if (withNul) {
    // The NUL sits in the second line of the source. Its entry comes before the end line, making
    // four entries in place of three.
    EXPECT_EQ(log[2], test::NulIn(2));
  } else {
    EXPECT_EQ(log[2], "\r\n変換終了\r\n");
  }
  EXPECT_EQ(log.back(), "\r\n変換終了\r\n");
  EXPECT_EQ(log.size(), withNul ? 4u : 3u);
}

INSTANTIATE_TEST_SUITE_P(Types, RunDamagedLog, ::testing::ValuesIn(kDamagedLogCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ---- Failures -----------------------------------------------------------------------------

struct UnreadableCase {
  const char* name;
  std::optional<TConvertType> type;
};

const UnreadableCase kUnreadableCases[] = {
    {"Mail", TConvertType::ctMail},
    {"RemoveSecurity", TConvertType::ctRemoveSecurity},
};

void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.name; }

class RunUnreadableSource : public ConversionRunTest,
                            public ::testing::WithParamInterface<UnreadableCase> {};

// Nothing is saved or opened: the destination still holds the earlier result.
TEST_P(RunUnreadableSource, DestinationAsItWasEndLineThenReport) {
  WriteFile(src_, Post("1", "0", "Hello", "Hi", "1000000000") + "\r\n");
  WriteFile(dst_, "previous result\r\n");
  const auto before = TreeOf(dir_.Path());
  LockedFile lock(src_);

  TConvertOptions options = Options(GetParam().type);
  options.OpenOutput = true;
  EXPECT_EQ(Run(options), RunOutcome::Failed);

  EXPECT_EQ(host_.Events(),
            Concat({RunStart(),
                    {kStatusCleared, kEndEntry, "report:ファイル " + src_ + " は開けません."}}));
  EXPECT_EQ(TreeOf(dir_.Path()), before);
}

INSTANTIATE_TEST_SUITE_P(Types, RunUnreadableSource, ::testing::ValuesIn(kUnreadableCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// What another program does to the source while the run reads it. The source's time is set back
// before the run, so that any write moves it however soon it comes.
enum class SourceChange {
  CutShorter,            // to 1000 bytes, as `truncate -s 1000` does
  RewrittenInPlace,      // the same size, other bytes
  AddedTo,               // a post appended
  EmptiedAndWrittenLonger,  // as a board writes its whole log again, with one post more
};

void ChangeSource(const std::string& path, SourceChange change) {
  switch (change) {
    case SourceChange::CutShorter:
      ASSERT_EQ(::truncate(path.c_str(), 1000), 0);
      break;
    case SourceChange::RewrittenInPlace: {
      const int fd = ::open(path.c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::pwrite(fd, "9", 1, 0), 1);
      ::close(fd);
      break;
    }
    case SourceChange::AddedTo: {
      const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
      ASSERT_GE(fd, 0);
      const std::string post = Post("99999", "0", "Late", "late", "1000000000") + "\r\n";
      ASSERT_EQ(::write(fd, post.data(), post.size()), static_cast<ssize_t>(post.size()));
      ::close(fd);
      break;
    }
    case SourceChange::EmptiedAndWrittenLonger:
      WriteFile(path, ReadFile(path) + Post("99999", "0", "Late", "late", "1000000000") + "\r\n");
      break;
  }
}

// Changes the source at its `at`-th status line (1 the first), as another program rewriting
// the log would while the run reads it.
class ChangingHost : public RecordingHost {
 public:
  ChangingHost(std::string path, SourceChange change, std::size_t at)
      : path_(std::move(path)), change_(change), at_(at) {}
  void SetStatus(std::string_view text) override {
    if (++shown_ == at_) ChangeSource(path_, change_);
    RecordingHost::SetStatus(text);
  }

 private:
  std::string path_;
  SourceChange change_;
  std::size_t at_;
  std::size_t shown_ = 0;
};

struct ChangedSourceCase {
  const char* name;
  std::optional<TConvertType> type;
  std::optional<CodePageId> output = std::nullopt;
  SourceChange change = SourceChange::CutShorter;
  // The change comes with the pass's first status line, or with its last, when the pass has
  // read all it reads of the source but the save has not put the result in place.
  bool atLastStatus = false;
};

const ChangedSourceCase kChangedSourceCases[] = {
    {"Mail", TConvertType::ctMail},
    {"Nifty", TConvertType::ctNifty},
    {"Security", TConvertType::ctRemoveSecurity},
    {"Mbox", TConvertType::ctMbox},
    {"NoType", std::nullopt},
    {"MailInUtf8", TConvertType::ctMail, CodePageId::Utf8},
    {"NiftyInEucJp", TConvertType::ctNifty, CodePageId::EucJp},
    {"Html", TConvertType::ctHtml},
    {"MailAtLastStatus", TConvertType::ctMail, std::nullopt, SourceChange::CutShorter, true},
    {"NiftyAtLastStatus", TConvertType::ctNifty, std::nullopt, SourceChange::CutShorter, true},
    {"SecurityAtLastStatus", TConvertType::ctRemoveSecurity, std::nullopt,
     SourceChange::CutShorter, true},
    {"MboxAtLastStatus", TConvertType::ctMbox, std::nullopt, SourceChange::CutShorter, true},
    {"NoTypeAtLastStatus", std::nullopt, std::nullopt, SourceChange::CutShorter, true},
    {"MailInUtf8AtLastStatus", TConvertType::ctMail, CodePageId::Utf8, SourceChange::CutShorter,
     true},
    {"HtmlAtLastStatus", TConvertType::ctHtml, std::nullopt, SourceChange::CutShorter, true},
    {"MailRewrittenInPlace", TConvertType::ctMail, std::nullopt, SourceChange::RewrittenInPlace},
    {"MailRewrittenInPlaceAtLastStatus", TConvertType::ctMail, std::nullopt,
     SourceChange::RewrittenInPlace, true},
    {"MailAddedTo", TConvertType::ctMail, std::nullopt, SourceChange::AddedTo},
    {"MailAddedToAtLastStatus", TConvertType::ctMail, std::nullopt, SourceChange::AddedTo, true},
    {"MailEmptiedAndWrittenLonger", TConvertType::ctMail, std::nullopt,
     SourceChange::EmptiedAndWrittenLonger},
    {"MailEmptiedAndWrittenLongerAtLastStatus", TConvertType::ctMail, std::nullopt,
     SourceChange::EmptiedAndWrittenLonger, true},
    {"HtmlRewrittenInPlace", TConvertType::ctHtml, std::nullopt, SourceChange::RewrittenInPlace},
    {"SecurityEmptiedAndWrittenLonger", TConvertType::ctRemoveSecurity, std::nullopt,
     SourceChange::EmptiedAndWrittenLonger},
};

void PrintTo(const ChangedSourceCase& c, std::ostream* os) { *os << c.name; }

class RunChangedSource : public ConversionRunTest,
                         public ::testing::WithParamInterface<ChangedSourceCase> {
 protected:
  // The run of the type, its opener writing into `host`.
  static RunOutcome RunWith(const TConvertOptions& options, RecordingHost& host) {
    RecordingOpener opener(host);
    return ConvertRun(options, host, opener, archive::MakeArchiveWriter);
  }
};

TEST_P(RunChangedSource, LeavesTheEarlierResultAndReportsTheSource) {
  const ChangedSourceCase& c = GetParam();
  // Large enough to be read where the page cache holds it.
  std::string log;
  for (int i = 1; log.size() < (2 << 20); ++i)
    log += Post(std::to_string(i), "0", "Hello", std::string(200, 'b'), "1000000000") + "\r\n";
  TConvertOptions options = Options(c.type);
  options.OutputEncoding = c.output;
  options.OpenOutput = true;
  // The earlier result: an archive of ours for html, else a file.
  if (c.type == TConvertType::ctHtml) {
    dst_ = options.DstFile = dir_.File("site");
    WriteFile(src_, Post("1", "0", "Earlier", "earlier", "1000000000") + "\r\n");
    RecordingHost earlier;
    ASSERT_EQ(RunWith(options, earlier), RunOutcome::Converted);
  } else {
    WriteFile(dst_, "previous result\r\n");
  }
  WriteFile(src_, log);
  const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, src_.c_str(), old, 0), 0);
  auto before = TreeOf(dir_.Path());
  before.erase("board.log");

  std::size_t at = 1;
  if (c.atLastStatus) {
    // A run over a copy counts the status lines.
    TempDir other;
    TConvertOptions counted = options;
    counted.SrcFile = other.File("board.log");
    counted.DstFile = other.File(c.type == TConvertType::ctHtml ? "site" : "board.txt");
    WriteFile(counted.SrcFile, log);
    RecordingHost counter;
    ASSERT_EQ(RunWith(counted, counter), RunOutcome::Converted);
    at = counter.Only("status:").size() - 1;  // the last but the cleared one
  }
  ChangingHost host(src_, c.change, at);
  EXPECT_EQ(RunWith(options, host), RunOutcome::Failed);
  ASSERT_FALSE(host.Events().empty());
  EXPECT_EQ(host.Events().back(), "report:ファイル " + src_ + " は開けません.");
  EXPECT_EQ(host.Only("log:").back(), "\r\n変換終了\r\n");
  EXPECT_EQ(host.Only("status:").back(), "");
  EXPECT_EQ(host.Only("open:"), Events{});
  auto after = TreeOf(dir_.Path());
  after.erase("board.log");
  EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(Types, RunChangedSource, ::testing::ValuesIn(kChangedSourceCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

struct UncreatableCase {
  const char* name;
  const char* dst;    // under the temporary folder
  bool lockedSource;  // the load fails first
};

const UncreatableCase kUncreatableCases[] = {
    {"FolderMissing", "nowhere/board.txt", false},
    {"DestinationIsFolder", "folder", false},
    {"FolderMissingAfterLoadFailed", "nowhere/board.txt", true},
};

void PrintTo(const UncreatableCase& c, std::ostream* os) { *os << c.name; }

class RunUncreatableDestination : public ConversionRunTest,
                                  public ::testing::WithParamInterface<UncreatableCase> {};

TEST_P(RunUncreatableDestination, ReportsCreateErrorWithoutClearOpenOrEndLine) {
  const UncreatableCase& c = GetParam();
  WriteFile(src_, Post("1", "0", "Hello", "Hi", "1000000000") + "\r\n");
  fs::create_directory(dir_.File("folder"));
  dst_ = dir_.File(c.dst);
  std::optional<LockedFile> lock;
  if (c.lockedSource) lock.emplace(src_);

  TConvertOptions options = Options(TConvertType::ctMail);
  options.OpenOutput = true;
  EXPECT_EQ(Run(options), RunOutcome::Failed);

  // A run whose load failed saves nothing, so the destination is not looked at: its failure is
  // the one reported, after the end line.
  Events end = c.lockedSource
                   ? Events{kStatusCleared, kEndEntry, "report:ファイル " + src_ + " は開けません."}
                   : Events{"status:0", kSorting, "status:0",
                            "report:ファイル " + dst_ + " を作成できません."};
  EXPECT_EQ(host_.Events(), Concat({RunStart(), end}));
  EXPECT_FALSE(fs::exists(dir_.File("nowhere")));
  EXPECT_TRUE(fs::is_directory(dir_.File("folder")));
}

INSTANTIATE_TEST_SUITE_P(Destinations, RunUncreatableDestination,
                         ::testing::ValuesIn(kUncreatableCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

struct BadTimeCase {
  const char* name;
  std::string time;    // field 9 of the third post in sorted order
  std::string report;  // the text shows decoded from the log's code page
};

// These are refused as they stand: "12 " is not trimmed and an empty field does not count as zero.
// Full-width digits are not taken for digits either.
const BadTimeCase kBadTimeCases[] = {
    {"Letters", "abc", "report:'abc' は整数ではありません."},
    {"Empty", "", "report:'' は整数ではありません."},
    {"TrailingSpace", "12 ", "report:'12 ' は整数ではありません."},
    {"FullWidthDigits", Sjis("１２"), "report:'１２' は整数ではありません."},
};

void PrintTo(const BadTimeCase& c, std::ostream* os) { *os << c.name; }

class RunBadPostTime : public ConversionRunTest,
                       public ::testing::WithParamInterface<BadTimeCase> {};

// Neither the blocks before the failing post nor the raw lines from it on are saved: the earlier
// result stays, and is not opened as if it were this run's.
TEST_P(RunBadPostTime, LeavesTheEarlierResult) {
  const std::string bad = Post("3", "0", "Broken", "three", GetParam().time);
  // Sorted: 00001/00000, 00001/00002, 00003/00000 (bad), 00003/00001, 00007/00003.
  WriteFile(src_, Post("7", "3", "Seven", "seven", "1000010800") + "\n" + bad + "\n" +
                      Post("1", "0", "First", "one", "1000000000") + "\n" +
                      Post("3", "1", "Third", "three again", "1000007200") + "\n" + "not a post\n" +
                      Post("1", "2", "Again", "two", "1000003600") + "\n");
  WriteFile(dst_, "previous result\r\n");
  const auto before = TreeOf(dir_.Path());

  TConvertOptions options = Options(TConvertType::ctMail);
  options.OpenOutput = true;
  EXPECT_EQ(Run(options), RunOutcome::Failed);

  EXPECT_EQ(TreeOf(dir_.Path()), before);
  // The duplicate of 00001 is logged; the failing post and those after it log nothing.
  EXPECT_EQ(host_.Events(),
            Concat({RunStart(),
                    {"status:5", "status:4", "status:3", "status:2", "status:1", "status:0",
                     kSorting, "status:0", "status:1", "log:  発言番号 00001 が重複しています",
                     "status:2", kStatusCleared, kEndEntry, GetParam().report}}));
}

INSTANTIATE_TEST_SUITE_P(Times, RunBadPostTime, ::testing::ValuesIn(kBadTimeCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ---- Opening the result -------------------------------------------------------------------

struct OpenCase {
  const char* name;
  bool openOutput;
  const char* program;  // under the temporary folder; "" stays empty
  const char* opened;   // the opener's event, with <program> and <dst> filled in; "" for none
  int passedOver = 0;   // why the program named is passed over for the desktop's, logged first
};

// The folder holds the file "editor", the file «my "ed" tool» and the folder "tools".
const OpenCase kOpenCases[] = {
    {"ProgramFileExists", true, "editor", "start:<program>:<dst>"},
    {"ProgramNameWithQuotesAndSpaces", true, "my \"ed\" tool", "start:<program>:<dst>"},
    {"ProgramFileEmpty", true, "", "open:<dst>"},
    {"ProgramFileMissing", true, "no-such-editor", "open:<dst>", ENOENT},
    {"ProgramFileIsFolder", true, "tools", "open:<dst>", EISDIR},
    {"OpenOutputOff", false, "editor", ""},
    {"OpenOutputOffNoProgram", false, "", ""},
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class RunOpenOutput : public ConversionRunTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(RunOpenOutput, OpensAfterStatusClearedAndBeforeEndLine) {
  const OpenCase& c = GetParam();
  WriteFile(src_, "one line\n");
  WriteFile(dir_.File("editor"), "#!/bin/sh\n");
  WriteFile(dir_.File("my \"ed\" tool"), "#!/bin/sh\n");
  fs::create_directory(dir_.File("tools"));

  TConvertOptions options = Options(TConvertType::ctRemoveSecurity);
  options.OpenOutput = c.openOutput;
  options.ProgramFile = *c.program ? dir_.File(c.program) : "";
  EXPECT_EQ(Run(options), RunOutcome::Converted);

  Events opened;
  if (c.passedOver != 0)
    opened.push_back("log:  プログラム " + options.ProgramFile +
                     " は使えないため、デスクトップの関連付けでオープンします（" +
                     std::system_category().message(c.passedOver) + "）");
  if (*c.opened) {
    std::string event = c.opened;
    if (auto at = event.find("<program>"); at != std::string::npos)
      event.replace(at, 9, options.ProgramFile);
    event.replace(event.find("<dst>"), 5, dst_);
    opened.push_back(event);
  }
  EXPECT_EQ(host_.Events(),
            Concat({RunStart(), {"status:0", kStatusCleared}, opened, {kEndEntry}}));
  EXPECT_EQ(ReadFile(dst_), "one line\r\n");
}

INSTANTIATE_TEST_SUITE_P(Programs, RunOpenOutput, ::testing::ValuesIn(kOpenCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The web archive's index page is opened where the other types open their file: once the status
// line is cleared, before the end line.
TEST_F(ConversionRunTest, ArchiveOpensItsIndexPageBeforeTheEndLine) {
  WriteFile(src_, Post("1", "0", "Hello", "Hi", "1000000000") + "\n");
  TConvertOptions options = Options(TConvertType::ctHtml);
  dst_ = options.DstFile = dir_.File("site");
  options.OpenOutput = true;

  EXPECT_EQ(ExecuteConversion(host_, [&] { return options; }, opener_, archive::MakeArchiveWriter),
            RunOutcome::Converted);

  const Events& events = host_.Events();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(Events(events.end() - 3, events.end()),
            (Events{kStatusCleared, "open:" + dst_ + "/index.html", kEndEntry}));
  EXPECT_TRUE(fs::is_regular_file(dst_ + "/index.html"));
}

// Each run shows its posts' times on the clock of its own options' time zone, one run after
// another in one process.
TEST_F(ConversionRunTest, PostTimesInTheTimeZoneOfTheRunsOptions) {
  WriteFile(src_, Post("1", "0", "Hello", "Hi", "1000000000") + "\n");
  const struct {
    int bias;
    const char* shown;
  } zones[] = {{-540, "2001/09/09 10:46:40"}, {0, "2001/09/09 01:46:40"},
               {300, "2001/09/08 20:46:40"}};
  for (TConvertType type : {TConvertType::ctMail, TConvertType::ctHtml}) {
    for (const auto& zone : zones) {
      SCOPED_TRACE(std::to_string(static_cast<int>(type)) + " " + zone.shown);
      TConvertOptions options = Options(type);
      if (type == TConvertType::ctHtml) options.DstFile = dir_.File("site");
      options.TimeZoneBias = zone.bias;
      ASSERT_EQ(ConvertRun(options, host_, opener_, archive::MakeArchiveWriter),
                RunOutcome::Converted);
      const std::string written = type == TConvertType::ctHtml
                                      ? ReadFile(options.DstFile + "/threads/000/00001.html")
                                      : ReadFile(options.DstFile);
      EXPECT_NE(written.find(zone.shown), std::string::npos) << written;
    }
  }
}

// The opener is called once the destination holds the whole result.
class ContentCheckingOpener : public ResultOpener {
 public:
  explicit ContentCheckingOpener(RecordingHost& host) : host_(host) {}
  int StartProgram(const std::string& program, const std::string& file) override {
    host_.Record("start:" + program + ":" + ReadFile(file));
    return 0;
  }
  int OpenWithAssociatedProgram(const std::string& file) override {
    host_.Record("open:" + ReadFile(file));
    return 0;
  }

 private:
  // Held by reference, so the host must outlive the opener.
  RecordingHost& host_;
};

// The destination starts with old text, so an opener called before the save would record "previous
// result". No program is set, which is why the event looked for is "open:" and not "start:".
TEST_F(ConversionRunTest, ResultIsSavedBeforeItIsOpened) {
  WriteFile(src_, Post("2", "1", "Re", "Hi", "1000000000") + "\n");
  WriteFile(dst_, "previous result\r\n");
  TConvertOptions options = Options(std::nullopt);
  options.OpenOutput = true;
  ContentCheckingOpener opener(host_);

  EXPECT_EQ(ConvertRun(options, host_, opener), RunOutcome::Converted);

  EXPECT_EQ(host_.Only("open:"), Events{Post("00002", "00001", "Re", "Hi", "1000000000") + "\r\n"});
}

}  // namespace
}  // namespace quorvel
