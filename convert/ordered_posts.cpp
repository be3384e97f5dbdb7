#include "convert/ordered_posts.h"

#include <exception>
#include <optional>
#include <string>

#include "convert/errors.h"
#include "convert/integer_text.h"
#include "convert/ordering.h"
#include "convert/parallel.h"
#include "convert/post_order.h"
#include "convert/post_reading.h"
#include "convert/progress.h"

namespace quorvel {

namespace {

// The keys of every post, read by the workers; then, in line order on this thread, the status
// line and the numbering checks, up to the first post whose time is no integer text, which
// fails the run as it fails the mail conversion.
std::vector<PostKey> ReadKeys(const LineList& lines, const TConvertOptions& options,
                              const CodePage& codePage, RunHost& host) {
  const std::vector<std::string_view>& entries = lines.Entries();
  const std::size_t count = entries.size();
  std::vector<PostKey> keys(count);
  const std::vector<std::uint32_t> occurrences = Occurrences(entries);
  const unsigned workers = WorkerCount(count, options.WorkerThreads);
  // Each worker stops at its first bad post time; the earliest one counts.
  std::vector<std::size_t> badAt(workers, count);
  std::vector<std::string_view> badText(workers);
  ForEachRange(count, workers, [&](std::size_t begin, std::size_t end, unsigned worker) {
    TLogRecord fields;
    for (std::size_t i = begin; i < end; ++i) {
      SplitRecord(entries[i], fields, codePage);
      std::optional<std::int32_t> time = ParseIntegerText(fields[field::PostTime]);
      if (!time) {
        badAt[worker] = i;
        badText[worker] = fields[field::PostTime];
        return;
      }
      keys[i] = {ParseIntegerText(fields[field::Number]).value_or(0),
                 TextToIntDef(fields[field::Parent], 0), *time, occurrences[i]};
    }
  });
  std::size_t stop = count;
  std::string_view stopText;
  for (unsigned w = 0; w < workers; ++w) {
    if (badAt[w] < stop) {
      stop = badAt[w];
      stopText = badText[w];
    }
  }
  std::int32_t previous = 0;
  for (std::size_t i = 0; i < stop; ++i) {
    ShowLineIndex(host, i);
    if (i != 0) LogNumbering(host, keys[i].Number, previous, NumberText(entries[i]));
    previous = keys[i].Number;
  }
  if (stop < count) {
    ShowLineIndex(host, stop);
    throw IntegerConvertError(stopText, codePage);
  }
  return keys;
}

}  // namespace

void OrderedPosts::Read(std::size_t index, TPostEntry& post, TLogRecord& fields) const {
  SplitRecord(lines_[index], fields, codePage_);
  FillEntry(post, fields, codePage_);
}

RunOutcome ConvertRunToWriter(const TConvertOptions& options, RunHost& host, PostsWriter& writer) {
  if (!PathsPass(options, host) || !writer.DestinationPasses(options, host))
    return RunOutcome::Rejected;

  host.ClearLog();
  host.AddLogEntry("変換元: " + options.SrcFile);
  host.AddLogEntry("変換先: " + options.DstFile + "\r\n");

  std::exception_ptr failure;
  {
    LineList lines;
    TLogRecord fields;
    try {
      const CodePage& codePage = CodePage::Get(options.CodePage);
      LoadLog(options, lines, host);
      NormalizeLines(lines, fields, codePage, host, options.WorkerThreads);
      host.SetStatus("ソートしています...");
      PostLineOrder(options.CollationLocale, codePage).Sort(lines.Entries());
      const OrderedPosts posts(lines, ReadKeys(lines, options, codePage, host), codePage);
      writer.Write(posts, host);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  host.SetStatus("");
  host.AddLogEntry("\r\n変換終了\r\n");
  if (failure) {
    host.ReportFailure(WithFullStop(MessageOf(failure)));
    return RunOutcome::Failed;
  }
  return RunOutcome::Converted;
}

}  // namespace quorvel
