// WritePosts (declared in ordering.h): the forward pass over the sorted posts, numbering checks
// and blocks. Workers build the blocks of one batch of lines while the calling thread shows and
// writes the batch before.
#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "convert/format_text.h"
#include "convert/html_decode.h"
#include "convert/integer_text.h"
#include "convert/mail.h"
#include "convert/mbox.h"
#include "convert/nifty.h"
#include "convert/ordering.h"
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

// Lines built at a time: the memory for their blocks is used again two batches later.
constexpr std::size_t kLinesPerBatch = 1 << 12;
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

// The lines [first, first + size) of the list, built: each worker's part in order, every line
// followed by the file's line end, in the file's code page, where each line's text lies, and each
// post's number.
struct Batch {
  struct Span {
    unsigned worker;
    std::size_t offset, length;
  };
  std::size_t first = 0;
  std::size_t size = 0;
  std::vector<std::string> finished;
  std::vector<Span> spans;
  std::vector<std::int32_t> numbers;
  // The characters each worker replaced on the way into the file's code page.
  std::vector<std::size_t> replaced;
  // Where each worker stopped on a post it could not read, and why.
  std::vector<std::size_t> failedAt;
  std::vector<std::exception_ptr> failures;

  // The lines finished: all, or those before the first post that could not be read.
  std::size_t Finished() const {
    for (std::size_t w = 0; w < failures.size(); ++w) {
      if (failures[w]) return failedAt[w];
    }
    return size;
  }
  std::exception_ptr Failure() const {
    for (const std::exception_ptr& failure : failures) {
      if (failure) return failure;
    }
    return nullptr;
  }
};

class BlockBuilder {
 public:
  BlockBuilder(const std::vector<PostLine>& posts, TLogRecord& fields,
               const TConvertOptions& options, const OutputForm& form, unsigned workers)
      : posts_(posts),
        fields_(fields),
        options_(options),
        codePage_(CodePage::Get(options.CodePage)),
        form_(form),
        mbox_(options.ConvertType == TConvertType::ctMbox),
        transcode_(form.Converts() && !mbox_),
        workers_(workers) {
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
    // Builds run one at a time: each worker keeps its converters from batch to batch.
    if (Converts()) {
      for (unsigned w = 0; w < workers; ++w)
        transcoders_.emplace_back(form.From, mbox_ ? CodePageId::Utf8 : form.To);
    }
  }

  // Whether the blocks come in another code page than the log's.
  bool Converts() const { return mbox_ || transcode_; }

  void Build(Batch& batch, std::size_t first, std::size_t end) const {
    batch.first = first;
    batch.size = end - first;
    batch.finished.resize(workers_);
    batch.spans.assign(batch.size, Batch::Span{});
    batch.numbers.assign(batch.size, 0);
    batch.replaced.assign(workers_, 0);
    batch.failedAt.assign(workers_, batch.size);
    batch.failures.assign(workers_, nullptr);
    ForEachRange(batch.size, workers_, [&](std::size_t begin, std::size_t end, unsigned worker) {
      BuildPart(batch, begin, end, worker);
    });
  }

