// A Shift-JIS lead byte just before a "<>": the board's walk takes the "<" into a character, so
// that the fields behind it move (the address into the subject, the password into the post
// time). What every type shows of such posts, by the real converter.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "security_log.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using quorvel::test::CliResult;
using quorvel::test::ReadFile;
using quorvel::test::RunConvert;
using quorvel::test::SeparatorInACharacter;
using quorvel::test::Sjis;
using quorvel::test::TempDir;
using quorvel::test::WriteFile;

// The field that ends with the lead byte.
struct LeadByteRow {
  const char* name;
  std::size_t field;
  bool longBody;  // a line too long for the field starts a post keeps: split again when read
};

void PrintTo(const LeadByteRow& row, std::ostream* os) { *os << row.name; }

constexpr std::size_t kSubject = 3, kEMail = 4, kURL = 5, kName = 6, kBody = 8, kTime = 9;
const unsigned char kLeadBytes[] = {0x81, 0x9F, 0xE0, 0xFC};
constexpr int kPosts = 4;  // one for each lead byte, then one without

// What post `n` plants: the password is a number, so that it passes for a post time once the
// fields have moved (987654321 is 2001-04-19).
std::string Address(int n) { return "m" + std::to_string(n) + "@x.jp"; }
std::string Url(int n) { return "u" + std::to_string(n) + ".example.jp/"; }
std::string Password(int n) { return "98765432" + std::to_string(n); }
std::string Ip(int n) { return "192.0.2.1" + std::to_string(n); }
std::vector<std::string> Secrets(int n) { return {Address(n), Url(n), Password(n), Ip(n)}; }

// A heading line that is no post, then posts 1 to 4 with the lead byte at the end of the row's
// field, then post 5 without: the posts are lines 2 to 6.
std::string LeadByteLog(const LeadByteRow& row) {
  std::string log = Sjis("掲示板のログ") + "\r\n";
  for (int n = 1; n <= kPosts + 1; ++n) {
    std::vector<std::string> fields = {std::to_string(n), "0", "", "subject", Address(n), Url(n),
                                       "name", "#000000", "body", "1000000000", Password(n), Ip(n),
                                       "", "", "", ""};
    if (row.longBody) fields[kBody] += std::string(70000, 'x');
    if (n <= kPosts) fields[row.field] += static_cast<char>(kLeadBytes[n - 1]);
    for (const std::string& field : fields) log += field + "<>";
    log += "\r\n";
  }
  return log;
}

bool Holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Every file under the folder, one after the other.
std::string AllFilesOf(const fs::path& folder) {
  std::string all;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) all += ReadFile(entry.path().string());
  }
  return all;
}

std::vector<std::string> MonthPages(const fs::path& site) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(site / "months"))
    names.push_back(entry.path().filename().string());
  return names;
}

class LeadByteBeforeASeparator : public testing::TestWithParam<LeadByteRow> {};

// The mail, meeting-room, sorted and security files keep the board's walk: their bytes are fixed.
// The log names every post whose fields moved, and no other.
TEST_P(LeadByteBeforeASeparator, FixedFilesNameEveryPostWhoseFieldsMoved) {
  const LeadByteRow& row = GetParam();
  for (const char* type : {"mail", "nifty", "sorted", "security"}) {
    SCOPED_TRACE(type);
    TempDir dir;
    WriteFile(dir.File("a.log"), LeadByteLog(row));
    const CliResult result = RunConvert(dir, {"-t", type, "a.log", "a.txt"});
    // The post time that swallowed the password is no integer: the run fails on it.
    const bool readsTimes = std::string(type) != "security";
    EXPECT_EQ(result.status, row.field == kTime && readsTimes ? 1 : 0) << result.err;
    for (int n = 1; n <= kPosts; ++n)
      EXPECT_TRUE(Holds(result.out, SeparatorInACharacter(n + 1) + "\n")) << result.out;
    EXPECT_FALSE(Holds(result.out, SeparatorInACharacter(kPosts + 2))) << result.out;
    // The post without a lead byte shows nothing of its own where the type hides it (a failed
    // run's file is another matter).
    if (std::string(type) != "sorted" && result.status == 0) {
      std::string shown = result.out + result.err;
      if (fs::exists(dir.Path() / "a.txt")) shown += ReadFile(dir.File("a.txt"));
      for (const std::string& secret : {Password(kPosts + 1), Ip(kPosts + 1)})
        EXPECT_FALSE(Holds(shown, secret)) << secret;
    }
  }
}

