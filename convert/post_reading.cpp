#include "convert/post_reading.h"

#include <unordered_map>

#include "convert/date_time.h"
#include "convert/format_text.h"
#include "convert/html_decode.h"
#include "convert/integer_text.h"

namespace quorvel {

void FillEntry(TPostEntry& post, const TLogRecord& fields, const CodePage& codePage) {
  post.Number = fields[field::Number];
  post.Parent = TextToIntDef(fields[field::Parent], 0) != 0 ? fields[field::Parent]
                                                             : std::string_view();
  post.Subject.clear();
  AppendHTMLDecoded(post.Subject, fields[field::Subject], codePage);
  post.EMail = fields[field::EMail];
  post.URL = fields[field::URL];
  post.Name.clear();
  AppendHTMLDecoded(post.Name, fields[field::Name], codePage);
  post.Body.clear();
  AppendHTMLDecoded(post.Body, fields[field::Body], codePage);
  post.PostTime = time_tToDateTime(TextToInt(fields[field::PostTime], codePage));
}

void LogNumbering(RunHost& host, std::int32_t number, std::int32_t previous,
                  std::string_view numberText) {
  if (number == previous) {
    host.AddLogEntry(FormatText("  発言番号 %s が重複しています", {numberText}));
  } else if (static_cast<std::int64_t>(number) > static_cast<std::int64_t>(previous) + 1) {
    host.AddLogEntry(
        FormatText("  発言番号 %.5d と %s の間が欠落しています", {previous, numberText}));
  }
}

std::string_view NumberText(std::string_view line) {
  return line.substr(0, line.find(RecordSeparator));
}

// The sort puts lines of one number next to each other; a list in another order is counted the
// long way.
std::vector<std::uint32_t> Occurrences(const std::vector<std::string_view>& entries) {
  std::vector<std::uint32_t> occurrences(entries.size(), 0);
  bool ordered = true;
  for (std::size_t i = 1; i < entries.size() && ordered; ++i) {
    const std::string_view before = NumberText(entries[i - 1]);
    const std::string_view number = NumberText(entries[i]);
    if (number == before)
      occurrences[i] = occurrences[i - 1] + 1;
    else
      ordered = before < number;
  }
  if (!ordered) {
    std::unordered_map<std::string_view, std::uint32_t> seen;
    for (std::size_t i = 0; i < entries.size(); ++i)
      occurrences[i] = seen[NumberText(entries[i])]++;
  }
  return occurrences;
}

}  // namespace quorvel
