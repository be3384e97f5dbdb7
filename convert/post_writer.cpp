// Workers build the blocks of small chunks of lines while the calling thread shows and writes
// the chunks before, in their order.
#include "convert/post_writer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "convert/format_text.h"
#include "convert/html_decode.h"
#include "convert/integer_text.h"
#include "convert/mail.h"
#include "convert/mbox/mbox.h"
#include "convert/nifty.h"
#include "convert/post_pass.h"
#include "convert/output_form.h"
#include "convert/parallel.h"
#include "convert/post_entry.h"
#include "convert/post_reading.h"
#include "convert/progress.h"
#include "convert/transcoder.h"
#include "platform/mapped_file.h"
#include "platform/processors.h"

namespace quorvel {

namespace {

// Lines a worker builds at a time: small enough that the writing starts soon and the workers
// share the lines evenly, large enough that claiming and handing on cost little.
constexpr std::size_t kLinesPerChunk = 512;
// Threads that build blocks at most, as in the other passes.
constexpr std::size_t kMaxBuildWorkers = 8;
// A block's length beyond its line's, at most, for all but rare posts: the headers' texts.
constexpr std::size_t kBlockOverhead = 128;
// The same for an mbox message: its headers, and its texts grown into UTF-8.
constexpr std::size_t kMessageOverhead = 512;

// The board's mark, from the first post's line.
std::string BoardMarkOfPosts(const std::vector<PostLine>& posts, const CodePage& codePage) {
  if (posts.empty()) return {};
  std::string first;
  AppendPostLineText(first, posts.front());
  return BoardMarkOf({first}, codePage);
}

// The lines [first, first + size) of the list, built by one worker: every line followed by the
// file's line end, in the file's code page, where each line's text lies, and each post's number.
struct Chunk {
  struct Span {
    std::size_t offset, length;
  };
  std::size_t first = 0;
  std::size_t size = 0;
  std::string finished;
  std::vector<Span> spans;
  std::vector<std::int32_t> numbers;
  // The characters replaced on the way into the file's code page.
  std::size_t replaced = 0;
  // The lines finished: all, or those before the first post that could not be read, and why.
  std::size_t finishedLines = 0;
  std::exception_ptr failure;
};

class BlockBuilder {
 public:
  BlockBuilder(const std::vector<PostLine>& posts, TLogRecord& fields,
               const TConvertOptions& options, const OutputForm& form, unsigned workers)
      : posts_(posts),
        fields_(fields),
        options_(options),
        codePage_(CodePage::Get(options.CodePage)),
        walk_(SeparatorWalkOf(options)),
        timeBase_(TimeBaseForBias(options.TimeZoneBias)),
        form_(form),
        mbox_(options.ConvertType == TConvertType::ctMbox),
        transcode_(form.Converts() && !mbox_) {
    nifty_.ForumID = options.ForumID;
    nifty_.Total = options.Total;
    nifty_.AdjustTitle = options.AdjustTitle;
    nifty_.AddURL = options.AddURL;
    nifty_.Separators = options.Separators;
    nifty_.Page = &codePage_;
    if (mbox_) {
      occurrences_ = Occurrences(posts);
      domain_ = MessageIdDomainOf(options.SrcFile, BoardMarkOfPosts(posts, codePage_));
      threads_ = std::make_unique<ThreadIndex>(posts);
    }
    // Each worker keeps its converters and its room for a block from chunk to chunk.
    blocks_.resize(workers);
    if (Converts()) {
      for (unsigned w = 0; w < workers; ++w)
        transcoders_.emplace_back(form.From, mbox_ ? CodePageId::Utf8 : form.To);
    }
  }

  // Whether the blocks come in another code page than the log's.
  bool Converts() const { return mbox_ || transcode_; }

  // Builds the lines [first, end) into `chunk`, as worker `worker` (one thread at a time, 0 the
  // calling thread).
  void Build(Chunk& chunk, unsigned worker, std::size_t first, std::size_t end) const {
    chunk.first = first;
    chunk.size = end - first;
    chunk.spans.resize(chunk.size);
    chunk.numbers.resize(chunk.size);
    chunk.replaced = 0;
    chunk.finishedLines = chunk.size;
    chunk.failure = nullptr;
    TLogRecord ownFields;
    TLogRecord& split = worker == 0 ? fields_ : ownFields;
    TPostEntry post;
    std::string numberText, parentText;
    ReadFields read;
    std::string& out = chunk.finished;
    out.clear();
    std::size_t expected = 0;
    for (std::size_t i = first; i < end; ++i) expected += posts_[i].rest.size();
    if (mbox_)
      out.reserve(expected * 3 / 2 + chunk.size * kMessageOverhead);
    else
      out.reserve((expected + chunk.size * kBlockOverhead) * (transcode_ ? 3 : 2) / 2);
    Transcoder* transcoder = Converts() ? &transcoders_[worker] : nullptr;
    std::string& block = blocks_[worker];  // in the log's code page, before it is converted
    std::vector<std::int32_t> ancestors;
    for (std::size_t k = 0; k < chunk.size; ++k) {
      const std::size_t i = first + k;
      const PostLine& line = posts_[i];
      ReadFieldsOf(line, split, codePage_, walk_, read);
      numberText.clear();
      AppendFiveDigits(numberText, line.number);
      parentText.clear();
      AppendFiveDigits(parentText, line.parent);
      try {
        FillEntry(post, numberText, parentText, line.parent, read, codePage_, timeBase_);
      } catch (...) {
        chunk.finishedLines = k;
        chunk.failure = std::current_exception();
        return;
      }
      chunk.numbers[k] = line.number;
      std::size_t offset = out.size();
      if (mbox_) {
        threads_->AncestorsOf(i, ancestors);
        AppendMboxMessage(out, {&post, occurrences_[i], domain_, ancestors, timeBase_},
                          *transcoder);
      } else if (transcode_) {
        block.clear();
        AppendBlock(block, line, post);
        chunk.replaced += transcoder->Append(out, block);
      } else {
        AppendBlock(out, line, post);
      }
      chunk.spans[k] = {offset, out.size() - offset};
      out += form_.LineEnd;
    }
  }

