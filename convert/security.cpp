#include "convert/security.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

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
    std::memmove(p, field.data(), field.size());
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
  std::vector<std::size_t> leftWithSecurityInfo;
  for (std::size_t i = entries.size(); i-- > 0;) {
    ShowLineIndex(host, i);
    std::size_t count = SplitRecord(entries[i], fields, codePage);
    if (IsValidRecord(fields, count))
      entries[i] = Rebuild(entries[i], KeptFields(fields, options.AddURL), lines.Store());
    else if (HoldsSecurityInfo(fields, count))
      leftWithSecurityInfo.push_back(i);
  }
  // Found from the last line up; named from the first down.
  for (auto it = leftWithSecurityInfo.rbegin(); it != leftWithSecurityInfo.rend(); ++it) {
    host.AddLogEntry("  " + std::to_string(*it + 1) +
                     " 行目は発言ではないため、パスワードとＩＰアドレスを除去していません");
  }
}

}  // namespace quorvel
