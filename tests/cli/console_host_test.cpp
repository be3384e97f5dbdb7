// What the batch converter prints of a run: log entries, errors, reports.
#include "cli/console_host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace quorvel::cli {
namespace {

// The bytes written to a temporary stream.
std::string Contents(std::FILE* stream) {
  std::fflush(stream);
  std::rewind(stream);
  std::string text;
  for (int c; (c = std::fgetc(stream)) != EOF;) text += static_cast<char>(c);
  return text;
}

TEST(ConsoleHostTest, LogEntriesBecomeLinesEndedByLineFeeds) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  {
    ConsoleHost host(out, err, false, false);
    host.AddLogEntry("変換先: b.txt\r\n");
    host.AddLogEntry("\r\n変換終了\r\n");
    host.SetStatus("12");  // no terminal: no progress line
  }
  EXPECT_EQ(Contents(out), "変換先: b.txt\n\n\n変換終了\n\n");
  EXPECT_EQ(Contents(err), "");
  std::fclose(out);
  std::fclose(err);
}

TEST(ConsoleHostTest, ControlCharactersReachATerminalOnlyAsReplacementCharacters) {
  const std::string hostile = "'\x1b]0;title\x07\x1b[31mred\r\x7f\xc2\x9b' は整数ではありません.";
  const std::string shown =
      "quorvel-convert: '\xEF\xBF\xBD]0;title\xEF\xBF\xBD\xEF\xBF\xBD[31mred\xEF\xBF\xBD"
      "\xEF\xBF\xBD\xEF\xBF\xBD' は整数ではありません.\n";
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "terminal" : "file");
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    {
      ConsoleHost host(out, err, false, terminal, terminal);
      host.ReportFailure(hostile);
      host.AddLogEntry("変換元: a\x1b[2Jb");
    }
    std::string errText = Contents(err);
    if (terminal) {
      // The progress line may have drawn and cleared itself; the report follows.
      EXPECT_NE(errText.find(shown), std::string::npos) << errText;
      EXPECT_EQ(Contents(out), "変換元: a\xEF\xBF\xBD[2Jb\n");
    } else {
      // Into a file or a pipe the bytes go as they are.
      EXPECT_EQ(errText, "quorvel-convert: " + hostile + "\n");
      EXPECT_EQ(Contents(out), "変換元: a\x1b[2Jb\n");
    }
    std::fclose(out);
    std::fclose(err);
  }
}

TEST(ConsoleHostTest, ProgressLineDrawsTheFirstLineIndexAndTheRunsOwnTexts) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  {
    ConsoleHost host(out, err, false, true, false);
    // The first index draws; the next few thousand come too soon after it.
    host.SetLineIndex(4999);
    for (std::size_t i = 4999; i-- > 0;) host.SetLineIndex(i);
    host.SetStatus("ソートしています...");
    host.SetStatus("");
  }
  EXPECT_EQ(Contents(err), "\r4999\x1b[K\rソートしています...\x1b[K\r\x1b[K");
  EXPECT_EQ(Contents(out), "");
  std::fclose(out);
  std::fclose(err);
}

}  // namespace
}  // namespace quorvel::cli