 private:
  void AppendBlock(std::string& out, const PostLine& line, const TPostEntry& post) const {
    if (!options_.ConvertType)
      AppendPostLineText(out, line);  // no type: the normalised line stays as it is
    else if (*options_.ConvertType == TConvertType::ctNifty)
      AppendNiftyBlock(out, post, nifty_);
    else
      AppendMailBlock(out, post, options_.AddURL, options_.Separators);
  }

  const std::vector<PostLine>& posts_;
  TLogRecord& fields_;
  const TConvertOptions& options_;
  const CodePage& codePage_;
  const SeparatorWalk walk_;
  const TDateTime timeBase_;
  const OutputForm& form_;
  const bool mbox_;
  const bool transcode_;
  NiftyOptions nifty_;
  std::vector<std::uint32_t> occurrences_;
  std::string domain_;
  std::unique_ptr<ThreadIndex> threads_;
  mutable std::vector<Transcoder> transcoders_;
  mutable std::vector<std::string> blocks_;
};

// Hands the pages of a mapped source back to the page cache as the posts that read them are
// written: the source is divided into regions, each released once the last post that reads it
// is written. Workers find those last posts before the pass, so the writing has only to walk
// the regions in that order.
class SourceRelease {
 public:
  SourceRelease(const std::vector<PostLine>& posts, unsigned workers) {
    if (posts.empty()) return;
    // The rests of the first posts may lie outside the source: copied, or hidden.
    for (const PostLine& post : posts) {
      source_ = MappedFileHolding(post.rest.data());
      if (!source_.empty()) break;
    }
    if (source_.empty()) return;
    const std::size_t regions = (source_.size() + kRegionSize - 1) / kRegionSize;
    // Each worker the last post of its range for each region; the later ranges' posts come later.
    workers = std::max(1u, workers);
    std::vector<std::vector<std::size_t>> lastIn(workers, std::vector<std::size_t>(regions, kNone));
    ForEachRange(posts.size(), workers, [&](std::size_t begin, std::size_t end, unsigned w) {
      for (std::size_t i = begin; i < end; ++i) {
        auto [first, last] = RegionsOf(posts[i]);
        for (std::size_t r = first; r < last; ++r) lastIn[w][r] = i;
      }
    });
    lastReader_.assign(regions, kNone);
    for (const std::vector<std::size_t>& last : lastIn) {
      for (std::size_t r = 0; r < regions; ++r) {
        if (last[r] != kNone) lastReader_[r] = last[r];
      }
    }
    for (std::size_t r = 0; r < regions; ++r) {
      if (lastReader_[r] != kNone) order_.push_back(r);
    }
    std::stable_sort(order_.begin(), order_.end(), [this](std::size_t a, std::size_t b) {
      return lastReader_[a] < lastReader_[b];
    });
  }

  // The posts before `end` are written.
  void WrittenUpTo(std::size_t end) {
    for (; next_ < order_.size() && lastReader_[order_[next_]] < end; ++next_) {
      const std::size_t begin = order_[next_] * kRegionSize;
      ReleaseMappedPages(source_.data() + begin,
                         source_.data() + std::min(source_.size(), begin + kRegionSize));
    }
  }

 private:
  static constexpr std::size_t kRegionSize = 1 << 20;
  static constexpr std::size_t kNone = SIZE_MAX;

  // The regions the post's rest lies in; none when it lies outside the source (kept aside).
  std::pair<std::size_t, std::size_t> RegionsOf(const PostLine& post) const {
    const auto base = reinterpret_cast<std::uintptr_t>(source_.data());
    const auto begin = reinterpret_cast<std::uintptr_t>(post.rest.data());
    if (begin < base || begin - base >= source_.size()) return {0, 0};
    const std::uintptr_t end = begin + post.rest.size();
    return {(begin - base) / kRegionSize, (end - base + kRegionSize - 1) / kRegionSize};
  }

