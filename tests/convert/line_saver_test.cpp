// Saving in two steps: lines written ahead by a pass, the rest by the cleanup.
#include "convert/line_saver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "convert/errors.h"
#include "convert/options.h"
#include "convert/post_pass.h"
#include "convert/output_form.h"
#include "convert/recording_host.h"
#include "convert/security.h"
#include "test_support.h"

namespace quorvel {
namespace {

TEST(LineListSaverTest, WritesAheadThenTheRestOfTheList) {
  test::TempDir dir;
  const std::string path = dir.File("out.txt");
  test::WriteFile(path, "old content that must go\r\n");
  LineList lines = test::LinesOf("a\r\nb\r\nc\r\nd\r\n");

  LineListSaver saver(path);
  ASSERT_TRUE(saver.Begin());
  // The first two lines were finished as blocks of their own.
  saver.WriteFinished("block A\r\nblock B\r\n", 2);
  EXPECT_EQ(saver.LinesWrittenAhead(), 2u);
  // What is written ahead goes into the new file: the old one stays until the save is whole.
  EXPECT_EQ(test::ReadFile(path), "old content that must go\r\n");
  saver.Finish(lines);
  EXPECT_EQ(test::ReadFile(path), "block A\r\nblock B\r\nc\r\nd\r\n");
  EXPECT_EQ(test::FolderEntries(dir.Path()), std::vector<std::string>{"out.txt"});
}

// What a run that fails does with what it wrote ahead: gives it up, or withdraws it at the last
// check before the commit. Either way the destination stays as it was, and nothing is beside it.
TEST(LineListSaverTest, WrittenAheadAndGivenUpOrWithdrawnLeavesTheDestination) {
  for (const bool withdrawn : {false, true}) {
    SCOPED_TRACE(withdrawn ? "withdrawn" : "given up");
    test::TempDir dir;
    const std::string path = dir.File("out.txt");
    test::WriteFile(path, "old content that stays\r\n");
    LineList lines = test::LinesOf("a\r\nb\r\nc\r\n");
    LineListSaver saver(path);
    ASSERT_TRUE(saver.Begin());
    saver.WriteFinished("block A\r\n", 1);
    if (withdrawn) {
      EXPECT_FALSE(saver.Finish(lines, [] { return false; }));
    } else {
      saver.Abandon();
    }
    EXPECT_EQ(test::ReadFile(path), "old content that stays\r\n");
    EXPECT_EQ(test::FolderEntries(dir.Path()), std::vector<std::string>{"out.txt"});
  }
}

TEST(LineListSaverTest, WithoutWritingAheadFinishSavesTheWholeList) {
  test::TempDir dir;
  const std::string path = dir.File("out.txt");
  LineList lines = test::LinesOf("a\nb");
  LineListSaver(path).Finish(lines);
  EXPECT_EQ(test::ReadFile(path), "a\r\nb\r\n");
}

TEST(LineListSaverTest, AFileThatCannotBeCreatedIsReportedByFinish) {
  test::TempDir dir;
  const std::string path = dir.File("missing/out.txt");
  LineList lines = test::LinesOf("a\r\n");
  LineListSaver saver(path);
  EXPECT_FALSE(saver.Begin());
  saver.WriteFinished("ignored\r\n", 1);  // a caller that did not look gets nothing written
  EXPECT_EQ(saver.LinesWrittenAhead(), 0u);
  try {
    saver.Finish(lines);
    ADD_FAILURE() << "no error";
  } catch (const FileCreateError& error) {
    EXPECT_EQ(std::string(error.what()), "ファイル " + path + " を作成できません");
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(LineListSaverTest, AFailedWriteAheadIsReportedByFinish) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  LineList lines = test::LinesOf("rest\r\n");
  LineListSaver saver("/dev/full");
  ASSERT_TRUE(saver.Begin());
  saver.WriteFinished(std::string(3 << 20, 'x') + "\r\n", 1);  // larger than the buffer: written at once
  EXPECT_THROW(saver.Finish(lines), StreamWriteError);
}

// A saver that cannot begin while the pass works (its folder appears only afterwards) saves the
// whole list at the end: the file and the count of replaced characters are those of writing
// ahead, whichever pass converted the lines.
struct LateSaveCase {
  const char* name;
  std::optional<TConvertType> type;
};

const LateSaveCase kLateSaveCases[] = {
    {"NoType", std::nullopt},
    {"Mail", TConvertType::ctMail},
    {"Nifty", TConvertType::ctNifty},
    {"Security", TConvertType::ctRemoveSecurity},
};

class LateSave : public ::testing::TestWithParam<LateSaveCase> {};

TEST_P(LateSave, CountsEachReplacedCharacterOnce) {
  test::TempDir dir;
  // "\x81 " is no character of cp932: one replacement in EUC-JP.
  const std::string log = "1<>0<><>a\x81 b<><><>name<><>body<>1000000000<><><><><><><>\r\n";
  TConvertOptions options;
  options.ConvertType = GetParam().type;
  options.CodePage = CodePageId::Cp932;
  options.OutputEncoding = CodePageId::EucJp;
  options.ForumID = "NIF00123";
  options.TimeZoneBias = test::kJapanBias;
  struct Saved {
    std::string file;
    std::size_t replaced;
  };
  auto convertAndSave = [&](const std::string& path, const std::string& lateFolder) {
    LineList lines = test::LinesOf(log);
    TLogRecord fields;
    test::RecordingHost host;
    LineListSaver saver(path);
    saver.SetForm(OutputFormOf(options));
    if (options.ConvertType == TConvertType::ctRemoveSecurity)
      RemoveSecurityInfo(lines, fields, options, host, &saver);
    else
      ConvertPosts(lines, fields, options, host, &saver);
    if (!lateFolder.empty()) {
      EXPECT_FALSE(saver.Begun());
      std::filesystem::create_directory(lateFolder);
    }
    saver.Finish(lines);
    return Saved{test::ReadFile(path), saver.Replaced()};
  };
  const Saved ahead = convertAndSave(dir.File("ahead.txt"), "");
  const Saved late = convertAndSave(dir.File("later/out.txt"), dir.File("later"));
  EXPECT_EQ(ahead.replaced, 1u);
  EXPECT_EQ(late.replaced, 1u);
  EXPECT_EQ(late.file, ahead.file);
  EXPECT_NE(ahead.file.find('?'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, LateSave, ::testing::ValuesIn(kLateSaveCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace quorvel
