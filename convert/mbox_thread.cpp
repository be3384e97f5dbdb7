#include "convert/mbox_thread.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>

#include "convert/format_text.h"
#include "convert/integer_text.h"
#include "convert/mbox_header.h"
#include "convert/records.h"

namespace quorvel {

namespace {

// Takes the hash so far, so that calls can be chained over several pieces. The cast keeps bytes
// from 0x80 up from being sign-extended into the upper bits.
std::uint64_t Fnv1a64(std::uint64_t hash, std::string_view bytes) {
  for (char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

bool IsReadable(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// The number (0) or the parent (1) of a normalised line: digits and "-" before a "<>".
std::string_view FieldOf(std::string_view line, std::size_t which) {
  // For "12<>5<>" and field 1, the first pass stops at index 2 and moves the start to 4, where the
  // second returns "5".
  std::size_t start = 0;
  for (std::size_t k = 0; k <= which; ++k) {
    std::size_t end = start;
    while (end < line.size() && line[end] != '<') ++end;
    if (k == which) return line.substr(start, end - start);
    start = end + RecordSeparator.size();
    // The line ended before the wanted field; substr from beyond the end would throw.
    if (start > line.size()) return {};
  }
  return {};
}

}  // namespace

std::string BoardMarkOf(const std::vector<std::string_view>& sortedLines, const CodePage& page) {
  if (sortedLines.empty()) return {};
  TLogRecord fields;
  if (SplitRecord(sortedLines.front(), fields, page) < RecordFieldCount) return {};
  std::string mark;
  for (std::size_t f : {field::Number, field::Subject, field::Name, field::PostTime}) {
    // The separator behind each field keeps "1", "23" and "12", "3" from giving the same mark.
    mark += fields[f];
    mark += RecordSeparator;
  }
  return mark;
}

std::string MessageIdDomainOf(std::string_view logPath, std::string_view boardMark) {
  // Only the last path part counts, so a log moved to another folder keeps its IDs.
  const std::size_t slash = logPath.rfind('/');
  const std::string_view name =
      slash == std::string_view::npos ? logPath : logPath.substr(slash + 1);
  std::string domain;
  // "my.log" gives "my-log". Bytes dropped here, and those past the 32 characters, still count in
  // the hash below.
  for (char c : name) {
    if (domain.size() >= 32) break;
    if (IsReadable(c))
      domain += c;
    else if (c == '.')
      domain += '-';
  }
  if (domain.empty()) domain = "log";
  domain += '.';
  static constexpr char kHex[] = "0123456789abcdef";
  std::uint64_t hash = Fnv1a64(0xcbf29ce484222325ull, name);
  // A zero byte between them: no name and mark can run into another pair's.
  hash = Fnv1a64(Fnv1a64(hash, std::string_view("", 1)), boardMark);
  // Sixteen digits, highest first and with leading zeros, so the whole domain is at most 32 + 1 +
  // 16 + 8 = 57 characters.
  for (int shift = 60; shift >= 0; shift -= 4) domain += kHex[(hash >> shift) & 15];
  domain += ".invalid";
  return domain;
}

char* PutMessageId(char* p, std::string_view number, std::size_t occurrence,
                   std::string_view domain) {
  *p++ = '<';
  const std::string_view kept = number.substr(0, kIdNumberBytes);
  std::memcpy(p, kept.data(), kept.size());
  p += kept.size();
  if (occurrence > 0) {
    *p++ = '.';
    p = std::to_chars(p, p + 20, occurrence + 1).ptr;
  }
  *p++ = '@';
  std::memcpy(p, domain.data(), domain.size());
  p += domain.size();
  *p++ = '>';
  return p;
}

char* PutThreadFields(char* out, std::string_view parent,
                      std::span<const std::string_view> ancestors, std::string_view domain) {
  if (parent.empty()) return out;
  char* p = PutText(out, "In-Reply-To: ");
  p = PutMessageId(p, parent, 0, domain);
  *p++ = '\n';
  const std::span<const std::string_view> chain =
      ancestors.empty() ? std::span<const std::string_view>(&parent, 1) : ancestors;
  HeaderField field(p, "References");
  for (std::string_view number : chain) {
    // No two IDs of five-digit numbers fit on one line.
    field.Place(std::min(number.size(), kIdNumberBytes) + domain.size() + 3, kFoldAt);
    field.Cursor() = PutMessageId(field.Cursor(), number, 0, domain);
  }
  return field.End();
}

ThreadIndex::ThreadIndex(const std::vector<std::string_view>& lines) {
  const std::size_t count = lines.size();
  links_.resize(count);
  numberTexts_.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    numberTexts_[i] = FieldOf(lines[i], 0);
    const std::string_view parent = FieldOf(lines[i], 1);
    links_[i].number = ParseIntegerText(numberTexts_[i]).value_or(0);
    links_[i].parent = ParseIntegerText(parent).value_or(0);
    if (HasParent(i)) links_[i].parentText = parent;
  }
  FindRoots(LinkParents());
}

ThreadIndex::ThreadIndex(const std::vector<PostLine>& posts) {
  const std::size_t count = posts.size();
  links_.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    links_[i].number = posts[i].number;
    links_[i].parent = posts[i].parent;
  }
  const std::vector<char> firstLines = LinkParents();
  // Room for the longest forms, so that the views stay where they point; only what is written is
  // ever touched.
  texts_ = std::make_unique_for_overwrite<char[]>(2 * kFiveDigitsRoom * count);
  char* end = texts_.get();
  auto store = [&end](std::int32_t value) {
    char* const at = end;
    end = PutFiveDigits(at, value);
    return std::string_view(at, static_cast<std::size_t>(end - at));
  };
  numberTexts_.resize(count);
  for (std::size_t i = 0; i < count; ++i) numberTexts_[i] = store(links_[i].number);
  // A parent in the log is named as its line names it; only a missing one needs a text of its own.
  for (std::size_t i = 0; i < count; ++i) {
    if (!HasParent(i)) continue;
    Link& link = links_[i];
    link.parentText = link.parentLine != kNone ? numberTexts_[link.parentLine] : store(link.parent);
  }
  FindRoots(firstLines);
}

std::vector<char> ThreadIndex::LinkParents() {
  const std::size_t count = links_.size();
  std::int32_t low = 0, high = 0;
  if (count > 0) {
    const auto [least, most] =
        std::minmax_element(links_.begin(), links_.end(),
                            [](const Link& a, const Link& b) { return a.number < b.number; });
    low = least->number;
    high = most->number;
  }
  // The first line of each number: a table over the numbers' range when they are dense, as
  // logs' are, else the lines sorted by number.
  const auto range = static_cast<std::uint64_t>(static_cast<std::int64_t>(high) - low) + 1;
  std::vector<std::uint32_t> firstOf;
  std::vector<std::pair<std::int32_t, std::uint32_t>> sorted;
  // The table's size is bound to the number of posts: 1000 posts allow a range of 5024, while one
  // stray huge number sends the log to the sorted list instead of a giant table.
  if (count > 0 && range <= 4 * static_cast<std::uint64_t>(count) + 1024) {
    firstOf.assign(range, kNone);
    // Runs backwards so that the lowest line of a repeated number is written last and stays.
    for (std::size_t i = count; i-- > 0;)
      firstOf[static_cast<std::size_t>(static_cast<std::int64_t>(links_[i].number) - low)] =
          static_cast<std::uint32_t>(i);
  } else {
    for (std::size_t i = 0; i < count; ++i)
      sorted.emplace_back(links_[i].number, static_cast<std::uint32_t>(i));
    std::sort(sorted.begin(), sorted.end());
  }
  auto firstLine = [&](std::int32_t value) -> std::uint32_t {
    if (!firstOf.empty()) {
      // A parent need not be in the log, and its number could index outside the table.
      if (value < low || value > high) return kNone;
      return firstOf[static_cast<std::size_t>(static_cast<std::int64_t>(value) - low)];
    }
    const auto at = std::lower_bound(sorted.begin(), sorted.end(), std::make_pair(value, 0u));
    return at != sorted.end() && at->first == value ? at->second : kNone;
  };
  std::vector<char> firstLines(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Links lead to first lines only, so a walk never steps onto a later post of a repeated
    // number.
    links_[i].parentLine = HasParent(i) ? firstLine(links_[i].parent) : kNone;
    firstLines[i] = firstLine(links_[i].number) == i;
  }
  return firstLines;
}

void ThreadIndex::FindRoots(const std::vector<char>& firstLines) {
  // The top of every chain, each first line visited once: a walk stops at a post whose top is
  // known, and a walk that comes round to itself takes the post where the circle closed as the
  // top.
  const std::size_t count = links_.size();
  roots_.resize(count);
  std::vector<char> state(count, 0);  // 0 not seen, 1 on the walk, 2 done
  std::vector<std::uint32_t> walk;
  for (std::size_t i = 0; i < count; ++i) {
    if (state[i] != 0 || !firstLines[i]) continue;
    walk.clear();
    std::uint32_t j = static_cast<std::uint32_t>(i);
    while (j != kNone && state[j] == 0) {
      state[j] = 1;
      walk.push_back(j);
      j = links_[j].parentLine;
    }
    std::string_view top;
    if (j == kNone) {
      const std::uint32_t last = walk.back();
      top = links_[last].parentText.empty() ? numberTexts_[last] : links_[last].parentText;
    } else {
      top = state[j] == 2 ? roots_[j] : numberTexts_[j];
    }
    for (std::uint32_t k : walk) {
      roots_[k] = top;
      state[k] = 2;
    }
  }
}

void ThreadIndex::AncestorsOf(std::size_t line, std::vector<std::string_view>& out) const {
  out.clear();
  if (!HasParent(line)) return;
  // The numbers named so far, to stop where a chain comes round: compared as numbers, which
  // name each post once.
  std::int32_t named[kMaxReferences];
  std::size_t namedCount = 0;
  auto isNamed = [&](std::int32_t value) {
    return std::find(named, named + namedCount, value) != named + namedCount;
  };
  const std::int32_t number = links_[line].number;
  out.push_back(links_[line].parentText);
  named[namedCount++] = links_[line].parent;
  std::uint32_t at = links_[line].parentLine;
  bool ended = true;
  while (at != kNone && HasParent(at)) {
    const std::int32_t next = links_[at].parent;
    if (next == number || isNamed(next)) break;
    if (out.size() == kMaxReferences - 1) {
      ended = false;
      break;
    }
    out.push_back(links_[at].parentText);
    named[namedCount++] = next;
    at = links_[at].parentLine;
  }
  if (!ended) {
    const std::string_view root = roots_[links_[line].parentLine];
    if (root != numberTexts_[line] && std::find(out.begin(), out.end(), root) == out.end())
      out.push_back(root);
  }
  std::reverse(out.begin(), out.end());
}

}  // namespace quorvel
