#include "convert/security.h"

#include <array>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "convert/parallel.h"
#include "convert/progress.h"

namespace quorvel {

namespace {

bool HoldsSecurityInfo(const TLogRecord& fields, std::size_t count) {
  return (count > field::Password && !fields[field::Password].empty()) ||
         (count > field::Address && !fields[field::Address].empty());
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

// Writes the kept fields over the line's own bytes when they fit, else into the store. Fields
// only move towards the start of the line, each behind the ones already written, so copying
// them in order never overwrites a byte still to be read.
std::string_view Rebuild(std::string_view line,
                         const std::array<std::string_view, RecordFieldCount>& kept,
                         TextStore& store) {
  std::size_t size = RecordFieldCount * RecordSeparator.size();
  for (std::string_view field : kept) size += field.size();
  // Every line of the list lies in memory the list owns, so its bytes may be written.
  char* out = size <= line.size() ? const_cast<char*>(line.data()) : store.Allocate(size);
  char* p = out;
  for (std::string_view field : kept) {
    if (!field.empty()) std::memmove(p, field.data(), field.size());
    p += field.size();
    p[0] = RecordSeparator[0];
    p[1] = RecordSeparator[1];
    p += 2;
  }
  return {out, size};
}

// Lines rewritten at a time.
constexpr std::size_t kLinesPerBatch = 1 << 15;

// One batch of lines as the workers left it: the lines they had to store aside, and the lines
// they left as they were that still hold security information.
struct Batch {
  std::vector<TextStore> asides;
  std::vector<std::vector<std::size_t>> left;
};

}  // namespace

void RemoveSecurityInfo(LineList& lines, TLogRecord& fields, const TConvertOptions& options,
                        RunHost& host, LineListSaver* saveAhead) {
  const CodePage& codePage = CodePage::Get(options.CodePage);
  std::vector<std::string_view>& entries = lines.Entries();
  const std::size_t count = entries.size();
  const unsigned workers = WorkerCount(count, options.WorkerThreads);
  const bool writingAhead = count > 0 && saveAhead != nullptr && saveAhead->Begin();

  // No line depends on another: the workers rewrite a batch of lines while the batch before is
  // written to the destination.
  Batch batches[2];
  auto rewrite = [&](unsigned slot, std::size_t first, std::size_t last) {
    Batch& batch = batches[slot];
    batch.asides.resize(workers);
    batch.left.assign(workers, {});
    ForEachRange(last - first, workers, [&](std::size_t begin, std::size_t end, unsigned worker) {
      TLogRecord ownFields;
      TLogRecord& split = worker == 0 ? fields : ownFields;
      for (std::size_t i = first + begin; i < first + end; ++i) {
        std::size_t fieldCount = SplitRecord(entries[i], split, codePage);
        if (IsValidRecord(split, fieldCount))
          entries[i] = Rebuild(entries[i], KeptFields(split, options.AddURL), batch.asides[worker]);
        else if (HoldsSecurityInfo(split, fieldCount))
          batch.left[worker].push_back(i);
      }
    });
  };
  std::vector<std::size_t> leftWithSecurityInfo;
  auto handOn = [&](unsigned slot, std::size_t first, std::size_t last) {
    Batch& batch = batches[slot];
    for (const std::vector<std::size_t>& found : batch.left)
      leftWithSecurityInfo.insert(leftWithSecurityInfo.end(), found.begin(), found.end());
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
  for (std::size_t i : leftWithSecurityInfo) {
    host.AddLogEntry("  " + std::to_string(i + 1) +
                     " 行目は発言ではないため、パスワードとＩＰアドレスを除去していません");
  }
}

}  // namespace quorvel
