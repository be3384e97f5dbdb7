#include "convert/security.h"

#include <array>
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

}  // namespace

void RemoveSecurityInfo(LineList& lines, TLogRecord& fields, const TConvertOptions& options,
                        RunHost& host) {
  const CodePage& codePage = CodePage::Get(options.CodePage);
  std::vector<std::string_view>& entries = lines.Entries();
  const std::size_t count = entries.size();
  const unsigned workers = WorkerCount(count, options.WorkerThreads);
  std::vector<TextStore> stores(workers);
  std::vector<std::vector<std::size_t>> leftWithSecurityInfo(workers);
  // No line depends on another, so each worker takes a part of the list.
  ForEachRange(count, workers, [&](std::size_t begin, std::size_t end, unsigned worker) {
    TLogRecord ownFields;
    TLogRecord& split = worker == 0 ? fields : ownFields;
    for (std::size_t i = begin; i < end; ++i) {
      std::size_t fieldCount = SplitRecord(entries[i], split, codePage);
      if (IsValidRecord(split, fieldCount))
        entries[i] = Rebuild(entries[i], KeptFields(split, options.AddURL), stores[worker]);
      else if (HoldsSecurityInfo(split, fieldCount))
        leftWithSecurityInfo[worker].push_back(i);
    }
  });
  for (TextStore& store : stores) lines.Store().Absorb(std::move(store));
  // The status line counts down, as the walk from the last line does.
  for (std::size_t i = count; i-- > 0;) ShowLineIndex(host, i);
  for (const std::vector<std::size_t>& found : leftWithSecurityInfo) {
    for (std::size_t i : found) {
      host.AddLogEntry("  " + std::to_string(i + 1) +
                       " 行目は発言ではないため、パスワードとＩＰアドレスを除去していません");
    }
  }
}

}  // namespace quorvel