// The web archive and the mbox cut every post at every "<>": no field moves, and nothing planted
// shows where another field is shown.
TEST_P(LeadByteBeforeASeparator, ArchiveShowsNoSecretAnywhere) {
  const LeadByteRow& row = GetParam();
  TempDir dir;
  WriteFile(dir.File("a.log"), LeadByteLog(row));
  const CliResult result = RunConvert(dir, {"-t", "html", "a.log", "site"});
  EXPECT_FALSE(Holds(result.out, "全角文字の一部")) << result.out;
  std::string shown = result.out + result.err;
  if (row.field == kTime) {
    // The post time ends with the lead byte and is no integer; the message shows no more.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "quorvel-convert: '1000000000\xEF\xBF\xBD' は整数ではありません.\n");
  } else {
    ASSERT_EQ(result.status, 0) << result.err;
    shown += AllFilesOf(dir.Path() / "site");
    // Every post kept its time: no password became one.
    EXPECT_EQ(MonthPages(dir.Path() / "site"), std::vector<std::string>{"2001-09.html"});
    EXPECT_TRUE(fs::exists(dir.Path() / "site/threads/000/00005.html"));
  }
  for (int n = 1; n <= kPosts + 1; ++n) {
    for (const std::string& secret : Secrets(n)) EXPECT_FALSE(Holds(shown, secret)) << secret;
  }
}

TEST_P(LeadByteBeforeASeparator, MboxShowsAddressesOnlyAsTheSendersAndNoPassword) {
  const LeadByteRow& row = GetParam();
  TempDir dir;
  WriteFile(dir.File("a.log"), LeadByteLog(row));
  const CliResult result = RunConvert(dir, {"-t", "mbox", "a.log", "a.mbox"});
  EXPECT_FALSE(Holds(result.out, "全角文字の一部")) << result.out;
  const std::string mbox = fs::exists(dir.Path() / "a.mbox") ? ReadFile(dir.File("a.mbox")) : "";
  if (row.field == kTime) {
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "quorvel-convert: '1000000000\xEF\xBF\xBD' は整数ではありません.\n");
  } else {
    ASSERT_EQ(result.status, 0) << result.err;
  }
  for (int n = 1; n <= kPosts + 1; ++n) {
    for (const std::string& secret : {Password(n), Ip(n)})
      EXPECT_FALSE(Holds(mbox + result.out + result.err, secret)) << secret;
  }
  // An mbox always carries the poster's address and URL, each in its own header; every post
  // kept its time.
  std::istringstream lines(mbox);
  int messages = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("From ")) ++messages;
    if (line.starts_with("Date: ")) {
      EXPECT_EQ(line, "Date: Sun, 09 Sep 2001 10:46:40 +0900");
    }
    for (int n = 1; n <= kPosts + 1; ++n) {
      if (Holds(line, Address(n))) {
        EXPECT_TRUE(line.starts_with("From ") || line.starts_with("From: ")) << line;
      }
      if (Holds(line, Url(n))) {
        EXPECT_TRUE(line.starts_with("X-Poster-URL: ")) << line;
      }
    }
  }
  EXPECT_EQ(messages, row.field == kTime ? 0 : kPosts + 1);
}

const LeadByteRow kLeadByteRows[] = {
    {"Subject", kSubject, false}, {"EMail", kEMail, false},
    {"Url", kURL, false},         {"Name", kName, false},
    {"Body", kBody, false},       {"PostTime", kTime, false},
    {"SubjectOfALongLine", kSubject, true}, {"NameOfALongLine", kName, true},
};

INSTANTIATE_TEST_SUITE_P(Fields, LeadByteBeforeASeparator, testing::ValuesIn(kLeadByteRows),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
