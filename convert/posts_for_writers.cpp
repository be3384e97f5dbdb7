#include "convert/posts_for_writers.h"

#include <optional>
#include <string>
#include <utility>

#include "convert/errors.h"
#include "convert/integer_text.h"
#include "convert/post_pass.h"
#include "convert/parallel.h"
#include "convert/post_collation.h"
#include "convert/post_reading.h"
#include "convert/progress.h"
#include "platform/mapped_file.h"

namespace quorvel {

namespace {

// Posts read between two hand-backs of the log's pages. Each read may bring in the pages around
// its post (64 KB), so that reads all over the log would soon hold all of it.
constexpr std::size_t kReadsPerRelease = 256;

// The keys of every post, read by the workers; then, in line order on this thread, the status
// line and the numbering checks, up to the first post whose time is no integer text, which
// fails the run as it fails the mail conversion.
std::vector<PostKey> ReadKeys(const std::vector<PostLine>& posts, const TConvertOptions& options,
                              const CodePage& codePage, RunHost& host) {
  const std::size_t count = posts.size();
  std::vector<PostKey> keys(count);
  const std::vector<std::uint32_t> occurrences = Occurrences(posts);
  const unsigned workers = WorkerCount(count, options.WorkerThreads);
  // Each worker stops at its first bad post time; the earliest one counts.
  std::vector<std::size_t> badAt(workers, count);
  std::vector<std::string_view> badText(workers);
  const SeparatorWalk walk = SeparatorWalkOf(options);
  ForEachRange(count, workers, [&](std::size_t begin, std::size_t end, unsigned worker) {
    TLogRecord split;
    ReadFields fields;
    // The log's pages go behind the reading: the writer maps again what it reads.
    MappedReadSpan read;
    for (std::size_t i = begin; i < end; ++i) {
      if ((i - begin) % kReadsPerRelease == 0) read.Release();
      read.Add(posts[i].rest);
      ReadFieldsOf(posts[i], split, codePage, walk, fields);
      const std::string_view timeText = fields[field::PostTime - kFirstReadField];
      std::optional<std::int32_t> time = ParseIntegerText(timeText);
      if (!time) {
        badAt[worker] = i;
        badText[worker] = timeText;
        return;
      }
      keys[i] = {posts[i].number, posts[i].parent, *time, occurrences[i]};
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
    if (i != 0) LogNumbering(host, keys[i].Number, previous);
    previous = keys[i].Number;
  }
  if (stop < count) {
    ShowLineIndex(host, stop);
    throw IntegerConvertError(stopText, codePage);
  }
  return keys;
}

}  // namespace

OrderedPosts::OrderedPosts(std::vector<PostLine> posts, std::vector<PostKey> keys,
                           const CodePage& codePage, SeparatorWalk walk, TDateTime timeBase)
    : posts_(std::move(posts)),
      keys_(std::move(keys)),
      codePage_(codePage),
      walk_(walk),
      timeBase_(timeBase) {
  // The few rests that were copied lie outside it.
  for (const PostLine& post : posts_) {
    if (!MappedFileHolding(post.rest.data()).empty()) {
      mapped_ = post.rest.data();
      break;
    }
  }
}

void OrderedPosts::Read(std::size_t index, TPostEntry& post, TLogRecord& fields) const {
  ReadFields read;
  ReadFieldsOf(posts_[index], fields, codePage_, walk_, read);
  // Written for each read rather than kept for every post.
  thread_local char numberTexts[2 * kFiveDigitsRoom];
  char* const numberEnd = PutFiveDigits(numberTexts, posts_[index].number);
  char* const parentEnd = PutFiveDigits(numberEnd, posts_[index].parent);
  FillEntry(post, std::string_view(numberTexts, static_cast<std::size_t>(numberEnd - numberTexts)),
            std::string_view(numberEnd, static_cast<std::size_t>(parentEnd - numberEnd)),
            posts_[index].parent, read,
            codePage_, timeBase_);
  if (mapped_ != nullptr && ++reads_ % kReadsPerRelease == 0) ReleaseMappedFile(mapped_);
}

void WriterPass::Convert(LineList& lines, TLogRecord& fields, RunHost& host) {
  const CodePage& codePage = CodePage::Get(options_.CodePage);
  std::vector<PostLine> posts = NormalizeAndSort(lines, fields, options_, host);
  std::vector<PostKey> keys = ReadKeys(posts, options_, codePage, host);
  OrderedPosts ordered(std::move(posts), std::move(keys), codePage, SeparatorWalkOf(options_),
                       TimeBaseForBias(options_.TimeZoneBias));
  ordered.WatchSource(lines.Store(), options_.SrcFile);
  writer_.Write(ordered, host);
}

}  // namespace quorvel
