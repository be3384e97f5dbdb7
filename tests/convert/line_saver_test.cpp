// Saving in two steps: lines written ahead by a pass, the rest by the cleanup.
#include "convert/line_saver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "convert/errors.h"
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

}  // namespace
}  // namespace quorvel