 private:
  void BuildPart(Batch& batch, std::size_t begin, std::size_t end, unsigned worker) const {
    TLogRecord ownFields;
    TLogRecord& split = worker == 0 ? fields_ : ownFields;
    TPostEntry post;
    std::string numberText, parentText;
    ReadFields read;
    std::string& out = batch.finished[worker];
    out.clear();
    std::size_t expected = 0;
    for (std::size_t k = begin; k < end; ++k) expected += posts_[batch.first + k].rest.size();
    if (mbox_)
      out.reserve(expected * 3 / 2 + (end - begin) * kMessageOverhead);
    else
      out.reserve((expected + (end - begin) * kBlockOverhead) * (transcode_ ? 3 : 2) / 2);
    Transcoder* transcoder = Converts() ? &transcoders_[worker] : nullptr;
    std::string block;  // in the log's code page, before it is converted
    std::vector<std::int32_t> ancestors;
    for (std::size_t k = begin; k < end; ++k) {
      const PostLine& line = posts_[batch.first + k];
      ReadFieldsOf(line, split, codePage_, read);
      numberText.clear();
      AppendFiveDigits(numberText, line.number);
      parentText.clear();
      AppendFiveDigits(parentText, line.parent);
      try {
        FillEntry(post, numberText, parentText, line.parent, read, codePage_);
      } catch (...) {
        batch.failedAt[worker] = k;
        batch.failures[worker] = std::current_exception();
        return;
      }
      batch.numbers[k] = line.number;
      std::size_t offset = out.size();
      if (mbox_) {
        threads_->AncestorsOf(batch.first + k, ancestors);
        AppendMboxMessage(out, {&post, occurrences_[batch.first + k], domain_, ancestors},
                          *transcoder);
      } else if (transcode_) {
        block.clear();
        AppendBlock(block, line, post);
        batch.replaced[worker] += transcoder->Append(out, block);
      } else {
        AppendBlock(out, line, post);
      }
      batch.spans[k] = {worker, offset, out.size() - offset};
      out += form_.LineEnd;
    }
  }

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
  const OutputForm& form_;
  const bool mbox_;
  const bool transcode_;
  NiftyOptions nifty_;
  std::vector<std::uint32_t> occurrences_;
  std::string domain_;
  std::unique_ptr<ThreadIndex> threads_;
  mutable std::vector<Transcoder> transcoders_;
  unsigned workers_;
};

// Hands the pages of a mapped source back to the page cache as the posts that read them are
// written: the source is divided into regions, each counting the posts that still read it.
class SourceRelease {
 public:
  explicit SourceRelease(const std::vector<PostLine>& posts) : posts_(posts) {
    if (posts.empty()) return;
    source_ = MappedFileHolding(posts.front().rest.data());
    if (source_.empty()) return;
    pending_.assign((source_.size() + kRegionSize - 1) / kRegionSize, 0);
    for (const PostLine& post : posts) {
      auto [first, last] = RegionsOf(post);
      for (std::size_t r = first; r < last; ++r) ++pending_[r];
    }
  }

  // The posts [first, last) are written.
  void Written(std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last && !pending_.empty(); ++i) {
      auto [from, to] = RegionsOf(posts_[i]);
      for (std::size_t r = from; r < to; ++r) {
        if (--pending_[r] != 0) continue;
        const std::size_t begin = r * kRegionSize;
        ReleaseMappedPages(source_.data() + begin,
                           source_.data() + std::min(source_.size(), begin + kRegionSize));
      }
    }
  }

 private:
  static constexpr std::size_t kRegionSize = 1 << 20;

  // The regions the post's rest lies in; none when it lies outside the source (kept aside).
  std::pair<std::size_t, std::size_t> RegionsOf(const PostLine& post) const {
    const auto base = reinterpret_cast<std::uintptr_t>(source_.data());
    const auto begin = reinterpret_cast<std::uintptr_t>(post.rest.data());
    if (begin < base || begin - base >= source_.size()) return {0, 0};
    const std::uintptr_t end = begin + post.rest.size();
    return {(begin - base) / kRegionSize, (end - base + kRegionSize - 1) / kRegionSize};
  }

  const std::vector<PostLine>& posts_;
  std::string_view source_;
  std::vector<std::uint32_t> pending_;
};

// An mbox message costs about three mail blocks to build: where the processors allow, its build
// takes up to twice the workers of the other passes, so that it keeps pace with the writing.
// WorkerCount of half the lines tells whether twice its workers would each still get enough.
unsigned BuildWorkers(std::size_t count, const TConvertOptions& options) {
  const unsigned workers = WorkerCount(count, options.WorkerThreads);
  if (options.WorkerThreads != 0 || options.ConvertType != TConvertType::ctMbox) return workers;
  return std::max(workers, std::min(2 * WorkerCount(count / 2, 0), 2 * UsableProcessors()));
}

}  // namespace

