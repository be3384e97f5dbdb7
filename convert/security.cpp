#include "convert/security.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "convert/doubtful_lines.h"
#include "convert/output_form.h"
#include "convert/parallel.h"
#include "convert/progress.h"

namespace quorvel {

namespace {

// More than 16 fields, not counting the empty one behind a final separator.
bool HasFieldsPastSixteen(const TLogRecord& fields, std::size_t count) {
  return count > RecordFieldCount + 1 ||
         (count == RecordFieldCount + 1 && !fields[RecordFieldCount].empty());
}

// Line 0 with the byte order mark the file began with in front of it again.
std::string_view WithByteOrderMark(std::string_view mark, std::string_view line,
                                   TextStore& store) {
  // Still right behind the mark in the loaded bytes when the line was left as it was.
  if (line.data() == mark.data() + mark.size()) return {mark.data(), mark.size() + line.size()};
  char* out = store.Allocate(mark.size() + line.size());
  std::memcpy(out, mark.data(), mark.size());
  if (!line.empty()) std::memcpy(out + mark.size(), line.data(), line.size());
  return {out, mark.size() + line.size()};
}

// The post line with the given fields emptied, each of the 16 followed by "<>".
std::array<std::string_view, RecordFieldCount> KeptFields(const TLogRecord& fields,
                                                          bool keepAddresses) {
  auto kept = FirstSixteen(fields);
  kept[field::Password] = {};
  kept[field::Address] = {};
  if (!keepAddresses) {
    kept[field::EMail] = {};
    kept[field::URL] = {};
  }
  return kept;
}

// Writes the kept fields into the store, whose room the batch after next uses again. The loaded
// bytes are not written: they are the file where the page cache holds it, and a page written
// there would first be copied.
std::string_view Rebuild(const std::array<std::string_view, RecordFieldCount>& kept,
                         TextStore& store) {
  std::size_t size = RecordFieldCount * RecordSeparator.size();
  for (std::string_view field : kept) size += field.size();
  char* out = store.Allocate(size);
  char* p = out;
  for (std::string_view field : kept) {
    if (!field.empty()) std::memcpy(p, field.data(), field.size());
    p += field.size();
    p[0] = RecordSeparator[0];
    p[1] = RecordSeparator[1];
    p += 2;
  }
  return {out, size};
}

// Lines rewritten at a time.
constexpr std::size_t kLinesPerBatch = 1 << 15;

// One batch of lines as the workers left it: the lines they had to store aside, and each
// worker's lines that may still hold a secret.
struct Batch {
  std::vector<TextStore> asides;
  std::vector<DoubtfulLines> doubtful;
};

}  // namespace

void RemoveSecurityInfo(LineList& lines, TLogRecord& fields, const TConvertOptions& options,
                        RunHost& host, LineListSaver* saveAhead) {
  const CodePage& codePage = CodePage::Get(options.CodePage);
  std::vector<std::string_view>& entries = lines.Entries();
  const std::size_t count = entries.size();
  const unsigned workers = WorkerCount(count, options.WorkerThreads);
  const bool writingAhead = count > 0 && saveAhead != nullptr && saveAhead->Begin();
  // The board reads its log again: a UTF-8 log keeps its byte order mark, unless the file is
  // written in another code page, where the mark means nothing.
  const std::string_view byteOrderMark =
      OutputFormOf(options).To == CodePageId::Utf8 ? lines.ByteOrderMark() : std::string_view();

  // No line depends on another: the workers rewrite a batch of lines while the batch before is
  // written to the destination.
  Batch batches[2];
  auto rewrite = [&](unsigned slot, std::size_t first, std::size_t last) {
    Batch& batch = batches[slot];
    batch.asides.resize(workers);
    batch.doubtful.assign(workers, {});
    ForEachRange(last - first, workers, [&](std::size_t begin, std::size_t end, unsigned worker) {
      TLogRecord ownFields;
      TLogRecord& split = worker == 0 ? fields : ownFields;
      auto note = [&batch, worker](std::size_t i, Doubt doubt) {
        batch.doubtful[worker].Note(i, doubt);
      };
      for (std::size_t i = first + begin; i < first + end; ++i) {
        std::size_t hidden = 0;
        std::size_t fieldCount = SplitRecord(entries[i], split, codePage, hidden);
        if (IsValidRecord(split, fieldCount)) {
          if (hidden > 0)
            note(i, Doubt::HiddenSeparator);
          else if (HasFieldsPastSixteen(split, fieldCount))
            note(i, Doubt::ExtraFields);
          entries[i] = Rebuild(KeptFields(split, options.AddURL), batch.asides[worker]);
        } else if (fieldCount > 1 || hidden > 0) {
          note(i, Doubt::NoPost);
        }
        if (i == 0 && !byteOrderMark.empty())
          entries[0] = WithByteOrderMark(byteOrderMark, entries[0], batch.asides[worker]);
      }
    });
  };
  // In ascending order, as the workers' ranges and the batches follow one another.
  DoubtfulLines doubtful;
  auto handOn = [&](unsigned slot, std::size_t first, std::size_t last) {
    Batch& batch = batches[slot];
    for (const DoubtfulLines& found : batch.doubtful) doubtful.Append(found);
    if (writingAhead) {
      // Written: the lines kept aside are not needed again, their room is.
      saveAhead->WriteEntriesUpTo(lines, last);
      std::fill(entries.begin() + static_cast<std::ptrdiff_t>(first),
                entries.begin() + static_cast<std::ptrdiff_t>(last), std::string_view());
      for (TextStore& aside : batch.asides) aside.Rewind();
    } else {
      for (TextStore& aside : batch.asides) lines.Store().Absorb(std::move(aside));
    }
    return true;
  };
  ForEachBatch(count, kLinesPerBatch, rewrite, handOn);

  // The status line counts down, as the walk from the last line does.
  for (std::size_t i = count; i-- > 0;) ShowLineIndex(host, i);
  doubtful.Log(host);
}

}  // namespace quorvel
