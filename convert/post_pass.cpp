#include "convert/post_pass.h"

#include <string>
#include <vector>

#include "convert/doubtful_lines.h"
#include "convert/hidden_posts.h"
#include "convert/integer_text.h"
#include "convert/parallel.h"
#include "convert/post_collation.h"
#include "convert/post_writer.h"
#include "convert/progress.h"
#include "platform/mapped_file.h"

namespace quorvel {

namespace {

// Lines between two hand-backs of the source's pages.
constexpr std::size_t kLinesPerRelease = 4096;

// The post of a line that IsValidRecord holds for. The rest is a view into the line when the line
// has a "<>" behind field 15; a line that ends with field 15 gets its rest, with the separator
// added, in `aside`.
PostLine PostOf(const TLogRecord& fields, std::size_t fieldCount, TextStore& aside) {
  PostLine post;
  post.number = ParseIntegerText(fields[field::Number]).value_or(0);
  post.parent = TextToIntDef(fields[field::Parent], 0);
  const char* restBegin = fields[2].data();
  const std::string_view last = fields[RecordFieldCount - 1];
  const std::size_t length = static_cast<std::size_t>(last.data() + last.size() - restBegin);
  if (fieldCount > RecordFieldCount) {
    post.rest = std::string_view(restBegin, length + RecordSeparator.size());
  } else {
    char* room = aside.Allocate(length + RecordSeparator.size());
    std::copy_n(restBegin, length, room);
    std::copy(RecordSeparator.begin(), RecordSeparator.end(), room + length);
    post.rest = std::string_view(room, length + RecordSeparator.size());
  }
  // A copied rest has the same layout as the line's.
  if (post.rest.size() <= UINT16_MAX) {
    for (std::size_t k = 0; k < kFieldStarts; ++k) {
      const char* start = fields[kFirstReadField + k].data();
      post.fieldStarts[k] = static_cast<std::uint16_t>(start - restBegin);
    }
  }
  return post;
}

}  // namespace

SeparatorWalk SeparatorWalkOf(const TConvertOptions& options) {
  const bool newFile = options.ConvertType == TConvertType::ctMbox ||
                       options.ConvertType == TConvertType::ctHtml;
  return newFile ? SeparatorWalk::AtEveryPair : SeparatorWalk::ByCharacters;
}

std::vector<PostLine> NormalizePosts(LineList& lines, TLogRecord& fields,
                                     const CodePage& codePage, RunHost& host,
                                     unsigned workerThreads, SeparatorWalk walk) {
  const std::vector<std::string_view>& entries = lines.Entries();
  const std::size_t count = entries.size();
  const unsigned workers = WorkerCount(count, workerThreads);
  // Each worker puts the posts of its lines at the start of its part of one list, which is then
  // closed up; the few rests that must be copied go into the worker's store.
  std::vector<PostLine> posts;
  ResizeSharingFirstTouches(posts, count, workers);
  std::vector<std::size_t> firstOf(workers, 0), kept(workers, 0);
  std::vector<TextStore> asides(workers);
  std::vector<DoubtfulLines> moved(workers);
  ForEachRange(count, workers, [&](std::size_t begin, std::size_t end, unsigned worker) {
    TLogRecord ownFields;
    TLogRecord& split = worker == 0 ? fields : ownFields;
    std::size_t next = begin;
    // The lines read so far go back to the page cache now and then; the writers map again what
    // they read of them.
    std::size_t releasedUpTo = begin;
    for (std::size_t i = begin; i < end; ++i) {
      std::size_t hidden = 0;
      std::size_t fieldCount = SplitRecord(entries[i], split, codePage, walk, hidden);
      if (IsValidRecord(split, fieldCount)) {
        posts[next++] = PostOf(split, fieldCount, asides[worker]);
        if (hidden > 0) moved[worker].Note(i, Doubt::HiddenSeparator);
      }
      if (i - releasedUpTo >= kLinesPerRelease) {
        ReleaseMappedPages(entries[releasedUpTo].data(), entries[i].data());
        releasedUpTo = i;
      }
    }
    if (releasedUpTo < end)
      ReleaseMappedPages(entries[releasedUpTo].data(), entries[end - 1].data());
    firstOf[worker] = begin;
    kept[worker] = next - begin;
  });
  // The status line counts down, as the walk from the last line does, while a worker closes up
  // the list.
  std::size_t total = 0;
  RunBeside(
      workers, [&] { for (std::size_t i = count; i-- > 0;) ShowLineIndex(host, i); },
      [&] {
        for (unsigned w = 0; w < workers; ++w) {
          const auto begin = posts.begin() + static_cast<std::ptrdiff_t>(firstOf[w]);
          std::copy(begin, begin + static_cast<std::ptrdiff_t>(kept[w]),
                    posts.begin() + static_cast<std::ptrdiff_t>(total));
          total += kept[w];
        }
      });
  for (TextStore& aside : asides) lines.Store().Absorb(std::move(aside));
  posts.resize(total);
  // The workers' ranges follow one another: the lines come in ascending order.
  DoubtfulLines named;
  for (const DoubtfulLines& found : moved) named.Append(found);
  named.Log(host);
  return posts;
}

void PutPostLines(LineList& lines, const std::vector<PostLine>& posts, std::size_t first) {
  std::vector<std::string_view>& entries = lines.Entries();
  entries.resize(posts.size());
  std::string text;
  for (std::size_t i = first; i < posts.size(); ++i) {
    text.clear();
    AppendPostLineText(text, posts[i]);
    entries[i] = lines.Store().Store(text);
  }
}

void NormalizeLines(LineList& lines, TLogRecord& fields, const CodePage& codePage, RunHost& host,
                    unsigned workerThreads) {
  const std::vector<PostLine> posts = NormalizePosts(lines, fields, codePage, host, workerThreads);
  PutPostLines(lines, posts, 0);
}

std::vector<PostLine> NormalizeAndSort(LineList& lines, TLogRecord& fields,
                                       const TConvertOptions& options, RunHost& host) {
  const CodePage& codePage = CodePage::Get(options.CodePage);
  std::vector<PostLine> posts = NormalizePosts(lines, fields, codePage, host,
                                               options.WorkerThreads, SeparatorWalkOf(options));
  // The posts hold what the pass needs of the lines; the bytes stay in the list's store.
  std::vector<std::string_view>().swap(lines.Entries());
  host.SetStatus("ソートしています...");
  // Mail programs and the web archive show numbers, not texts: there 99999 comes before 100000.
  const bool byValue = options.ConvertType == TConvertType::ctMbox ||
                       options.ConvertType == TConvertType::ctHtml;
  PostLineOrder(options.CollationLocale, codePage)
      .Sort(posts, options.WorkerThreads, byValue ? NumberOrder::Value : NumberOrder::Text);
  // Comparing posts of one number brought in the pages around them; the writers bring in again
  // what they read.
  if (!posts.empty()) ReleaseMappedFile(posts.front().rest.data());
  // After the sort, so that a hidden post keeps the place its own texts gave it among posts of
  // its number, and after the release, which finds the log's mapping by the first post's rest:
  // a hidden post's lies outside it. Before any writer reads a post.
  if (options.HiddenPosts)
    HideListedPosts(posts, *options.HiddenPosts, codePage, SeparatorWalkOf(options),
                    lines.Store(), host);
  return posts;
}

void ConvertPosts(LineList& lines, TLogRecord& fields, const TConvertOptions& options,
                  RunHost& host, LineListSaver* saveAhead) {
  const std::vector<PostLine> posts = NormalizeAndSort(lines, fields, options, host);
  WritePosts(lines, posts, fields, options, host, saveAhead);
}

}  // namespace quorvel
