#include "convert/hidden_posts.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

#include "convert/format_text.h"
#include "convert/post_reading.h"
#include "platform/file_access.h"
#include "platform/mapped_file.h"

namespace quorvel {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// An optional "-", then decimal digits, within 32 bits.
std::optional<std::int32_t> PostNumberOf(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// The line as a message shows it: short, and without bytes that would move a terminal's cursor.
std::string Quoted(std::string_view line) {
  constexpr std::size_t kShown = 40;
  std::string shown;
  for (char c : line.substr(0, kShown)) {
    const auto byte = static_cast<unsigned char>(c);
    shown += byte < 0x20 || byte == 0x7F ? '?' : c;
  }
  if (line.size() > kShown) shown += "...";
  return "'" + shown + "'";
}

}  // namespace

std::optional<std::vector<std::int32_t>> ParseHideList(std::string_view text,
                                                       const std::string& path,
                                                       std::string& error) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  std::vector<std::int32_t> numbers;
  std::size_t lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view number = Trimmed(line.substr(0, line.find('#')));
    if (number.empty()) continue;
    const std::optional<std::int32_t> value = PostNumberOf(number);
    if (!value) {
      error = "hide list " + path + ", line " + std::to_string(lineNumber) + ": " +
              Quoted(number) + " is no post number (one decimal number a line, # begins a comment)";
      return std::nullopt;
    }
    numbers.push_back(*value);
  }
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

std::optional<std::vector<std::int32_t>> ReadHideList(const std::string& path,
                                                      std::string& error) {
  FileBytes bytes;
  errno = 0;
  if (!ReadWholeFile(path, bytes)) {
    const int openError = errno;
    // ReadWholeFile refuses a folder and a file locked for writing without an error of its own.
    int reason = NotAFileReason(path);
    if (reason == 0) reason = openError;
    std::string why = reason == EWOULDBLOCK ? "another program is writing it"
                      : reason != 0         ? std::strerror(reason)
                                            : "it cannot be read";
    error = "cannot read the hide list " + path + ": " + why;
    return std::nullopt;
  }
  return ParseHideList(std::string_view(bytes.data.get(), bytes.size), path, error);
}

void HideListedPosts(std::vector<PostLine>& posts, const std::vector<std::int32_t>& hidden,
                     const CodePage& codePage, SeparatorWalk walk, TextStore& store,
                     RunHost& host) {
  // Every code page of a log holds the text; none would leave the fields empty.
  const std::string deleted = codePage.Encode(kDeletedPostText).value_or(std::string());
  std::vector<bool> found(hidden.size(), false);
  std::size_t hiddenPosts = 0;
  TLogRecord split;
  ReadFields fields;
  std::string rest;
  for (PostLine& post : posts) {
    const auto listed = std::lower_bound(hidden.begin(), hidden.end(), post.number);
    if (listed == hidden.end() || *listed != post.number) continue;
    found[static_cast<std::size_t>(listed - hidden.begin())] = true;
    ++hiddenPosts;
    ReadFieldsOf(post, split, codePage, walk, fields);
    const std::string_view time = fields[field::PostTime - kFirstReadField];
    // Fields 2 to 15, each followed by "<>", as the normalising pass keeps a line's rest.
    rest.clear();
    std::array<std::size_t, kFieldStarts> starts{};
    for (std::size_t f = 2; f < RecordFieldCount; ++f) {
      if (f >= kFirstReadField && f < kFirstReadField + kFieldStarts)
        starts[f - kFirstReadField] = rest.size();
      if (f == field::Subject || f == field::Body) rest += deleted;
      else if (f == field::PostTime) rest += time;
      rest += RecordSeparator;
    }
    // A list is short and its posts lie all over the log: the pages each read brought in go
    // back at once, so that they do not add up to the log.
    ReleaseMappedPagesAround(post.rest);
    post.rest = store.Store(rest);
    post.fieldStarts = {};
    if (rest.size() <= UINT16_MAX) {
      for (std::size_t k = 0; k < kFieldStarts; ++k)
        post.fieldStarts[k] = static_cast<std::uint16_t>(starts[k]);
    }
  }
  host.AddLogEntry("  発言 " + std::to_string(hiddenPosts) + " 件を非表示にしました");
  for (std::size_t k = 0; k < hidden.size(); ++k) {
    if (!found[k])
      host.AddLogEntry("  非表示にする発言番号 " + FiveDigits(hidden[k]) +
                       " はどの発言にもありません");
  }
}

}  // namespace quorvel
