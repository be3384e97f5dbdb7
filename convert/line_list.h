// The line list that holds a whole file during a run, and its loading and saving.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/code_page.h"
#include "platform/file_access.h"

namespace quorvel {

// Append-only storage for the bytes that lines point into: loaded files and texts added later.
// Views it hands out stay valid until the store is cleared or destroyed.
class TextStore {
 public:
  TextStore() = default;
  TextStore(TextStore&&) = default;
  TextStore& operator=(TextStore&&) = default;

  // Keeps a whole buffer, such as a loaded file.
  std::string_view Adopt(FileBytes bytes);
  // Room for `size` contiguous bytes, to be filled by the caller.
  char* Allocate(std::size_t size);
  // A copy of `text`.
  std::string_view Store(std::string_view text);
  // Keeps the texts of `other` alive as long as this store: views into them stay valid.
  void Absorb(TextStore&& other);
  // Forgets every text but keeps the first buffer as room for new ones: the views handed out so
  // far must no longer be used.
  void Rewind();
  // Whether the views lie one after the other, in their order, within one buffer of this store.
  bool HoldsInOrder(const std::vector<std::string_view>& views) const;
  // Whether a file it keeps was changed by another process while it was kept (cut shorter,
  // rewritten, added to: see MappedFileChanged), so that what was read of it may not be the file
  // as it was at any one moment. Asked once the last byte was read and before a result takes
  // its destination's place.
  bool FileChanged() const;
  void Clear();

 private:
  std::vector<LargeBuffer> chunks_;
  char* free_ = nullptr;
  std::size_t freeSize_ = 0;
};

// An ordered list of byte strings. Entries are views into the list's own store.
class LineList {
 public:
  std::size_t Count() const { return lines_.size(); }
  bool Empty() const { return lines_.empty(); }
  std::string_view operator[](std::size_t index) const { return lines_[index]; }

  // Replaces entry `index` by a copy of `text`.
  void Put(std::size_t index, std::string_view text) { lines_[index] = store_.Store(text); }
  // Appends a copy of `text`.
  void Add(std::string_view text) { lines_.push_back(store_.Store(text)); }
  void Clear();

  // For passes that rewrite the list in bulk: the entries and the store they point into.
  std::vector<std::string_view>& Entries() { return lines_; }
  const std::vector<std::string_view>& Entries() const { return lines_; }
  TextStore& Store() { return store_; }

  // What loading found that the entries do not show: the byte order mark skipped before the
  // first line (empty when there was none), and the index of the first line holding a NUL byte.
  std::string_view ByteOrderMark() const { return byteOrderMark_; }
  std::optional<std::size_t> FirstNulLine() const { return firstNulLine_; }
  void SetLoadFindings(std::string_view byteOrderMark, std::optional<std::size_t> firstNulLine) {
    byteOrderMark_ = byteOrderMark;
    firstNulLine_ = firstNulLine;
  }

 private:
  std::vector<std::string_view> lines_;
  TextStore store_;
  std::string_view byteOrderMark_;
  std::optional<std::size_t> firstNulLine_;
};

// Replaces the list's content by the lines of the file: CR LF, LF and CR each end a line. A NUL
// byte is text like any other. A UTF-8 log's byte order mark is no part of its first line.
// Throws FileOpenError; the list is unchanged then.
void LoadLines(const std::string& path, LineList& lines,
               CodePageId codePage = CodePageId::Cp932);
// The same for bytes already in memory.
void SplitLines(FileBytes bytes, LineList& lines, CodePageId codePage = CodePageId::Cp932);

// Writes every entry followed by CR LF into a new file that then replaces `path`. Throws
// FileCreateError or StreamWriteError; the file at `path` is untouched then.
void SaveLines(const LineList& lines, const std::string& path);

}  // namespace quorvel