void WritePosts(LineList& lines, const std::vector<PostLine>& posts, TLogRecord& fields,
                const TConvertOptions& options, RunHost& host, LineListSaver* saveAhead) {
  std::vector<std::string_view>& entries = lines.Entries();
  const std::size_t count = posts.size();
  const OutputForm form = OutputFormOf(options);
  const BlockBuilder builder(posts, fields, options, form, BuildWorkers(count, options));
  // Finished lines go to the file batch by batch when it can be written now; otherwise each
  // block takes the place of its post in the list, for the cleanup to save. Written lines need
  // no entries, unless the pass stops early.
  const bool writingAhead = count > 0 && saveAhead != nullptr && saveAhead->Begin();
  if (!writingAhead) entries.assign(count, std::string_view());

  SourceRelease release(posts);

  Batch batches[2];
  std::int32_t previous = 0;
  std::exception_ptr failure;
  std::string text;
  auto build = [&](unsigned slot, std::size_t first, std::size_t end) {
    builder.Build(batches[slot], first, end);
  };
  auto emit = [&](unsigned slot, std::size_t first, std::size_t) {
    const Batch& batch = batches[slot];
    release.Written(first, first + batch.Finished());
    const std::size_t stop = batch.Finished();
    // In line order, as far as the first post that could not be read: the status line and the
    // numbering checks against the post before.
    for (std::size_t k = 0; k < stop; ++k) {
      const std::size_t i = batch.first + k;
      ShowLineIndex(host, i);
      if (i != 0) LogNumbering(host, batch.numbers[k], previous);
      previous = batch.numbers[k];
    }
    // The workers whose lines are finished; those behind a post that could not be read built
    // lines that are not used.
    std::vector<std::size_t> linesOf(batch.finished.size(), 0);
    for (std::size_t k = 0; k < stop; ++k) ++linesOf[batch.spans[k].worker];
    // The characters replaced count where the converted lines are used: without a type and
    // without writing ahead, the list keeps its lines and the save converts and counts them.
    if (saveAhead != nullptr && (writingAhead || options.ConvertType)) {
      for (std::size_t w = 0; w < batch.finished.size(); ++w) {
        if (linesOf[w] > 0) saveAhead->AddReplaced(batch.replaced[w]);
      }
    }
    // Then the finished lines leave the pass: to the file, or as blocks in place of their posts.
    if (writingAhead) {
      for (std::size_t w = 0; w < batch.finished.size(); ++w) {
        if (linesOf[w] > 0) saveAhead->WriteFinished(batch.finished[w], linesOf[w]);
      }
    } else if (options.ConvertType) {
      for (std::size_t k = 0; k < stop; ++k) {
        const Batch::Span& span = batch.spans[k];
        std::string_view block(batch.finished[span.worker]);
        entries[batch.first + k] = lines.Store().Store(block.substr(span.offset, span.length));
      }
      // The blocks are in the file's code page already; the lines behind them are not.
      if (saveAhead != nullptr && builder.Converts()) saveAhead->MarkConverted(batch.first + stop);
    } else {
      // No type: the normalised lines, in the log's code page as the saver expects them.
      for (std::size_t k = 0; k < stop; ++k) {
        text.clear();
        AppendPostLineText(text, posts[batch.first + k]);
        entries[batch.first + k] = lines.Store().Store(text);
      }
    }
    failure = batch.Failure();
    if (failure) {
      ShowLineIndex(host, batch.first + stop);
      // An mbox holds messages only: the raw lines from the failing post on would read as part
      // of the message before them, or make a file that no reader takes for a mailbox. Other
      // types keep them as normalised lines.
      if (options.ConvertType == TConvertType::ctMbox)
        entries.resize(batch.first + stop);
      else
        PutPostLines(lines, posts, batch.first + stop);
    }
    return !failure;
  };
  ForEachBatch(count, kLinesPerBatch, build, emit);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace quorvel
