// The passes split their lines among worker threads: whatever the number of workers, the lines,
// the log, the status texts and a failure must be those of a single walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "convert/errors.h"
#include "convert/line_list.h"
#include "convert/line_saver.h"
#include "convert/post_pass.h"
#include "convert/parallel.h"
#include "convert/recording_host.h"
#include "convert/records.h"
#include "convert/security.h"
#include "test_support.h"

namespace quorvel {
namespace {

using test::RecordingHost;

// A log of posts in a shuffled order with duplicates, gaps, six-digit numbers, parents, lines
// that are no posts, and optionally one post whose time is no integer.
std::string GeneratedLog(std::size_t posts, std::optional<std::size_t> badTimeAt) {
  std::uint64_t state = 99;
  auto next = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>(state >> 33);
  };
  std::string log;
  for (std::size_t i = 0; i < posts; ++i) {
    std::size_t number = i % 7 == 3 ? i : i + 1 + (i % 97 == 0 ? 99000 : 0);
    if (next() % 50 == 0) log += "not a post<>\r\n";
    std::string time = badTimeAt && *badTimeAt == i ? "later" : std::to_string(1000000000 + i * 60);
    log += std::to_string(number) + "<>" + std::to_string(next() % 3 ? 0 : next() % (i + 1)) +
           "<><>" + (next() % 2 ? "Re: " : "") + "subject " + std::to_string(next() % 100) +
           "<>m@x<>u.x<>" + test::Sjis("名前") + "<><>body&amp;<br>line<>" + time +
           "<>pw<>ip<><><><>" + (next() % 5 ? "<>" : "") + "\r\n";
  }
  return log;
}

struct Outcome {
  std::vector<std::string> lines;
  std::vector<std::string> events;
  std::string failure;
};

Outcome Convert(const std::string& log, std::optional<TConvertType> type, unsigned workers) {
  LineList lines = test::LinesOf(log);
  TLogRecord fields;
  TConvertOptions options;
  options.ConvertType = type;
  options.AddURL = true;
  options.ForumID = "NIF00123";
  options.WorkerThreads = workers;
  options.TimeZoneBias = test::kJapanBias;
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

TEST(ParallelPasses, AnyNumberOfWorkersGivesTheSingleWalksResult) {
  const std::optional<std::size_t> badTimes[] = {std::nullopt, 0, 1234, 2999};
  const std::optional<TConvertType> types[] = {TConvertType::ctMail, TConvertType::ctNifty,
                                               std::nullopt};
  for (auto badTime : badTimes) {
    const std::string log = GeneratedLog(3000, badTime);
    for (auto type : types) {
      const Outcome single = Convert(log, type, 1);
      EXPECT_FALSE(single.lines.empty());
      EXPECT_EQ(single.failure.empty(), !badTime.has_value());
      for (unsigned workers : {2u, 3u, 7u}) {
        SCOPED_TRACE("bad time at " + (badTime ? std::to_string(*badTime) : "none") + ", type " +
                     (type ? std::to_string(static_cast<int>(*type)) : "none") + ", " +
                     std::to_string(workers) + " workers");
        const Outcome parallel = Convert(log, type, workers);
        EXPECT_EQ(parallel.failure, single.failure);
        EXPECT_EQ(parallel.events, single.events);
        EXPECT_EQ(parallel.lines, single.lines);
      }
    }
  }
}

Outcome RemoveSecurity(const std::string& log, bool addURL, unsigned workers) {
  LineList lines = test::LinesOf(log);
  TLogRecord fields;
  TConvertOptions options;
  options.ConvertType = TConvertType::ctRemoveSecurity;
  options.AddURL = addURL;
  options.WorkerThreads = workers;
  RecordingHost host;
  RemoveSecurityInfo(lines, fields, options, host);
  Outcome outcome;
  for (std::string_view line : lines.Entries()) outcome.lines.emplace_back(line);
  outcome.events = host.Events();
  return outcome;
}

TEST(ParallelPasses, SecurityRemovalWithAnyNumberOfWorkersGivesTheSingleWalksResult) {
  // Lines that are no posts but hold a password, and posts that grow by their final separator.
  std::string log = GeneratedLog(2000, std::nullopt);
  for (int i = 0; i < 40; ++i) {
    log += "0<><><><><><><><><><>pw" + std::to_string(i) + "<>ip<><><><><>\r\n";
    log += std::to_string(i + 1) + "<><><><><><><><><><>pw<>ip<><><><>\n";
  }
  for (bool addURL : {false, true}) {
    const Outcome single = RemoveSecurity(log, addURL, 1);
    // The generated lines that are no posts and these 40: the first 20 named, then the count.
    std::vector<std::string> entries;
    std::copy_if(single.events.begin(), single.events.end(), std::back_inserter(entries),
                 [](const std::string& e) { return e.starts_with("log:"); });
    ASSERT_EQ(entries.size(), 21u);
    EXPECT_TRUE(entries.back().starts_with("log:  ほかに ")) << entries.back();
    for (unsigned workers : {2u, 5u}) {
      SCOPED_TRACE(std::to_string(workers) + " workers, AddURL " + (addURL ? "on" : "off"));
      const Outcome parallel = RemoveSecurity(log, addURL, workers);
      EXPECT_EQ(parallel.events, single.events);
      EXPECT_EQ(parallel.lines, single.lines);
    }
  }
}

// The file that a conversion leaves: saved at the end, or written ahead while it works.
struct SavedOutcome {
  std::string file;
  std::vector<std::string> events;
  std::string failure;
};

// With `fromFile`, the log is loaded from a file of its own, as a run loads it (a large one is
// mapped, and its pages go back to the page cache as the passes are done with them).
SavedOutcome ConvertAndSave(const std::string& log, std::optional<TConvertType> type,
                            unsigned workers, bool writeAhead, bool fromFile = false) {
  test::TempDir dir;
  const std::string path = dir.File("out.txt");
  LineList lines;
  if (fromFile) {
    test::WriteFile(dir.File("in.log"), log);
    LoadLines(dir.File("in.log"), lines);
  } else {
    lines = test::LinesOf(log);
  }
  TLogRecord fields;
  TConvertOptions options;
  options.ConvertType = type;
  options.WorkerThreads = workers;
  options.TimeZoneBias = test::kJapanBias;
  RecordingHost host;
  LineListSaver saver(path);
  SavedOutcome outcome;
  try {
    if (type == TConvertType::ctRemoveSecurity)
      RemoveSecurityInfo(lines, fields, options, host, writeAhead ? &saver : nullptr);
    else
      ConvertPosts(lines, fields, options, host, writeAhead ? &saver : nullptr);
  } catch (const RunError& error) {
    outcome.failure = error.what();
  }
  saver.Finish(lines);
  outcome.file = test::ReadFile(path);
  outcome.events = host.Events();
  return outcome;
}

TEST(ParallelPasses, WritingAheadGivesTheFileOfOneSaveAtTheEnd) {
  // More lines than one batch holds, so that batches follow one another; the bad post time falls
  // into the second batch or into none.
  for (auto badTime : {std::optional<std::size_t>(), std::optional<std::size_t>(67000)}) {
    const std::string log = GeneratedLog(70000, badTime);
    for (auto type : {std::optional<TConvertType>(TConvertType::ctMail),
                      std::optional<TConvertType>(TConvertType::ctRemoveSecurity),
                      std::optional<TConvertType>()}) {
      const SavedOutcome atTheEnd = ConvertAndSave(log, type, 1, false);
      const bool canFail = type != TConvertType::ctRemoveSecurity;
      EXPECT_EQ(atTheEnd.failure.empty(), !(badTime.has_value() && canFail));
      for (unsigned workers : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(workers) + " workers, type " +
                     (type ? std::to_string(static_cast<int>(*type)) : "none") +
                     (badTime ? ", bad time" : ""));
        const SavedOutcome ahead = ConvertAndSave(log, type, workers, true);
        EXPECT_EQ(ahead.failure, atTheEnd.failure);
        EXPECT_EQ(ahead.events, atTheEnd.events);
        EXPECT_TRUE(ahead.file == atTheEnd.file) << "the files differ";
      }
    }
  }
}

TEST(ParallelPasses, ALogLoadedFromItsFileGivesTheFileOfTheLogInMemory) {
  for (auto badTime : {std::optional<std::size_t>(), std::optional<std::size_t>(40000)}) {
    const std::string log = GeneratedLog(50000, badTime);
    ASSERT_GT(log.size(), 2u << 20);  // large enough to be mapped
    for (auto type : {std::optional<TConvertType>(TConvertType::ctMail),
                      std::optional<TConvertType>(TConvertType::ctMbox),
                      std::optional<TConvertType>(TConvertType::ctRemoveSecurity),
                      std::optional<TConvertType>()}) {
      for (unsigned workers : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(workers) + " workers, type " +
                     (type ? std::to_string(static_cast<int>(*type)) : "none") +
                     (badTime ? ", bad time" : ""));
        const SavedOutcome inMemory = ConvertAndSave(log, type, workers, true);
        const SavedOutcome loaded = ConvertAndSave(log, type, workers, true, true);
        EXPECT_EQ(loaded.failure, inMemory.failure);
        EXPECT_EQ(loaded.events, inMemory.events);
        EXPECT_TRUE(loaded.file == inMemory.file) << "the files differ";
      }
    }
  }
}

TEST(ParallelPasses, WorkerCountFollowsTheListsLength) {
  EXPECT_EQ(WorkerCount(0, 0), 1u);
  EXPECT_EQ(WorkerCount(100, 0), 1u);  // short lists stay on one thread
  EXPECT_EQ(WorkerCount(100, 4), 4u);  // a request is followed
  EXPECT_EQ(WorkerCount(3, 8), 3u);    // but never beyond one line a worker
  EXPECT_GE(WorkerCount(10'000'000, 0), 1u);
  EXPECT_LE(WorkerCount(10'000'000, 0), 8u);
}

}  // namespace
}  // namespace quorvel
