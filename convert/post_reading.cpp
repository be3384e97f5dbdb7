#include "convert/post_reading.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "convert/date_time.h"
#include "convert/format_text.h"
#include "convert/html_decode.h"
#include "convert/integer_text.h"

namespace quorvel {

namespace {

// The sort puts posts of one number next to each other; a list in another order is counted the
// long way. `numberOf(i)` is the number of post i, as anything that tells numbers apart.
template <typename NumberOf>
std::vector<std::uint32_t> CountOccurrences(std::size_t count, NumberOf numberOf) {
  std::vector<std::uint32_t> occurrences(count, 0);
  bool ordered = true;
  for (std::size_t i = 1; i < count && ordered; ++i) {
    const auto before = numberOf(i - 1);
    const auto number = numberOf(i);
    if (number == before)
      occurrences[i] = occurrences[i - 1] + 1;
    else
      ordered = before < number;
  }
  if (!ordered) {
    std::unordered_map<decltype(numberOf(0)), std::uint32_t> seen;
    for (std::size_t i = 0; i < count; ++i) occurrences[i] = seen[numberOf(i)]++;
  }
  return occurrences;
}

}  // namespace

// The fields of a post's rest begin with field 2 of its line.
constexpr std::size_t kFirstRestField = 2;
constexpr std::size_t kRestFields = RecordFieldCount + 1 - kFirstRestField;

void ReadFieldsOf(const PostLine& line, TLogRecord& split, const CodePage& codePage,
                  SeparatorWalk walk, ReadFields& fields) {
  if (line.HasFieldStarts()) {
    for (std::size_t k = 0; k < fields.size(); ++k) fields[k] = line.Field(kFirstReadField + k);
    return;
  }
  // The rest holds fields 2 to 15 and the empty one behind; fewer only when another process
  // cut the source shorter, and the run then reports that.
  std::size_t hidden = 0;
  if (SplitRecord(line.rest, split, codePage, walk, hidden) < kRestFields)
    split.resize(kRestFields);
  for (std::size_t k = 0; k < fields.size(); ++k)
    fields[k] = split[kFirstReadField + k - kFirstRestField];
}

void FillEntry(TPostEntry& post, std::string_view numberText, std::string_view parentText,
               std::int32_t parent, const ReadFields& fields, const CodePage& codePage,
               TDateTime timeBase) {
  auto field = [&fields](std::size_t index) { return fields[index - kFirstReadField]; };
  post.Number = numberText;
  post.Parent = parent != 0 ? parentText : std::string_view();
  post.Subject.clear();
  AppendHTMLDecoded(post.Subject, field(field::Subject), codePage);
  post.EMail = field(field::EMail);
  post.URL = field(field::URL);
  post.Name.clear();
  AppendHTMLDecoded(post.Name, field(field::Name), codePage);
  post.Body.clear();
  AppendHTMLDecoded(post.Body, field(field::Body), codePage);
  post.PostTime = time_tToDateTime(TextToInt(field(field::PostTime), codePage), timeBase);
}

void FillEntry(TPostEntry& post, const TLogRecord& fields, const CodePage& codePage,
               TDateTime timeBase) {
  ReadFields read;
  for (std::size_t k = 0; k < read.size(); ++k) read[k] = fields[kFirstReadField + k];
  FillEntry(post, fields[field::Number], fields[field::Parent],
            TextToIntDef(fields[field::Parent], 0), read, codePage, timeBase);
}

void LogNumbering(RunHost& host, std::int32_t number, std::int32_t previous) {
  if (number == previous) {
    host.AddLogEntry(FormatText("  発言番号 %s が重複しています", {FiveDigits(number)}));
  } else if (static_cast<std::int64_t>(number) > static_cast<std::int64_t>(previous) + 1) {
    host.AddLogEntry(FormatText("  発言番号 %.5d と %s の間が欠落しています",
                                {previous, FiveDigits(number)}));
  }
}

std::string_view NumberText(std::string_view line) {
  return line.substr(0, line.find(RecordSeparator));
}

std::vector<std::uint32_t> Occurrences(const std::vector<std::string_view>& entries) {
  return CountOccurrences(entries.size(), [&](std::size_t i) { return NumberText(entries[i]); });
}

std::vector<std::uint32_t> Occurrences(const std::vector<PostLine>& posts) {
  // Numbers of six digits and negative ones sort by their text, out of numeric order: their
  // copies are counted in a table over the numbers' range when the numbers are dense, as logs'
  // are.
  const std::size_t count = posts.size();
  if (count == 0) return {};
  const auto [least, most] =
      std::minmax_element(posts.begin(), posts.end(),
                          [](const PostLine& a, const PostLine& b) { return a.number < b.number; });
  const std::int64_t low = least->number;
  const auto range = static_cast<std::uint64_t>(most->number - low) + 1;
  if (range > 4 * static_cast<std::uint64_t>(count) + 1024)
    return CountOccurrences(count, [&](std::size_t i) { return posts[i].number; });
  std::vector<std::uint32_t> seen(range, 0);
  std::vector<std::uint32_t> occurrences(count);
  for (std::size_t i = 0; i < count; ++i)
    occurrences[i] = seen[static_cast<std::size_t>(posts[i].number - low)]++;
  return occurrences;
}

}  // namespace quorvel
