#include "convert/line_saver.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "convert/errors.h"

namespace quorvel {

namespace {

// The output goes out in pieces of this size, so saving needs no second copy of the file.
constexpr std::size_t kWriteBufferSize = 1 << 20;

}  // namespace

LineListSaver::LineListSaver(std::string path) : path_(std::move(path)) {}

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

void LineListSaver::WriteEntriesUpTo(const LineList& lines, std::size_t end) {
  if (!begun_) return;
  const auto& entries = lines.Entries();
  for (std::size_t i = linesAhead_; i < end && stored_; ++i) {
    Put(entries[i]);
    Put("\r\n");
  }
  linesAhead_ = std::max(linesAhead_, end);
}

void LineListSaver::Finish(const LineList& lines) {
  if (!Begin()) throw FileCreateError(path_);
  WriteEntriesUpTo(lines, lines.Entries().size());
  Flush();
  if (!file_.Close()) stored_ = false;
  if (!stored_) throw StreamWriteError();
}

}  // namespace quorvel
