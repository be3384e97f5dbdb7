// The door for writers that make something other than one file of lines (the web archive): the
// posts of a run, ordered and checked as the mail conversion orders and checks them, handed over
// whole in the run's frame, with the same log lines and failure rules.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/conversion_run.h"
#include "convert/date_time.h"
#include "convert/line_list.h"
#include "convert/options.h"
#include "convert/post_entry.h"
#include "convert/post_line.h"
#include "convert/records.h"
#include "convert/run_host.h"
#include "platform/code_page.h"

namespace quorvel {

// What a writer needs of every post to place it, without its texts.
struct PostKey {
  std::int32_t Number = 0;
  std::int32_t Parent = 0;        // 0: the post comments on none
  std::int32_t PostTime = 0;      // seconds since 1970 UTC, as stored
  std::uint32_t Occurrence = 0;   // 0 for the first post with its number, 1 for the next...
};

// The sorted posts of one run. Keys are read once; texts are decoded when asked for, so that
// only the raw log stays in memory.
class OrderedPosts {
 public:
  // `walk` as the posts' lines were cut (SeparatorWalkOf the run's options); the entries' times
  // on the clock of `timeBase` (TimeBaseForBias).
  OrderedPosts(std::vector<PostLine> posts, std::vector<PostKey> keys, const CodePage& codePage,
               SeparatorWalk walk, TDateTime timeBase);

  std::size_t Count() const { return keys_.size(); }
  const PostKey& Key(std::size_t index) const { return keys_[index]; }
  const std::vector<PostKey>& Keys() const { return keys_; }
  const CodePage& LogCodePage() const { return codePage_; }

  // The decoded entry of post `index`, as the mail writer gets it; its views point into the log,
  // into these posts and into `fields`, which the caller keeps (one per thread). Its number
  // texts are the thread's own and stay until the thread's next Read.
  void Read(std::size_t index, TPostEntry& post, TLogRecord& fields) const;

  // The store of the log the posts were read from, and its path, for SourceChanged.
  void WatchSource(const TextStore& store, std::string path) {
    source_ = &store;
    sourcePath_ = std::move(path);
  }
  // Whether another process changed the log while the run read it (TextStore::FileChanged). A
  // writer asks once it has read the last post and just before its result takes the
  // destination's place, and fails the run with FileOpenError if so; the run asks again after.
  bool SourceChanged() const { return source_ != nullptr && source_->FileChanged(); }
  const std::string& SourcePath() const { return sourcePath_; }

 private:
  std::vector<PostLine> posts_;
  std::vector<PostKey> keys_;
  const CodePage& codePage_;
  SeparatorWalk walk_;
  TDateTime timeBase_;
  // A byte of the log's mapping, or null when it is no mapping. Writers read posts in thread
  // order, all over the log: its pages are handed back every so many reads, so that what the
  // mapping holds stays a small part of the log.
  const char* mapped_ = nullptr;
  mutable std::atomic<std::size_t> reads_{0};
  const TextStore* source_ = nullptr;
  std::string sourcePath_;
};

class PostsWriter {
 public:
  virtual ~PostsWriter() = default;
  // After the path checks and before anything is logged or read: false refuses the run, with
  // the writer's error box shown.
  virtual bool DestinationPasses(const TConvertOptions& options, RunHost& host) = 0;
  // Called once the posts are all read and their numbering logged; throws a RunError (or any
  // exception) when the result cannot be written, which fails the run. A run that fails leaves
  // the destination as it was: the result is put in place last, once posts.SourceChanged() says
  // no.
  virtual void Write(const OrderedPosts& posts, RunHost& host) = 0;
  // The file OpenOutput opens.
  virtual std::string ResultFile(const TConvertOptions& options) const { return options.DstFile; }
};

// The pass of a writer in the run's frame: the loaded log's posts normalised and ordered as the
// mail conversion orders them, their numbering checked and logged, and handed to the writer
// whole. A post time that is no integer text fails the run before the writer is called. The
// writer puts its result in place itself.
class WriterPass final : public RunPass {
 public:
  WriterPass(const TConvertOptions& options, PostsWriter& writer)
      : options_(options), writer_(writer) {}

  bool DestinationPasses(const TConvertOptions& options, RunHost& host) override {
    return writer_.DestinationPasses(options, host);
  }
  void Convert(LineList& lines, TLogRecord& fields, RunHost& host) override;
  std::string ResultFile(const TConvertOptions& options) const override {
    return writer_.ResultFile(options);
  }

 private:
  const TConvertOptions& options_;
  PostsWriter& writer_;
};

}  // namespace quorvel
