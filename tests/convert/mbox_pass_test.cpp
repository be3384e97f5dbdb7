// The mbox type and the output encodings in the ordering pass: any number of workers, and writing
// ahead or saving at the end, give the bytes of one walk and one save; a run that stops on a bad
// post time leaves the earlier file.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "convert/conversion_run.h"
#include "convert/date_time.h"
#include "convert/errors.h"
#include "convert/line_list.h"
#include "convert/line_saver.h"
#include "convert/post_pass.h"
#include "convert/output_form.h"
#include "convert/recording_host.h"
#include "convert/records.h"
#include "test_support.h"

namespace quorvel {
namespace {

using test::RecordingHost;
using test::RecordingOpener;

// Posts in a shuffled order with duplicated and missing numbers, parents, Japanese texts, body
// lines that begin with "From ", lines that are no posts, and optionally a post whose time is no
// integer.
std::string GeneratedLog(std::size_t posts, std::optional<std::size_t> badTimeAt) {
  std::uint64_t state = 5;
  auto next = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>(state >> 33);
  };
  std::string log;
  for (std::size_t i = 0; i < posts; ++i) {
    const std::size_t number = i % 11 == 5 ? i : i + 1 + (i % 89 == 0 ? 99000 : 0);
    if (next() % 40 == 0) log += "no post<>\r\n";
    const std::string time =
        badTimeAt && *badTimeAt == i ? "soon" : std::to_string(1000000000 + i * 61);
    log += std::to_string(number) + "<>" + std::to_string(next() % 3 ? 0 : next() % (i + 1)) +
           "<><>" + (next() % 2 ? "Re: " : "") + test::Sjis("件名 ") +
           std::to_string(next() % 100) + "<>" + (next() % 3 ? "m@example.jp" : "bad") +
           "<>u.example/<>" + test::Sjis(next() % 2 ? "名前" : "Taro") + "<><>" +
           test::Sjis("本文&amp;<br>From 二行目") + "<>" + time + "<>pw<>ip<><><><><>\r\n";
  }
  return log;
}

struct Variant {
  const char* name;
  std::optional<TConvertType> type;
  std::optional<CodePageId> output;
};

const Variant kVariants[] = {
    {"Mbox", TConvertType::ctMbox, std::nullopt},
    {"MailInUtf8", TConvertType::ctMail, CodePageId::Utf8},
    {"NiftyInEucJp", TConvertType::ctNifty, CodePageId::EucJp},
    {"SortedInUtf8", std::nullopt, CodePageId::Utf8},
};

TConvertOptions OptionsOf(const Variant& variant, unsigned workers) {
  TConvertOptions options;
  options.ConvertType = variant.type;
  options.OutputEncoding = variant.output;
  options.AddURL = true;
  options.ForumID = "NIF00123";
  options.SrcFile = "board.log";
  options.WorkerThreads = workers;
  options.TimeZoneBias = test::kJapanBias;
  return options;
}

struct Outcome {
  std::vector<std::string> lines;
  std::vector<std::string> events;
  std::string failure;
};

Outcome Convert(const std::string& log, const TConvertOptions& options) {
  LineList lines = test::LinesOf(log);
  TLogRecord fields;
  RecordingHost host;
  Outcome outcome;
  try {
    ConvertPosts(lines, fields, options, host);
  } catch (const RunError& error) {
    outcome.failure = error.what();
  }
  for (std::string_view line : lines.Entries()) outcome.lines.emplace_back(line);
  outcome.events = host.Events();
  return outcome;
}

class PassVariants : public ::testing::TestWithParam<Variant> {};

TEST_P(PassVariants, AnyNumberOfWorkersGivesTheSingleWalksResult) {
  for (std::optional<std::size_t> badTime :
       {std::optional<std::size_t>(), std::optional<std::size_t>(1500)}) {
    const std::string log = GeneratedLog(2500, badTime);
    const Outcome single = Convert(log, OptionsOf(GetParam(), 1));
    EXPECT_EQ(single.failure.empty(), !badTime.has_value());
    for (unsigned workers : {2u, 3u, 7u}) {
      SCOPED_TRACE(std::to_string(workers) + " workers" + (badTime ? ", bad time" : ""));
      const Outcome parallel = Convert(log, OptionsOf(GetParam(), workers));
      EXPECT_EQ(parallel.failure, single.failure);
      EXPECT_EQ(parallel.events, single.events);
      EXPECT_EQ(parallel.lines, single.lines);
    }
  }
}

// The file of a run that writes ahead, and of one whose destination could not be created while
// the pass worked, so that everything was saved at the end. A run that fails after it wrote
// ahead leaves nothing of it.
TEST_P(PassVariants, WrittenAheadOrSavedAtTheEndTheSameFile) {
  for (std::optional<std::size_t> badTime :
       {std::optional<std::size_t>(), std::optional<std::size_t>(40000)}) {
    SCOPED_TRACE(badTime ? "bad time" : "no bad time");
    const std::string log = GeneratedLog(50000, badTime);
    test::TempDir dir;
    TConvertOptions options = OptionsOf(GetParam(), 3);
    options.SrcFile = dir.File("board.log");
    options.DstFile = dir.File("ahead.txt");
    test::WriteFile(options.SrcFile, log);
    RecordingHost host;
    RecordingOpener opener(host);
    EXPECT_EQ(ConvertRun(options, host, opener),
              badTime ? RunOutcome::Failed : RunOutcome::Converted);
    if (badTime) {
      EXPECT_EQ(test::FolderEntries(dir.Path()), std::vector<std::string>{"board.log"});
      continue;
    }

    LineList lines = test::LinesOf(log);
    TLogRecord fields;
    RecordingHost laterHost;
    LineListSaver saver(dir.File("later/at-the-end.txt"));
    saver.SetForm(OutputFormOf(options), 3);
    ConvertPosts(lines, fields, options, laterHost, &saver);
    EXPECT_FALSE(saver.Begun());
    std::filesystem::create_directory(dir.File("later"));
    saver.Finish(lines);
    EXPECT_EQ(test::ReadFile(dir.File("later/at-the-end.txt")),
              test::ReadFile(dir.File("ahead.txt")));
  }
}

INSTANTIATE_TEST_SUITE_P(Variants, PassVariants, ::testing::ValuesIn(kVariants),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

class MboxRun : public ::testing::Test {
 protected:
  static constexpr const char* kEarlierFile = "an earlier result\n";

  // The run's events without the two paths, and its file, which held kEarlierFile before.
  std::pair<std::vector<std::string>, std::string> Run(const std::string& log, TConvertType type) {
    test::TempDir dir;
    TConvertOptions options;
    options.ConvertType = type;
    options.TimeZoneBias = test::kJapanBias;
    options.SrcFile = dir.File("board.log");
    options.DstFile = dir.File("board.out");
    test::WriteFile(options.SrcFile, log);
    test::WriteFile(options.DstFile, kEarlierFile);
    RecordingHost host;
    RecordingOpener opener(host);
    ConvertRun(options, host, opener);
    std::vector<std::string> events;
    for (const std::string& event : host.Events()) {
      if (event.find("board.") == std::string::npos) events.push_back(event);
    }
    return {events, test::ReadFile(options.DstFile)};
  }
};

TEST_F(MboxRun, LogAndStatusAsForMail) {
  for (std::optional<std::size_t> badTime :
       {std::optional<std::size_t>(), std::optional<std::size_t>(700)}) {
    const std::string log = GeneratedLog(1000, badTime);
    EXPECT_EQ(Run(log, TConvertType::ctMbox).first, Run(log, TConvertType::ctMail).first);
  }
}

struct FailedRunCase {
  const char* name;
  std::size_t badPost;  // the post whose time is no integer, in sorted order
};

const FailedRunCase kFailedRunCases[] = {{"FirstPost", 0}, {"MiddlePost", 1}, {"LastPost", 2}};

class MboxFailedRun : public MboxRun, public ::testing::WithParamInterface<FailedRunCase> {};

// Neither the messages before the post that could not be read nor the raw lines from it on
// (their passwords and addresses included): the earlier file as it was, wherever the post is.
TEST_P(MboxFailedRun, LeavesTheEarlierFileAndNoRawLine) {
  std::string lines[3];
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string number = std::to_string(i + 1);
    lines[i] = test::Joined({number, "1", "", test::Sjis("件名"), "", "", "B", "", "b",
                             i == GetParam().badPost ? "later" : "100000000" + number, "secret",
                             "192.0.2.1", "", "", "", ""}) +
               "\r\n";
  }
  for (TConvertType type : {TConvertType::ctMbox, TConvertType::ctMail}) {
    SCOPED_TRACE(type == TConvertType::ctMbox ? "mbox" : "mail");
    const auto [events, file] = Run(lines[0] + lines[1] + lines[2], type);
    EXPECT_EQ(file, kEarlierFile);
    EXPECT_EQ(events.back(), "report:'later' は整数ではありません.");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MboxFailedRun, ::testing::ValuesIn(kFailedRunCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace quorvel
