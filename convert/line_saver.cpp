#include "convert/line_saver.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "convert/errors.h"
#include "convert/parallel.h"

namespace quorvel {

namespace {

// The output goes out in pieces of this size, so saving needs no second copy of the file.
constexpr std::size_t kWriteBufferSize = 1 << 20;
// Entries converted at a time: the memory for their text is used again for the next ones.
constexpr std::size_t kLinesPerConversion = 1 << 15;

}  // namespace

LineListSaver::LineListSaver(std::string path) : path_(std::move(path)) {}

void LineListSaver::SetForm(const OutputForm& form, unsigned workerThreads) {
  form_ = form;
  workerThreads_ = workerThreads;
  transcoders_.clear();
}

bool LineListSaver::Begin() {
  if (!begun_) begun_ = file_.Create(path_);
  return begun_;
}

void LineListSaver::Flush() {
  if (used_ > 0 && stored_) stored_ = file_.Write(std::string_view(buffer_.get(), used_));
  used_ = 0;
}

void LineListSaver::Put(std::string_view bytes) {
  if (bytes.empty() || !stored_) return;
  if (!buffer_) buffer_ = AllocateLarge(kWriteBufferSize);
  if (bytes.size() > kWriteBufferSize - used_) {
    Flush();
    // Large pieces go out as they are, without a copy.
    if (bytes.size() >= kWriteBufferSize) {
      if (stored_) stored_ = file_.Write(bytes);
      return;
    }
  }
  std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

void LineListSaver::WriteFinished(std::string_view text, std::size_t lineCount) {
  if (!begun_) return;  // the lines stay in the list, for Finish
  Put(text);
  linesAhead_ += lineCount;
}

void LineListSaver::PutConverted(const std::vector<std::string_view>& entries, std::size_t begin,
                                 std::size_t end) {
  const std::size_t count = end - begin;
  const unsigned workers = WorkerCount(count, workerThreads_);
  while (transcoders_.size() < workers) transcoders_.emplace_back(form_.From, form_.To);
  if (converted_.size() < workers) converted_.resize(workers);
  std::vector<std::size_t> replaced(workers, 0);
  ForEachRange(count, workers, [&](std::size_t first, std::size_t last, unsigned worker) {
    std::string& out = converted_[worker];
    out.clear();
    for (std::size_t i = begin + first; i < begin + last; ++i) {
      replaced[worker] += transcoders_[worker].Append(out, entries[i]);
      out += form_.LineEnd;
    }
  });
  for (unsigned w = 0; w < workers; ++w) {
    Put(converted_[w]);
    replaced_ += replaced[w];
  }
}

void LineListSaver::WriteEntriesUpTo(const LineList& lines, std::size_t end) {
  if (!begun_) return;
  const auto& entries = lines.Entries();
  std::size_t i = linesAhead_;
  // Entries a pass has converted, and all of them when nothing is converted, go as they are.
  const std::size_t asTheyAre = form_.Converts() ? std::min(end, convertedUpTo_) : end;
  for (; i < asTheyAre && stored_; ++i) {
    Put(entries[i]);
    Put(form_.LineEnd);
  }
  for (; i < end && stored_; i = std::min(end, i + kLinesPerConversion))
    PutConverted(entries, i, std::min(end, i + kLinesPerConversion));
  linesAhead_ = std::max(linesAhead_, end);
}

bool LineListSaver::Finish(const LineList& lines, const std::function<bool()>& lastCheck) {
  if (!Begin()) throw FileCreateError(path_);
  WriteEntriesUpTo(lines, lines.Entries().size());
  Flush();
  bool withdrawn = false;
  const auto check = [&] {
    withdrawn = !lastCheck();
    return !withdrawn;
  };
  if (stored_ && !file_.Commit(lastCheck ? std::function<bool()>(check) : nullptr)) {
    if (withdrawn) return false;
    // A new destination that another run created meanwhile keeps what that run wrote.
    if (file_.Error() == EEXIST) throw CreatedMeanwhileError(path_);
    stored_ = false;
  }
  if (!stored_) {
    file_.Abandon();
    throw StreamWriteError(path_, file_.Error());
  }
  return true;
}

void LineListSaver::Abandon() {
  file_.Abandon();
  stored_ = false;
}

}  // namespace quorvel
