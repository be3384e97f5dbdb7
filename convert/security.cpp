#include "convert/security.h"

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

// The post line rebuilt in the list's store, with the given fields emptied.
std::string_view RebuildWithout(TextStore& store, const TLogRecord& fields, bool keepAddresses) {
  auto kept = FirstSixteen(fields);
  kept[field::Password] = {};
  kept[field::Address] = {};
  if (!keepAddresses) {
    kept[field::EMail] = {};
    kept[field::URL] = {};
  }
  std::size_t size = RecordFieldCount * RecordSeparator.size();
  for (std::string_view field : kept) size += field.size();
  char* out = store.Allocate(size);
  char* p = out;
  for (std::string_view field : kept) {
    std::memcpy(p, field.data(), field.size());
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
      entries[i] = RebuildWithout(lines.Store(), fields, options.AddURL);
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