  std::string_view source_;
  std::vector<std::size_t> lastReader_;  // for each region; kNone where no post reads it
  std::vector<std::size_t> order_;       // the regions read, by their last readers
  std::size_t next_ = 0;                 // the first of order_ not released yet
};

// Threads that build the blocks, the calling thread (which also writes them) among them: one a
// processor, since more only take turns with the writing; for an mbox, whose message costs about
// three mail blocks to build, two a processor, so that the building keeps pace with the writing.
// A few chunks each at least.
unsigned BuildWorkers(std::size_t count, const TConvertOptions& options) {
  if (options.WorkerThreads != 0) return WorkerCount(count, options.WorkerThreads);
  const unsigned perProcessor = options.ConvertType == TConvertType::ctMbox ? 2 : 1;
  const std::size_t useful = std::max<std::size_t>(1, count / (4 * kLinesPerChunk));
  return static_cast<unsigned>(
      std::min<std::size_t>({perProcessor * UsableProcessors(), kMaxBuildWorkers, useful}));
}

// Chunks built or waiting to be written at most: a few for each worker, so that none waits for
// the writing; the memory of a chunk's blocks is used again for a later one.
unsigned SlotsFor(unsigned workers) { return 2 * workers + 2; }

}  // namespace

void WritePosts(LineList& lines, const std::vector<PostLine>& posts, TLogRecord& fields,
                const TConvertOptions& options, RunHost& host, LineListSaver* saveAhead) {
  std::vector<std::string_view>& entries = lines.Entries();
  const std::size_t count = posts.size();
  const OutputForm form = OutputFormOf(options);
  // Finished lines go to the file batch by batch when it can be written now; otherwise each
  // block takes the place of its post in the list, for the cleanup to save. Written lines need
  // no entries, unless the pass stops early.
  const bool writingAhead = count > 0 && saveAhead != nullptr && saveAhead->Begin();
  if (!writingAhead) entries.assign(count, std::string_view());

  SourceRelease release(posts, WorkerCount(count, options.WorkerThreads));
  const unsigned workers = BuildWorkers(count, options);
  const BlockBuilder builder(posts, fields, options, form, workers);
  std::vector<Chunk> chunks(SlotsFor(workers));
  std::int32_t previous = 0;
  std::exception_ptr failure;
  std::string text;
  auto build = [&](unsigned worker, unsigned slot, std::size_t first, std::size_t end) {
    builder.Build(chunks[slot], worker, first, end);
  };
  auto emit = [&](unsigned slot, std::size_t, std::size_t) {
    const Chunk& chunk = chunks[slot];
    const std::size_t stop = chunk.finishedLines;
    release.WrittenUpTo(chunk.first + stop);
    // In line order, as far as the first post that could not be read: the status line and the
    // numbering checks against the post before.
    for (std::size_t k = 0; k < stop; ++k) {
      const std::size_t i = chunk.first + k;
      ShowLineIndex(host, i);
      if (i != 0) LogNumbering(host, chunk.numbers[k], previous);
      previous = chunk.numbers[k];
    }
    // The characters replaced count where the converted lines are used: without a type and
    // without writing ahead, the list keeps its lines and the save converts and counts them.
    if (saveAhead != nullptr && (writingAhead || options.ConvertType) && stop > 0)
      saveAhead->AddReplaced(chunk.replaced);
    // Then the finished lines leave the pass: to the file, or as blocks in place of their posts.
    if (writingAhead) {
      if (stop > 0) saveAhead->WriteFinished(chunk.finished, stop);
    } else if (options.ConvertType) {
      for (std::size_t k = 0; k < stop; ++k) {
        const Chunk::Span& span = chunk.spans[k];
        entries[chunk.first + k] =
            lines.Store().Store(std::string_view(chunk.finished).substr(span.offset, span.length));
      }
      // The blocks are in the file's code page already; the lines behind them are not.
      if (saveAhead != nullptr && builder.Converts()) saveAhead->MarkConverted(chunk.first + stop);
    } else {
      // No type: the normalised lines, in the log's code page as the saver expects them.
      for (std::size_t k = 0; k < stop; ++k) {
        text.clear();
        AppendPostLineText(text, posts[chunk.first + k]);
        entries[chunk.first + k] = lines.Store().Store(text);
      }
    }
    failure = chunk.failure;
    if (failure) {
      ShowLineIndex(host, chunk.first + stop);
      // An mbox holds messages only: the raw lines from the failing post on would read as part
      // of the message before them, or make a file that no reader takes for a mailbox. Other
      // types keep them as normalised lines.
      if (options.ConvertType == TConvertType::ctMbox)
        entries.resize(chunk.first + stop);
      else
        PutPostLines(lines, posts, chunk.first + stop);
    }
    return !failure;
  };
  ForEachChunkInOrder(count, kLinesPerChunk, workers, static_cast<unsigned>(chunks.size()), build,
                      emit);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace quorvel
