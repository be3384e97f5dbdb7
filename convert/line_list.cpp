#include "convert/line_list.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "convert/errors.h"
#include "convert/line_saver.h"
#include "convert/parallel.h"
#include "platform/mapped_file.h"

namespace quorvel {

namespace {

constexpr std::size_t kChunkSize = 4 << 20;

}  // namespace

std::string_view TextStore::Adopt(FileBytes bytes) {
  std::string_view view(bytes.data.get(), bytes.size);
  chunks_.push_back(std::move(bytes.data));
  return view;
}

char* TextStore::Allocate(std::size_t size) {
  if (size > freeSize_) {
    freeSize_ = std::max(size, kChunkSize);
    chunks_.push_back(AllocateLarge(freeSize_));
    free_ = chunks_.back().get();
  }
  char* room = free_;
  free_ += size;
  freeSize_ -= size;
  return room;
}

std::string_view TextStore::Store(std::string_view text) {
  if (text.empty()) return {};
  char* room = Allocate(text.size());
  std::memcpy(room, text.data(), text.size());
  return {room, text.size()};
}

void TextStore::Absorb(TextStore&& other) {
  for (LargeBuffer& chunk : other.chunks_) chunks_.push_back(std::move(chunk));
  other.Clear();
}

bool TextStore::HoldsInOrder(const std::vector<std::string_view>& views) const {
  if (views.empty()) return true;
  // Addresses compared as numbers: the views may point anywhere.
  auto address = [](const char* p) { return reinterpret_cast<std::uintptr_t>(p); };
  const std::uintptr_t first = address(views.front().data());
  const std::uintptr_t last = address(views.back().data()) + views.back().size();
  auto chunk = std::find_if(chunks_.begin(), chunks_.end(), [&](const LargeBuffer& c) {
    return address(c.get()) <= first && last <= address(c.get()) + c.get_deleter().size;
  });
  if (first == 0 || chunk == chunks_.end()) return false;
  std::uintptr_t end = first;
  for (std::string_view view : views) {
    if (view.data() == nullptr || address(view.data()) < end) return false;
    end = address(view.data()) + view.size();
  }
  return true;
}

bool TextStore::FileChanged() const {
  // A file copied into memory was checked as it was read; only a mapping can change afterwards.
  return std::any_of(chunks_.begin(), chunks_.end(),
                     [](const LargeBuffer& chunk) { return MappedFileChanged(chunk.get()); });
}

void TextStore::Rewind() {
  if (chunks_.empty()) return;
  chunks_.resize(1);
  free_ = chunks_.front().get();
  freeSize_ = chunks_.front().get_deleter().size;
}

void TextStore::Clear() {
  chunks_.clear();
  free_ = nullptr;
  freeSize_ = 0;
}

void LineList::Clear() {
  lines_.clear();
  lines_.shrink_to_fit();
  store_.Clear();
  byteOrderMark_ = {};
  firstNulLine_.reset();
}

namespace {

// Bytes that one search for a line break looks at, at most: a log without CR is not searched to
// its end for every line, so the bytes far ahead are not brought in yet.
constexpr std::size_t kBreakSearchWindow = 64 << 10;
// Lines between two hand-backs of the text's pages, when it is a mapped file (the passes map
// again what they read of it).
constexpr std::size_t kLinesPerRelease = 4096;

// Appends the lines of `text` to `out`: CR LF, LF and CR each end a line; a break at the very end
// adds no empty line. `firstNul` becomes the first NUL byte of the text, or stays null.
void CutLines(std::string_view text, std::vector<std::string_view>& out, const char*& firstNul) {
  const char* const end = text.data() + text.size();
  const char* pos = text.data();
  // The next CR and the next LF at or after `pos`, found with memchr and kept until passed; the
  // end of a search's window where it found none.
  const char* nextCR = nullptr;
  const char* nextLF = nullptr;
  auto find = [end](const char* from, char byte) {
    const std::size_t window = std::min(kBreakSearchWindow, static_cast<std::size_t>(end - from));
    const void* hit = std::memchr(from, byte, window);
    return hit ? static_cast<const char*>(hit) : from + window;
  };
  // The bytes cut since the last hand-back are looked at for a NUL before they go.
  const char* released = pos;
  std::size_t linesSinceRelease = 0;
  auto passed = [&](const char* upTo) {
    if (firstNul == nullptr)
      firstNul = static_cast<const char*>(
          std::memchr(released, '\0', static_cast<std::size_t>(upTo - released)));
    ReleaseMappedPages(released, upTo);
    released = upTo;
  };
  while (pos < end) {
    if (nextCR == nullptr || nextCR < pos) nextCR = find(pos, '\r');
    if (nextLF == nullptr || nextLF < pos) nextLF = find(pos, '\n');
    const char* lineEnd = std::min(nextCR, nextLF);
    // The end of a window is no line break: the line goes on behind it.
    while (lineEnd < end && *lineEnd != '\r' && *lineEnd != '\n') {
      if (nextCR == lineEnd) nextCR = find(lineEnd, '\r');
      if (nextLF == lineEnd) nextLF = find(lineEnd, '\n');
      lineEnd = std::min(nextCR, nextLF);
    }
    out.emplace_back(pos, static_cast<std::size_t>(lineEnd - pos));
    pos = lineEnd;
    if (pos < end && *pos == '\r') ++pos;
    if (pos < end && *pos == '\n') ++pos;
    if (++linesSinceRelease == kLinesPerRelease) {
      passed(pos);
      linesSinceRelease = 0;
    }
  }
  passed(end);
}

// The start of the first line that begins at or after `pos` (> 0): behind the first line break
// found there, a CR LF whose CR stands just before `pos` included.
std::size_t NextLineStart(std::string_view text, std::size_t pos) {
  std::size_t brk = text.find_first_of("\r\n", pos);
  if (brk == std::string_view::npos) return text.size();
  if (text[brk] == '\r' && brk + 1 < text.size() && text[brk + 1] == '\n') return brk + 2;
  return brk + 1;
}

// Texts this large are cut into lines by several threads, each a part that begins a line.
constexpr std::size_t kParallelSplitSize = 8 << 20;

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// The index of the line that holds the byte at `at`: the last one that begins at or before it.
std::size_t LineHolding(const std::vector<std::string_view>& entries, const char* at) {
  auto after = std::upper_bound(
      entries.begin(), entries.end(), at,
      [](const char* p, std::string_view line) { return p < line.data(); });
  return after == entries.begin() ? 0 : static_cast<std::size_t>(after - entries.begin()) - 1;
}

// The lines of `text` in `entries`; returns the first NUL byte of the text, or null.
const char* CutAllLines(std::string_view text, std::vector<std::string_view>& entries) {
  const unsigned parts =
      text.size() >= kParallelSplitSize ? WorkerCount(text.size() / 128, 0) : 1;
  if (parts <= 1) {
    entries.reserve(text.size() / 128 + 1);
    const char* firstNul = nullptr;
    CutLines(text, entries, firstNul);
    return firstNul;
  }
  std::vector<std::size_t> starts(parts + 1, text.size());
  starts[0] = 0;
  for (unsigned k = 1; k < parts; ++k)
    starts[k] = std::max(starts[k - 1], NextLineStart(text, text.size() * k / parts));
  std::vector<std::vector<std::string_view>> pieces(parts);
  std::vector<const char*> nulOf(parts, nullptr);
  ForEachRange(parts, parts, [&](std::size_t begin, std::size_t end, unsigned) {
    for (std::size_t k = begin; k < end; ++k) {
      std::string_view part = text.substr(starts[k], starts[k + 1] - starts[k]);
      pieces[k].reserve(part.size() / 128 + 1);
      CutLines(part, pieces[k], nulOf[k]);
    }
  });
  std::vector<std::size_t> firstLineOf(parts + 1, 0);
  for (unsigned k = 0; k < parts; ++k) firstLineOf[k + 1] = firstLineOf[k] + pieces[k].size();
  ResizeSharingFirstTouches(entries, firstLineOf[parts], parts);
  // Each piece goes as soon as it is copied.
  ForEachRange(parts, parts, [&](std::size_t begin, std::size_t end, unsigned) {
    for (std::size_t k = begin; k < end; ++k) {
      std::copy(pieces[k].begin(), pieces[k].end(),
                entries.begin() + static_cast<std::ptrdiff_t>(firstLineOf[k]));
      std::vector<std::string_view>().swap(pieces[k]);
    }
  });
  for (const char* nul : nulOf) {
    if (nul != nullptr) return nul;
  }
  return nullptr;
}

}  // namespace

void SplitLines(FileBytes bytes, LineList& lines, CodePageId codePage) {
  lines.Clear();
  std::string_view text = lines.Store().Adopt(std::move(bytes));
  std::string_view byteOrderMark;
  if (codePage == CodePageId::Utf8 && text.starts_with(kUtf8ByteOrderMark)) {
    byteOrderMark = text.substr(0, kUtf8ByteOrderMark.size());
    text.remove_prefix(kUtf8ByteOrderMark.size());
  }
  std::vector<std::string_view>& entries = lines.Entries();
  const char* nul = CutAllLines(text, entries);
  // A stray NUL in a damaged log is no end of it: the byte stays in its line.
  std::optional<std::size_t> firstNulLine;
  if (nul != nullptr) firstNulLine = LineHolding(entries, nul);
  lines.SetLoadFindings(byteOrderMark, firstNulLine);
}

void LoadLines(const std::string& path, LineList& lines, CodePageId codePage) {
  FileBytes bytes;
  if (!ReadWholeFile(path, bytes)) throw FileOpenError(path);
  SplitLines(std::move(bytes), lines, codePage);
}

void SaveLines(const LineList& lines, const std::string& path) {
  LineListSaver(path).Finish(lines);
}

}  // namespace quorvel
